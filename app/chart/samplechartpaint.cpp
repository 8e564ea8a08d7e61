// The sample chart's layout and drawing.

#include "depthpainter.h"
#include "samplechart.h"
#include "spanraster.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The width in pixels of every series line, flat and 3D.
constexpr int LINE_WIDTH = 2;
// A fitted top gets 5% room above it.
constexpr double FIT_HEADROOM = 1.05;
constexpr double PERCENTILE = 0.99;
const QColor RED(255, 0, 0);
const QColor GREEN(0, 128, 0);
const QColor SLOW_LINE(255, 140, 0);
const QColor FRAME(160, 160, 160);
// Indexed by SERIES_*; ColourOf makes even series (latency) red and odd ones (throughput) green.
const std::array<QString, TSampleChart::SERIES_COUNT> TITLES{QStringLiteral("Latency"), QStringLiteral("Throughput"),
                                                             QStringLiteral("Latency-AVG"), QStringLiteral("Throughput-Avg")};

QColor ColourOf(int series)
{
    return series % 2 == 0 ? RED : GREEN;
}

QFont Scaled(const QFont &font, double factor)
{
    QFont scaled = font;
    scaled.setPointSizeF(font.pointSizeF() * factor);
    return scaled;
}

} // namespace

// Fits one value axis from a raw and an averaged series. A fitted axis asks only the shown series.
// Windowed, with a raw highest of 80 and an average of 60, it gives -1 .. 84. If every value found
// is at or below 0, the range is -1 .. 0. The p99 fit applies to the whole history too.
TValueRange TSampleChart::FitAxis(int raw, int averaged, double maximum, const TTimeRange &time) const
{
    // The whole history keeps the maxima it was given, which only grow
    // until Clear; a part of it fits what it shows.
    if (FView.ShowsAll() && !FFitToPercentile)
        return {AXIS_MINIMUM, maximum};
    bool found = false;
    double top = AXIS_MINIMUM;
    for (const int series : {raw, averaged}) {
        double value = 0.0;
        if (!FShown[static_cast<std::size_t>(series)])
            continue;
        // Only a series whose lookup succeeds counts toward the top.
        if (FFitToPercentile ? FData.Quantile(series, time, PERCENTILE, value) : FData.Highest(series, time, value)) {
            top = std::max(top, value);
            found = true;
        }
    }
    // When no shown series gave a value, the given maximum is kept.
    if (!found)
        return {AXIS_MINIMUM, maximum};
    return {AXIS_MINIMUM, top > 0.0 ? top * FIT_HEADROOM : 0.0};
}

// The order matters. The data is updated first, then the extent and the time range, then the
// fitted value ranges. The axes are built for the height that is left, and their label widths fix
// the plot's left and right sides. In 3D the front plane is cut from FArea, and both the mapping
// and the time ticks use it.
void TSampleChart::Plan()
{
    FData.Update();
    qint64 first = 0;
    qint64 last = 0;
    FHasData = FData.Extent(FShown, first, last);
    // With no shown data the time range is 0 .. 1, so its span stays positive.
    const TTimeRange time = FHasData ? FView.Range(first, last) : TTimeRange{0, 1};
    const TValueRange left = FitAxis(SERIES_THROUGHPUT, SERIES_THROUGHPUT_AVG, FLeftMaximum, time);
    const TValueRange right = FitAxis(SERIES_LATENCY, SERIES_LATENCY_AVG, FRightMaximum, time);

    const QFont labels = Scaled(font(), 0.85);
    const int labelHeight = QFontMetrics(labels).height();
    // The plot starts below the button row plus half a label, leaving room for the top axis label.
    const int top = ButtonRowHeight() + labelHeight / 2;
    const int bottom = ChartAxes::TICK_LENGTH + 2 * labelHeight + 8; // time labels, then the legend
    // At least 10 px high, even in a very small widget.
    const double height = std::max(10, this->height() - top - bottom);
    const int shown = static_cast<int>(std::count(FShown.begin(), FShown.end(), true));
    // In 3D each shown series takes a slot of depth, one at least; four series take 28 px.
    const double depth = FView3D ? DepthPainter::SLOT_DEPTH * std::max(shown, 1) : 0.0;
    // The axes get the height less the depth, the height of the front plane they label.
    FLeftAxis = ChartAxes::ThroughputAxis(left, height - depth);
    FRightAxis = ChartAxes::LatencyAxis(right, height - depth);
    const int leftWidth = ChartAxes::Width(FLeftAxis, labels, font()) + 2;
    const int rightWidth = ChartAxes::Width(FRightAxis, labels, font()) + 2;
    // FArea is the plot with its depth; in 3D the mapping uses the smaller front plane inside it.
    FArea = QRectF(leftWidth, top, std::max(10, width() - leftWidth - rightWidth), height);

    const QRectF front = FView3D ? DepthPainter::FrontPlane(FArea, shown) : FArea;
    FMapping = TPlotMapping{front, time, left, right};
    FTimeTicks = FHasData ? TimeAxis::TimeTicks(time.From, time.To, front.width(), FZone)
                          : TimeAxis::TTimeTicks{};
}

