#pragma once

#include <cstdint>
#include <vector>

// Counts of non-negative values in log-linear buckets: exact below 128, then
// 64 buckets per power of two, so a bucket's middle is within 0.8% of every
// value in it. Its size is fixed at construction: a week of values takes the
// same memory as a minute of them.
class TLogHistogram
{
public:
    TLogHistogram();

    void Add(int64_t value); // negative values count as 0
    void Clear();
    int64_t Count() const { return Total; }
    // The nearest-rank percentile (0 < percent <= 100), as the middle of its
    // bucket kept within the least and greatest value seen; 0 while empty.
    double Percentile(double percent) const;

private:
    static int BucketOf(uint64_t value);
    static double BucketMiddle(int bucket);

    std::vector<uint64_t> Counts;
    int64_t Total = 0;
    int64_t Least = 0;
    int64_t Greatest = 0;
};

// Percentiles and jitter of one measured quantity over the probes since the
// last Clear, in constant memory.
class TSpreadStats
{
public:
    void Add(int64_t value);
    void Clear();
    int64_t Count() const { return Histogram.Count(); }
    double Percentile(double percent) const { return Histogram.Percentile(percent); }
    // Mean absolute difference of consecutive values; 0 with fewer than two.
    double Jitter() const;

private:
    TLogHistogram Histogram;
    int64_t Previous = 0;
    double DifferenceSum = 0.0;
    int64_t Differences = 0;
};
