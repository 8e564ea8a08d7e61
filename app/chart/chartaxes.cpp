/*
 * Builds value axes from data ranges and paints the chart's frame with QPainter. LatencyAxis and
 * ThroughputAxis hand a divisor to MakeAxis, which ticks the range in label units and formats
 * every label. Width measures those labels for layout, and PaintValueAxis places each tick through
 * the plot mapping after multiplying back by the divisor. The time axis, failure marks and a
 * centred legend are painted from their own inputs.
 */
#include "chartaxes.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ChartAxes {

namespace {

constexpr int LABEL_GAP = 3;
constexpr int FAILURE_MARK_LENGTH = 6;
constexpr int LEGEND_LINE = 16;
constexpr int LEGEND_GAP = 12;

TValueAxis MakeAxis(const TValueRange &range, double heightPx, double divisor, const QString &title)
{
    TValueAxis axis;
    axis.Divisor = divisor;
    axis.Title = title;
    // One tick per VALUE_LABEL_SPACING pixels but never fewer than two: a 100-pixel axis allows 2
    // ticks, a 200-pixel one 5.
    const int maxCount = std::max(2, static_cast<int>(heightPx / VALUE_LABEL_SPACING));
    // Whole milliseconds and whole bytes per second are the finest steps.
    axis.Ticks = AxisUnits::NiceTicks(range.Min / divisor, range.Max / divisor, maxCount, 1.0 / divisor);
    for (int i = 0; i < axis.Ticks.Count; ++i)
        axis.Labels.append(AxisUnits::TickLabel(axis.Ticks, i));
    return axis;
}

} // namespace

TValueAxis LatencyAxis(const TValueRange &range, double heightPx)
{
    return MakeAxis(range, heightPx, 1.0, QStringLiteral("Latency (ms)"));
}

TValueAxis ThroughputAxis(const TValueRange &range, double heightPx)
{
    // The unit comes from the end of larger magnitude, so a range of 0 to 3,200,000 B/s gets
    // divisor 1e6 and ticks in MB/s.
    const AxisUnits::TRateUnit unit = AxisUnits::RateUnitFor(std::max(std::fabs(range.Min), std::fabs(range.Max)));
    return MakeAxis(range, heightPx, unit.Divisor, QStringLiteral("Throughput (%1)").arg(unit.Name));
}

int Width(const TValueAxis &axis, const QFont &labels, const QFont &title)
{
    const QFontMetrics metrics(labels);
    int widest = 0;
    for (const QString &label : axis.Labels)
        widest = std::max(widest, metrics.horizontalAdvance(label));
    // Tick, gap, widest label, gap and one title line's height, since the title is drawn rotated
    // beside the labels.
    return TICK_LENGTH + LABEL_GAP + widest + LABEL_GAP + QFontMetrics(title).height();
}

void PaintValueAxis(QPainter &painter, const TValueAxis &axis, const TPlotMapping &mapping, const QRectF &area,
                    bool right, const TFonts &fonts)
{
    const TValueRange &range = right ? mapping.Right : mapping.Left;
    const double edge = right ? area.right() : area.left();
    const double outward = right ? 1.0 : -1.0;
    const QFontMetrics metrics(fonts.Labels);
    painter.setPen(QPen(Qt::black, 1));
    painter.setFont(fonts.Labels);
    for (int i = 0; i < axis.Ticks.Count; ++i) {
        // Rounding to a whole pixel and adding half puts the 1-pixel pen on a pixel centre, which
        // keeps tick lines sharp.
        const double y = std::round(mapping.Y(axis.Ticks.At(i) * axis.Divisor, range)) + 0.5;
        painter.drawLine(QPointF(edge, y), QPointF(edge + outward * TICK_LENGTH, y));
        const double width = metrics.horizontalAdvance(axis.Labels[i]);
        const double x = right ? edge + TICK_LENGTH + LABEL_GAP : edge - TICK_LENGTH - LABEL_GAP - width;
        painter.drawText(QRectF(x, y - metrics.height() / 2.0, width, metrics.height()), Qt::AlignVCenter, axis.Labels[i]);
    }
    // Read bottom to top on the left, top to bottom on the right.
    painter.setFont(fonts.Title);
    const double titleHeight = QFontMetrics(fonts.Title).height();
    // The title's centre sits half a title height inside the far edge of Width, beyond the labels
    // on either side.
    const double centreX = right ? edge + Width(axis, fonts.Labels, fonts.Title) - titleHeight / 2.0
                                 : edge - Width(axis, fonts.Labels, fonts.Title) + titleHeight / 2.0;
    painter.save();
    painter.translate(centreX, area.center().y());
    painter.rotate(right ? 90 : -90);
    // After the rotation the rectangle's width runs along the axis, so the title is centred on the
    // plot's height.
    painter.drawText(QRectF(-area.height() / 2.0, -titleHeight / 2.0, area.height(), titleHeight), Qt::AlignCenter, axis.Title);
    painter.restore();
}