// For a plot from x 40.3 to 640.3, Phase is 0.3 and Count is 640 - 40 + 1 = 601. A 60000 ms span
// gives 0.01 columns per ms.
TColumnGrid TSampleChart::Grid() const
{
    // The reduction's columns are the image's pixel columns, which the
    // lines are drawn in.
    const QRectF plot = FMapping.Plot;
    const double left = plot.left();
    const qint64 span = FMapping.Time.Span();
    TColumnGrid grid;
    grid.Origin = FMapping.Time.From;
    grid.ColumnsPerMs = span > 0 ? plot.width() / static_cast<double>(span) : 0.0;
    grid.Phase = left - std::floor(left);
    grid.Count = std::max(1, static_cast<int>(std::floor(plot.right()) - std::floor(left)) + 1);
    return grid;
}

QPolygonF TSampleChart::Edge(int series) const
{
    // Even series are latency on the right axis, odd ones throughput on the left.
    const TValueRange &range = series % 2 == 0 ? FMapping.Right : FMapping.Left;
    const QList<QPointF> points = FData.Points(series, FMapping.Time, Grid(), FEverySample);
    QPolygonF edge;
    edge.reserve(points.size());
    for (const QPointF &point : points)
        edge.append(QPointF(FMapping.X(point.x()), FMapping.Y(point.y(), range)));
    return edge;
}

void TSampleChart::PaintSeries(QPainter &painter, QImage &frame)
{
    // Counts the points of every series drawn this frame, for DrawnPointCount.
    FDrawnPoints = 0;
    const QRect area = FArea.toRect();
    std::vector<DepthPainter::TRibbon> ribbons;
    for (int series = 0; series < SERIES_COUNT; ++series) {
        if (!FHasData || !FShown[static_cast<std::size_t>(series)])
            continue;
        QPolygonF edge = Edge(series);
        FDrawnPoints += edge.size();
        // 3D ribbons are gathered and drawn together after the loop, so the depth order can be
        // kept.
        if (FView3D) {
            ribbons.push_back({std::move(edge), ColourOf(series)});
            continue;
        }
        // The spans cover FArea's pixel columns, and the line is written straight into the frame's
        // pixels.
        TColumnSpans spans(area.left(), area.width());
        spans.AddPolyline(edge);
        // Time is cut at the plot's sides; a line on the floor or the
        // ceiling keeps its whole width.
        spans.Thickened(LINE_WIDTH).Fill(frame, ColourOf(series).rgba(), area.adjusted(0, -LINE_WIDTH, 0, 0));
    }
    if (FView3D)
        DepthPainter::Paint(painter, frame, area, ribbons, LINE_WIDTH);
}

void TSampleChart::PaintSlowLine(QPainter &painter) const
{
    // The line is off at 0 and left out when it lies above the latency axis' top.
    if (FSlowThresholdMs <= 0 || FSlowThresholdMs > FMapping.Right.Max)
        return;
    // Rounded, then moved half a pixel, so the 1 px dashed line lands on one pixel row instead of
    // spreading over two.
    const double y = std::round(FMapping.Y(FSlowThresholdMs, FMapping.Right)) + 0.5;
    painter.setPen(QPen(SLOW_LINE, 1, Qt::DashLine));
    painter.drawLine(QPointF(FMapping.Plot.left(), y), QPointF(FMapping.Plot.right(), y));
}

