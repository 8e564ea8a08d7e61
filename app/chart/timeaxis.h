#pragma once

#include <QString>
#include <QTimeZone>
#include <QtGlobal>

#include <vector>

// Tick marks for a time axis: a step from a table of round durations (1, 2,
// 5 ... ms up to weeks), aligned to local clock time, with a label format
// fine enough that neighbouring labels always differ.
namespace TimeAxis {

// Closest spacing of two labels, in pixels.
constexpr double MIN_LABEL_SPACING = 100.0;

struct TTimeTicks
{
    qint64 StepMs = 0;
    QString Format; // for QDateTime::toString
    std::vector<qint64> Times;
};

// Ticks inside [fromMs, toMs] drawn widthPx wide: the smallest step that
// keeps labels at least MIN_LABEL_SPACING apart.
TTimeTicks TimeTicks(qint64 fromMs, qint64 toMs, double widthPx, const QTimeZone &zone);
QString TimeLabel(qint64 ms, const TTimeTicks &ticks, const QTimeZone &zone);

} // namespace TimeAxis
