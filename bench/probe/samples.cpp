/*
 * Sorts the by-value copy, so the caller's vector keeps its order, then reads the median and
 * extremes off it.
 */
#include "samples.h"

#include <algorithm>

TSpread Summarise(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    // For 4, 1, 3, 9 sorted to 1, 3, 4, 9, middle is 2 and the median is (3 + 4) / 2 = 3.5.
    const double median = values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
    return {median, values.front(), values.back()};
}