void PaintTimeAxis(QPainter &painter, const TimeAxis::TTimeTicks &ticks, const TPlotMapping &mapping,
                   const QTimeZone &zone, const QFont &labels)
{
    const QFontMetrics metrics(labels);
    const double bottom = mapping.Plot.bottom();
    painter.setPen(QPen(Qt::black, 1));
    painter.setFont(labels);
    for (const qint64 time : ticks.Times) {
        // The same half-pixel offset as the value ticks; each label is centred under its tick.
        const double x = std::round(mapping.X(static_cast<double>(time))) + 0.5;
        painter.drawLine(QPointF(x, bottom), QPointF(x, bottom + TICK_LENGTH));
        const QString label = TimeAxis::TimeLabel(time, ticks, zone);
        const double width = metrics.horizontalAdvance(label);
        painter.drawText(QRectF(x - width / 2.0, bottom + TICK_LENGTH + 1, width, metrics.height()), Qt::AlignCenter, label);
    }
}

void PaintFailureMarks(QPainter &painter, const std::vector<qint64> &failures, const TPlotMapping &mapping)
{
    painter.setPen(QPen(Qt::red, 2));
    const double bottom = mapping.Plot.bottom();
    // Starts at -1 so the first mark is drawn; only adjacent repeats are skipped, which covers
    // every repeat of a column when failures come in time order, as TChartData::Failures returns
    // them.
    double drawnX = -1.0;
    for (const qint64 time : failures) {
        const double x = std::round(mapping.X(static_cast<double>(time)));
        if (x == drawnX)
            continue; // one mark a pixel column is enough
        painter.drawLine(QPointF(x, bottom - FAILURE_MARK_LENGTH), QPointF(x, bottom));
        drawnX = x;
    }
}

void PaintLegend(QPainter &painter, const std::vector<TLegendEntry> &entries, const QRectF &row, const QFont &font)
{
    const QFontMetrics metrics(font);
    double width = 0;
    for (const TLegendEntry &entry : entries)
        width += LEGEND_LINE + LABEL_GAP + metrics.horizontalAdvance(entry.Title) + LEGEND_GAP;
    // The sum counts a trailing LEGEND_GAP after the last entry; subtracting it centres the
    // visible entries on the row.
    double x = row.center().x() - (width - LEGEND_GAP) / 2.0;
    painter.setFont(font);
    for (const TLegendEntry &entry : entries) {
        painter.setPen(QPen(entry.Colour, 2));
        painter.drawLine(QPointF(x, row.center().y()), QPointF(x + LEGEND_LINE, row.center().y()));
        x += LEGEND_LINE + LABEL_GAP;
        painter.setPen(Qt::black);
        const double titleWidth = metrics.horizontalAdvance(entry.Title);
        painter.drawText(QRectF(x, row.top(), titleWidth, row.height()), Qt::AlignVCenter, entry.Title);
        x += titleWidth + LEGEND_GAP;
    }
}

} // namespace ChartAxes
