#pragma once

#include <climits>
#include <cstdint>

// Running statistics of one measured quantity.
struct ProbeStats
{
    int Average = 0;
    int Minimum = INT_MAX; // INT_MAX while empty
    int Maximum = 0;
    int Count = 0;

    // Folds one value in; sum is the running double sum behind Average.
    void Add(int value, double &sum);
};

// Bytes per second over the whole probe; probes of 100 ms or less report the
// plain byte count.
int64_t ProbeRate(int64_t bytes, int32_t elapsedMs);
// The same for the 32-bit figures: INT_MAX when the true rate does not fit.
int ProbeThroughput(int64_t bytes, int32_t elapsedMs);

// value, or INT_MAX / INT_MIN when it does not fit an int.
int SaturatedInt(int64_t value);
