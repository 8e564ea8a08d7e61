/*
 * Turns byte rates and numeric ranges into axis units and tick positions. FormatRate rounds to
 * three significant digits before ScaleRate picks the unit, so the unit matches the rounded value.
 * NiceTicks widens a 1-2-5 step from NiceStep until the ticks fit.
 */
#include "axisunits.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace AxisUnits {

namespace {

constexpr double SI_STEP = 1000.0;

} // namespace

TRateUnit RateUnitFor(double bytesPerSecond)
{
    static const std::array<QString, 4> names{QStringLiteral("B/s"), QStringLiteral("kB/s"), QStringLiteral("MB/s"),
                                              QStringLiteral("GB/s")};
    // NaN and infinities count as zero, so they stay in B/s.
    const double magnitude = std::isfinite(bytesPerSecond) ? std::fabs(bytesPerSecond) : 0.0;
    TRateUnit unit;
    // Steps up while the magnitude reaches the next unit: 2,500,000 B/s passes 1000 and 1,000,000,
    // fails 1e9 and ends in MB/s.
    for (std::size_t i = 1; i < names.size() && magnitude >= unit.Divisor * SI_STEP; ++i)
        unit = TRateUnit{unit.Divisor * SI_STEP, names[i]};
    return unit;
}

TScaledRate ScaleRate(double bytesPerSecond)
{
    const TRateUnit unit = RateUnitFor(bytesPerSecond);
    return TScaledRate{bytesPerSecond / unit.Divisor, unit.Name};
}

QString FormatRate(double bytesPerSecond)
{
    const double magnitude = std::isfinite(bytesPerSecond) ? std::fabs(bytesPerSecond) : 0.0;
    if (magnitude < SI_STEP - 0.5)
        return QStringLiteral("%1 B/s").arg(std::llround(std::copysign(magnitude, bytesPerSecond)));
    // Rounded to three digits before the unit is chosen: 999,960 B/s reads
    // "1.00 MB/s", not "1000 kB/s".
    const double place = std::pow(10.0, std::floor(std::log10(magnitude)) - 2.0);
    // place is a hundredth of the leading power of ten: 41,537 gives place 100, rounds to 41,500
    // and is shown as 41.5 kB/s with one decimal.
    const TScaledRate scaled = ScaleRate(std::copysign(std::round(magnitude / place) * place, bytesPerSecond));
    const double shown = std::fabs(scaled.Value);
    const int decimals = shown >= 100.0 ? 0 : shown >= 10.0 ? 1 : 2;
    return QStringLiteral("%1 %2").arg(QString::number(scaled.Value, 'f', decimals), scaled.Unit);
}

double NiceStep(double step)
{
    if (!(step > 0.0) || !std::isfinite(step))
        return 1.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(step)));
    for (const double factor : {1.0, 2.0, 5.0}) {
        // A little slack so that 0.3 / 3 still counts as 0.1.
        if (factor * magnitude >= step * (1.0 - 1e-9))
            return factor * magnitude;
    }
    return 10.0 * magnitude;
}

TTicks NiceTicks(double low, double high, int maxCount, double minStep)
{
    TTicks ticks;
    if (!std::isfinite(low) || !std::isfinite(high) || high < low || maxCount < 1)
        return ticks;
    // Span over maxCount is the finest spacing that fits; 0..95 with 5 ticks asks for 19, which
    // NiceStep raises to 20.
    ticks.Step = NiceStep(std::max((high - low) / maxCount, minStep));
    for (;;) {
        const double first = std::ceil(low / ticks.Step - 1e-9);
        const double last = std::floor(high / ticks.Step + 1e-9);
        ticks.First = first * ticks.Step;
        ticks.Count = static_cast<int>(std::max(0.0, last - first + 1.0));
        // Ticks on both ends can give one more than the span suggests: 0..100 with step 20 holds 6
        // ticks, so the retry takes step 50.
        if (ticks.Count <= maxCount)
            break;
        ticks.Step = NiceStep(ticks.Step * 1.01); // the next 1-2-5 step
    }
    // One decimal per power of ten below 1: step 0.05 gives floor(-1.3) = -2, so two decimals;
    // steps of 1 or more give none.
    ticks.Decimals = std::max(0, static_cast<int>(-std::floor(std::log10(ticks.Step) + 1e-9)));
    return ticks;
}

QString TickLabel(const TTicks &ticks, int index)
{
    double value = ticks.At(index);
    // A sum of steps that should be zero may land a hair below it.
    if (std::fabs(value) < ticks.Step * 1e-6)
        value = 0.0;
    return QString::number(value, 'f', ticks.Decimals);
}

} // namespace AxisUnits
