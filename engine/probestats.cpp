#include "probestats.h"

void ProbeStats::Add(int value, double &sum)
{
    Count += 1;
    sum += value;
    Average = static_cast<int>(sum / Count);
    if (Minimum >= value)
        Minimum = value;
    if (Maximum <= value)
        Maximum = value;
}

int64_t ProbeRate(int64_t bytes, int32_t elapsedMs)
{
    // Bytes per millisecond times 1000 in whole numbers: dividing by a
    // fractional count of seconds would turn an exact 5900 into 5899.
    if (elapsedMs <= 100)
        return bytes;
    return bytes * 1000 / elapsedMs;
}

int ProbeThroughput(int64_t bytes, int32_t elapsedMs)
{
    return SaturatedInt(ProbeRate(bytes, elapsedMs));
}

int SaturatedInt(int64_t value)
{
    if (value > INT_MAX)
        return INT_MAX;
    return value < INT_MIN ? INT_MIN : static_cast<int>(value);
}
