/*
 * Keeps percentiles and jitter in fixed memory: TSpreadStats passes each value to TLogHistogram,
 * which counts it in the bucket BucketOf picks, and also sums the absolute step from the previous
 * value. Percentile walks the counts in bucket order until the running sum reaches the wanted
 * rank, then answers with BucketMiddle of that bucket.
 */
#include "spreadstats.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr int SUB_BITS = 6;
constexpr uint64_t SUB_BUCKETS = uint64_t{1} << SUB_BITS; // per power of two
constexpr uint64_t EXACT_BELOW = SUB_BUCKETS * 2;
constexpr int EXACT_BITS = SUB_BITS + 1;
// The exact buckets, then one row of SUB_BUCKETS for each power of two from EXACT_BELOW up to 2^63.
constexpr int BUCKET_COUNT = static_cast<int>(EXACT_BELOW + (64 - EXACT_BITS) * SUB_BUCKETS);

} // namespace

TLogHistogram::TLogHistogram()
    : Counts(BUCKET_COUNT, 0)
{
}

int TLogHistogram::BucketOf(uint64_t value)
{
    if (value < EXACT_BELOW)
        return static_cast<int>(value);
    const int top = std::bit_width(value) - 1; // at least EXACT_BITS
    const int shift = top - SUB_BITS;
    // Worked: 300 has bit width 9, so top is 8 and shift 2; 300 >> 2 is 75, so sub is 11 and the
    // index is 128 + 64 + 11 = 203. The six bits below the top bit give sub, always 0..63.
    const uint64_t sub = (value >> shift) - SUB_BUCKETS;
    return static_cast<int>(EXACT_BELOW + static_cast<uint64_t>(top - EXACT_BITS) * SUB_BUCKETS + sub);
}

double TLogHistogram::BucketMiddle(int bucket)
{
    if (bucket < static_cast<int>(EXACT_BELOW))
        return bucket;
    // The inverse of BucketOf: bucket 203 is row 1, sub 11, shift 2, so low is 75 * 4 = 300, width
    // 4, and the middle 301.5 for the values 300 to 303.
    const uint64_t row = (static_cast<uint64_t>(bucket) - EXACT_BELOW) / SUB_BUCKETS;
    const uint64_t sub = (static_cast<uint64_t>(bucket) - EXACT_BELOW) % SUB_BUCKETS;
    const int shift = static_cast<int>(row) + 1;
    const double low = std::ldexp(static_cast<double>(SUB_BUCKETS + sub), shift);
    const double width = std::ldexp(1.0, shift);
    return low + (width - 1.0) / 2.0; // the bucket holds the whole numbers low .. low + width - 1
}

void TLogHistogram::Add(int64_t value)
{
    const int64_t kept = std::max<int64_t>(value, 0);
    ++Counts[static_cast<size_t>(BucketOf(static_cast<uint64_t>(kept)))];
    Least = Total == 0 ? kept : std::min(Least, kept);
    Greatest = Total == 0 ? kept : std::max(Greatest, kept);
    ++Total;
}

void TLogHistogram::Clear()
{
    std::fill(Counts.begin(), Counts.end(), 0);
    Total = 0;
    Least = 0;
    Greatest = 0;
}

double TLogHistogram::Percentile(double percent) const
{
    if (Total == 0)
        return 0.0;
    // Nearest rank: of 10 values, 95 percent gives ceil(9.5) = 10, the greatest; 0 percent gives
    // 0, raised to rank 1 below.
    const double wanted = std::ceil(std::clamp(percent, 0.0, 100.0) / 100.0 * static_cast<double>(Total));
    const uint64_t rank = std::max<uint64_t>(1, static_cast<uint64_t>(wanted));
    uint64_t seen = 0;
    for (int bucket = 0; bucket < BUCKET_COUNT; ++bucket) {
        seen += Counts[static_cast<size_t>(bucket)];
        if (seen >= rank)
            return std::clamp(BucketMiddle(bucket), static_cast<double>(Least), static_cast<double>(Greatest));
    }
    return static_cast<double>(Greatest);
}

void TSpreadStats::Add(int64_t value)
{
    // Tested before the histogram takes value, so the first value after construction or Clear adds
    // no difference.
    if (Histogram.Count() > 0) {
        DifferenceSum += std::fabs(static_cast<double>(value - Previous));
        ++Differences;
    }
    Previous = value;
    Histogram.Add(value);
}

void TSpreadStats::Clear()
{
    Histogram.Clear();
    Previous = 0;
    DifferenceSum = 0.0;
    Differences = 0;
}

double TSpreadStats::Jitter() const
{
    return Differences > 0 ? DifferenceSum / static_cast<double>(Differences) : 0.0;
}
