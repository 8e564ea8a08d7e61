#include "sampleseries.h"

#include <algorithm>
#include <iterator>

std::size_t TSampleSeries::Add(qint64 time, double value)
{
    // Samples nearly always arrive in order: the common case is a plain append.
    if (FTimes.empty() || FTimes.back() <= time) {
        FTimes.push_back(time);
        FValues.push_back(value);
        return FTimes.size() - 1;
    }
    const auto at = std::upper_bound(FTimes.begin(), FTimes.end(), time);
    const auto index = static_cast<std::size_t>(std::distance(FTimes.begin(), at));
    FTimes.insert(at, time);
    FValues.insert(FValues.begin() + static_cast<std::ptrdiff_t>(index), value);
    return index;
}

void TSampleSeries::Clear()
{
    // Give the memory back: a long run may have held millions of samples.
    std::vector<qint64>().swap(FTimes);
    std::vector<double>().swap(FValues);
}
