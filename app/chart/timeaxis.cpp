/*
 * Builds the ticks for a time axis. TimeTicks picks the first step in STEPS that keeps labels
 * MIN_LABEL_SPACING pixels apart, chooses a label format from that step, and fills in the tick
 * times. Steps of a day or more advance by local calendar days; shorter steps add whole
 * milliseconds from a start aligned to the local clock.
 */
#include "timeaxis.h"

#include <QDateTime>

#include <array>
#include <cmath>

namespace TimeAxis {

namespace {

constexpr qint64 SECOND = 1000;
constexpr qint64 MINUTE = 60 * SECOND;
constexpr qint64 HOUR = 60 * MINUTE;
constexpr qint64 DAY = 24 * HOUR;

// The table is ascending, so the first step that fits is the smallest; a range too long for any
// step falls back to the last one, 28 days.
constexpr std::array<qint64, 34> STEPS{
    1, 2, 5, 10, 20, 50, 100, 200, 500,
    SECOND, 2 * SECOND, 5 * SECOND, 10 * SECOND, 15 * SECOND, 20 * SECOND, 30 * SECOND,
    MINUTE, 2 * MINUTE, 5 * MINUTE, 10 * MINUTE, 15 * MINUTE, 20 * MINUTE, 30 * MINUTE,
    HOUR, 2 * HOUR, 3 * HOUR, 4 * HOUR, 6 * HOUR, 12 * HOUR,
    DAY, 2 * DAY, 7 * DAY, 14 * DAY, 28 * DAY,
};

QString FormatFor(qint64 step, qint64 fromMs, qint64 toMs, const QTimeZone &zone)
{
    if (step < SECOND)
        return QStringLiteral("hh:mm:ss.zzz");
    if (step < MINUTE)
        return QStringLiteral("hh:mm:ss");
    if (step >= DAY)
        return QStringLiteral("d MMM");
    // The weekday is added only when the range crosses a local date.
    const bool oneDay = QDateTime::fromMSecsSinceEpoch(fromMs, zone).date() == QDateTime::fromMSecsSinceEpoch(toMs, zone).date();
    return oneDay ? QStringLiteral("hh:mm") : QStringLiteral("ddd hh:mm");
}

// Whole days step from local midnight to local midnight, whatever their
// length in milliseconds across a change of summer time.
void DayTicks(TTimeTicks &ticks, qint64 fromMs, qint64 toMs, const QTimeZone &zone)
{
    const qint64 days = ticks.StepMs / DAY;
    QDate date = QDateTime::fromMSecsSinceEpoch(fromMs, zone).date();
    // The first tick is the first local midnight at or after fromMs.
    if (date.startOfDay(zone).toMSecsSinceEpoch() < fromMs)
        date = date.addDays(1);
    for (qint64 at = date.startOfDay(zone).toMSecsSinceEpoch(); at <= toMs; at = date.startOfDay(zone).toMSecsSinceEpoch()) {
        ticks.Times.push_back(at);
        date = date.addDays(days);
    }
}

// Shorter steps are aligned to the local clock at the start of the range.
void ClockTicks(TTimeTicks &ticks, qint64 fromMs, qint64 toMs, const QTimeZone &zone)
{
    const qint64 offset = static_cast<qint64>(zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(fromMs, zone))) * SECOND;
    const qint64 local = fromMs + offset;
    // Rounds down to a multiple of the step, negative times included, then up if that falls short:
    // local 12345 with step 5000 gives 10000, then 15000; local -1500 with step 1000 gives -2000,
    // then -1000.
    qint64 first = local - (local % ticks.StepMs + ticks.StepMs) % ticks.StepMs;
    if (first < local)
        first += ticks.StepMs;
    for (qint64 at = first - offset; at <= toMs; at += ticks.StepMs)
        ticks.Times.push_back(at);
}

} // namespace

TTimeTicks TimeTicks(qint64 fromMs, qint64 toMs, double widthPx, const QTimeZone &zone)
{
    TTimeTicks ticks;
    // An empty or reversed range, or a width that is zero, negative or NaN, returns no ticks,
    // StepMs 0 and an empty format.
    if (toMs <= fromMs || !(widthPx > 0.0))
        return ticks;
    // Example: one minute over 600 px is 0.01 px/ms, so 100 px needs 10 s and the step is 10 *
    // SECOND.
    const double pxPerMs = widthPx / static_cast<double>(toMs - fromMs);
    ticks.StepMs = STEPS.back();
    for (const qint64 step : STEPS) {
        if (static_cast<double>(step) * pxPerMs >= MIN_LABEL_SPACING) {
            ticks.StepMs = step;
            break;
        }
    }
    ticks.Format = FormatFor(ticks.StepMs, fromMs, toMs, zone);
    if (ticks.StepMs >= DAY)
        DayTicks(ticks, fromMs, toMs, zone);
    else
        ClockTicks(ticks, fromMs, toMs, zone);
    return ticks;
}

QString TimeLabel(qint64 ms, const TTimeTicks &ticks, const QTimeZone &zone)
{
    return QDateTime::fromMSecsSinceEpoch(ms, zone).toString(ticks.Format);
}

} // namespace TimeAxis
