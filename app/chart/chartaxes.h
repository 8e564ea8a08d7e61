#pragma once

#include "axisunits.h"
#include "plotmapping.h"
#include "timeaxis.h"

#include <QColor>
#include <QFont>
#include <QStringList>

#include <vector>

class QPainter;

// The frame around the plot: value axes with units in their titles, the
// time axis, red marks for failed probes and the legend.
namespace ChartAxes {

constexpr int TICK_LENGTH = 4;
// Closest spacing of two value labels, in pixels.
constexpr double VALUE_LABEL_SPACING = 40.0;

struct TValueAxis
{
    AxisUnits::TTicks Ticks;
    double Divisor = 1.0; // a label's unit in the values' own
    QString Title;
    QStringList Labels;
};

// Latency in whole milliseconds; throughput in the SI unit of its larger end.
TValueAxis LatencyAxis(const TValueRange &range, double heightPx);
TValueAxis ThroughputAxis(const TValueRange &range, double heightPx);
// Room the axis needs beside the plot, title included.
int Width(const TValueAxis &axis, const QFont &labels, const QFont &title);

struct TFonts
{
    QFont Labels;
    QFont Title;
};
void PaintValueAxis(QPainter &painter, const TValueAxis &axis, const TPlotMapping &mapping, const QRectF &area,
                    bool right, const TFonts &fonts);
void PaintTimeAxis(QPainter &painter, const TimeAxis::TTimeTicks &ticks, const TPlotMapping &mapping,
                   const QTimeZone &zone, const QFont &labels);
void PaintFailureMarks(QPainter &painter, const std::vector<qint64> &failures, const TPlotMapping &mapping);

struct TLegendEntry
{
    QString Title;
    QColor Colour;
};
void PaintLegend(QPainter &painter, const std::vector<TLegendEntry> &entries, const QRectF &row, const QFont &font);

} // namespace ChartAxes
