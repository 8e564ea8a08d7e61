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

int ProbeThroughput(int bytes, int32_t elapsedMs)
{
    // Bytes per millisecond times 1000 in whole numbers: dividing by a
    // fractional count of seconds would turn an exact 5900 into 5899.
    if (elapsedMs <= 100)
        return bytes;
    const int64_t rate = static_cast<int64_t>(bytes) * 1000 / elapsedMs;
    return rate > INT_MAX ? INT_MAX : static_cast<int>(rate); // over 2 GiB/s saturates, never wraps
}
