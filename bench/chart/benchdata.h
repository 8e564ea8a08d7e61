#pragma once

#include <QtGlobal>

#include <cstddef>

// A made-up probe record, the same on every run: one sample a second with
// latency around 80 ms and throughput around 40 kB/s, a daily swing, noise,
// a spike now and then and an error sample (-1) about every 5000 samples.
// Series indices follow the chart: raw latency, raw throughput, then their
// four-sample moving averages. Nothing is stored, so the memory measured is
// the chart's own.
namespace BenchData {

constexpr qint64 START_MS = 1700000000000;
constexpr qint64 STEP_MS = 1000;

qint64 Time(std::size_t index);
double Value(int series, std::size_t index);

} // namespace BenchData
