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
    const double seconds = elapsedMs * 0.001;
    if (seconds > 0.1)
        return static_cast<int>(bytes / seconds);
    return bytes;
}
