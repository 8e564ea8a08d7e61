/*
 * Computes the synthetic record on demand from its index alone. Mix hashes a number, Noise turns a
 * hash into a fraction, Raw builds one raw sample, and Value picks between a raw sample and the
 * mean of four.
 */
#include "benchdata.h"

#include <cmath>
#include <numbers>

namespace {

quint64 Mix(quint64 x)
{
    // splitmix64: cheap, deterministic noise
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

double Noise(std::size_t index, quint64 salt)
{
    // Multiplying by 4 and adding a salt gives each quantity its own stream; the result lies in 0
    // to 0.9999, in steps of 1/10000.
    return static_cast<double>(Mix(index * 4 + salt) % 10000) / 10000.0;
}

double Raw(int quantity, std::size_t index)
{
    // Error when event is 0; the latency spike of 2500 ms comes when event % 1500 is 7.
    const quint64 event = Mix(index) % 5000;
    if (event == 0)
        return -1.0;
    const double day = std::sin(2.0 * std::numbers::pi * static_cast<double>(index) / 86400.0);
    if (quantity == 0)
        return std::round(80.0 + 25.0 * day + 30.0 * Noise(index, 1) + (event % 1500 == 7 ? 2500.0 : 0.0));
    return std::round(40000.0 - 10000.0 * day + 15000.0 * Noise(index, 2));
}

} // namespace

namespace BenchData {

qint64 Time(std::size_t index)
{
    return START_MS + static_cast<qint64>(index) * STEP_MS;
}

double Value(int series, std::size_t index)
{
    const int quantity = series % 2;
    // The first three indices have no three samples behind them, so their averages are the raw
    // values.
    if (series < 2 || index < 3)
        return Raw(quantity, index);
    double sum = 0.0;
    for (std::size_t back = 0; back < 4; ++back)
        sum += Raw(quantity, index - back);
    return sum * 0.25;
}

} // namespace BenchData
