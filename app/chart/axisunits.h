#pragma once

#include <QString>

// Units and tick marks for value axes and figures: throughput in SI-scaled
// bytes per second (1 kB/s = 1000 B/s) and ticks at steps of 1, 2 or 5
// times a power of ten, whose labels are all distinct and never read "-0".
namespace AxisUnits {

struct TRateUnit
{
    double Divisor = 1.0; // bytes per second in one unit
    QString Name = QStringLiteral("B/s");
};

// The largest of B/s, kB/s, MB/s, GB/s in which magnitude is at least 1,
// B/s below 1000. An axis picks it from its largest value and uses it for
// every label, so the labels compare at a glance.
TRateUnit RateUnitFor(double bytesPerSecond);

struct TScaledRate
{
    double Value = 0.0;
    QString Unit;
};
TScaledRate ScaleRate(double bytesPerSecond);

// A rate for a label: whole bytes per second below 1 kB/s, otherwise three
// significant digits and the unit, e.g. "999 B/s", "41.5 kB/s", "1.23 MB/s".
QString FormatRate(double bytesPerSecond);

struct TTicks
{
    double First = 0.0;
    double Step = 1.0;
    int Count = 0;
    int Decimals = 0; // enough to tell neighbouring labels apart

    double At(int index) const { return First + Step * index; }
};

// At most maxCount ticks inside [low, high], at a 1-2-5 step of at least
// minStep (0 for no floor). No ticks for a reversed or non-finite range.
TTicks NiceTicks(double low, double high, int maxCount, double minStep = 0.0);
// The smallest 1-2-5 step not below step.
double NiceStep(double step);
// A tick's label with the tick set's decimals.
QString TickLabel(const TTicks &ticks, int index);

} // namespace AxisUnits
