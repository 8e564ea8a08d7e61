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
int ProbeThroughput(int bytes, int32_t elapsedMs);
