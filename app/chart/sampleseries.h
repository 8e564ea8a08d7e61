#pragma once

#include <QtGlobal>

#include <cstddef>
#include <vector>

// Every sample of one chart series, in ascending time order: a time column in
// milliseconds since the epoch and a value column. Two flat columns cost 16
// bytes a sample, so a week of one-second probes stays small.
class TSampleSeries final
{
public:
    // Keeps ascending time order; a sample with a time equal to others goes
    // after them. Returns the index it was stored at.
    std::size_t Add(qint64 time, double value);
    void Clear();

    std::size_t Size() const { return FTimes.size(); }
    bool IsEmpty() const { return FTimes.empty(); }
    qint64 TimeAt(std::size_t index) const { return FTimes[index]; }
    double ValueAt(std::size_t index) const { return FValues[index]; }
    const std::vector<qint64> &Times() const { return FTimes; }
    const std::vector<double> &Values() const { return FValues; }

private:
    std::vector<qint64> FTimes;
    std::vector<double> FValues;
};