void TSampleChart::Render(QImage &frame)
{
    QPainter painter(&frame);
    // The frame covers the whole widget, so the whole of it is cleared first.
    painter.fillRect(rect(), Qt::white);
    // Only the flat view gets a frame, drawn half a pixel outside FArea so the 1 px pen sits just
    // outside the plot; in 3D the back wall takes its place.
    if (!FView3D) {
        painter.setPen(QPen(FRAME, 1));
        painter.drawRect(FArea.adjusted(-0.5, -0.5, 0.5, 0.5));
    }
    // The series go first, so the slow line, the failure marks, the axes and the legend are drawn
    // over them.
    PaintSeries(painter, frame);
    PaintSlowLine(painter);
    const QFont labels = Scaled(font(), 0.85);
    if (FHasData) {
        ChartAxes::PaintFailureMarks(painter, FData.Failures(FMapping.Time), FMapping);
        ChartAxes::PaintTimeAxis(painter, FTimeTicks, FMapping, FZone, labels);
    }
    const ChartAxes::TFonts fonts{labels, font()};
    ChartAxes::PaintValueAxis(painter, FLeftAxis, FMapping, FArea, false, fonts);
    ChartAxes::PaintValueAxis(painter, FRightAxis, FMapping, FArea, true, fonts);

    std::vector<ChartAxes::TLegendEntry> legend;
    for (int series = 0; series < SERIES_COUNT; ++series) {
        if (FShown[static_cast<std::size_t>(series)])
            legend.push_back({TITLES[static_cast<std::size_t>(series)], ColourOf(series)});
    }
    const double legendHeight = QFontMetrics(labels).height() + 4;
    // The legend runs along the widget's bottom edge, one label line high plus 4 px.
    ChartAxes::PaintLegend(painter, legend, QRectF(0, height() - legendHeight, width(), legendHeight), labels);
}

void TSampleChart::PaintHover(QPainter &painter) const
{
    if (!FHovered.Found)
        return;
    const QRectF plot = FMapping.Plot;
    // Placed at the probe's own time, not the cursor's, half a pixel into a pixel column so the
    // dashed line stays sharp.
    const double x = std::round(XOf(FHovered.Time)) + 0.5;
    painter.setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    // The horizontal line follows the cursor's y, held inside the plot.
    const double y = std::clamp(FHoverAt.y(), plot.top(), plot.bottom());
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));

    const QStringList lines{
        QDateTime::fromMSecsSinceEpoch(FHovered.Time, FZone).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
        QStringLiteral("Latency: %1 ms").arg(FHovered.Latency),
        QStringLiteral("Throughput: %1").arg(AxisUnits::FormatRate(FHovered.Throughput)),
        QStringLiteral("Outcome: %1").arg(FHovered.Outcome)};
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString &line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    QRectF box(0, 0, widest + 8, metrics.height() * lines.size() + 6);
    // Beside the cursor, on the side where it fits.
    box.moveTopLeft(QPointF(x + 10, y + 10));
    // The box flips to the cursor's left when it would pass the right edge, and above the cursor
    // when it would pass the bottom.
    if (box.right() > width())
        box.moveRight(x - 10);
    if (box.bottom() > height())
        box.moveBottom(y - 10);
    painter.setPen(Qt::darkGray);
    painter.setBrush(QColor(255, 255, 225));
    painter.drawRect(box);
    painter.setPen(Qt::black);
    painter.drawText(box.adjusted(4, 3, -4, -3), Qt::AlignLeft | Qt::AlignTop, lines.join(QLatin1Char('\n')));
}

// The frame is rendered again only when it is marked stale or the widget's size has changed. The
// hover is drawn over it on every paint, so moving the mouse repaints without rendering the chart.
void TSampleChart::paintEvent(QPaintEvent *)
{
    // Drawn at one image pixel per widget pixel: the lines are written
    // straight into the image's pixel columns.
    if (FFrameStale || FFrame.size() != size()) {
        // A new image is made only on a size change; Render fills all of it, so the old contents
        // never show.
        if (FFrame.size() != size())
            FFrame = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        Render(FFrame);
        FFrameStale = false;
    }
    QPainter painter(this);
    painter.drawImage(0, 0, FFrame);
    PaintHover(painter);
}
