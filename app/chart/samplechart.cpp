#include "samplechart.h"

#include "depthview.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFont>
#include <QGraphicsLineItem>
#include <QLegend>
#include <QLineSeries>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int LINE_WIDTH = 2;
// A lone instant still needs a span on the time axis.
constexpr qint64 LONE_SAMPLE_MARGIN_MS = 1000;
// Above the plot area's background and grid, below the axes (Qt Charts
// stacks them at 0, 2 and 3), so that the axis labels stay readable.
constexpr qreal DEPTH_Z = 2.5;

QValueAxis *MakeValueAxis(const QString &title)
{
    auto *axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setRange(TSampleChart::AXIS_MINIMUM, 100.0);
    axis->setGridLineVisible(false);
    axis->setMinorGridLineVisible(false);
    axis->setLabelFormat(QStringLiteral("%.0f")); // whole milliseconds and bytes per second
    // Seven-digit rates must fit beside the title in the small design width.
    QFont labels = axis->labelsFont();
    labels.setPointSizeF(labels.pointSizeF() * 0.85);
    axis->setLabelsFont(labels);
    return axis;
}

} // namespace

TSampleChart::TSampleChart(QWidget *parent)
    : QWidget(parent)
    , FChart(new QChart)
{
    FChart->legend()->setAlignment(Qt::AlignBottom);
    FChart->setBackgroundBrush(Qt::white);
    FChart->setPlotAreaBackgroundVisible(false); // clear back wall
    FChart->setMargins(QMargins(4, 4, 4, 4));    // leave the small chart's room to the axis labels

    FTimeAxis = new QDateTimeAxis;
    FTimeAxis->setFormat(QStringLiteral("hh:mm:ss"));
    FTimeAxis->setTickCount(3); // more time labels than this do not fit the chart's design width
    FChart->addAxis(FTimeAxis, Qt::AlignBottom);
    FLeftAxis = MakeValueAxis(QStringLiteral("Throughput"));
    FChart->addAxis(FLeftAxis, Qt::AlignLeft);
    FRightAxis = MakeValueAxis(QStringLiteral("Latency"));
    FChart->addAxis(FRightAxis, Qt::AlignRight);

    const QColor red(255, 0, 0);
    const QColor green(0, 128, 0);
    BuildSeries(SERIES_LATENCY, QStringLiteral("Latency"), red, FRightAxis);
    BuildSeries(SERIES_THROUGHPUT, QStringLiteral("Throughput"), green, FLeftAxis);
    BuildSeries(SERIES_LATENCY_AVG, QStringLiteral("Latency-AVG"), red, FRightAxis);
    BuildSeries(SERIES_THROUGHPUT_AVG, QStringLiteral("Throughput-Avg"), green, FLeftAxis);

    QList<QLineSeries *> lines;
    for (const TChartSeries &series : FSeries)
        lines.append(series.Line);
    FDepth = new TDepthView(FChart, lines);
    FDepth->setZValue(DEPTH_Z);
    FDepth->setVisible(false);

    FSlowLine = new QGraphicsLineItem(FChart);
    FSlowLine->setPen(QPen(QColor(255, 140, 0), 1, Qt::DashLine));
    FSlowLine->setZValue(DEPTH_Z + 0.1);
    FSlowLine->setVisible(false);

    // Left without antialiasing: a line then covers whole pixels, which is
    // what lets the per-column reduction draw the same picture as every sample.
    FView = new QChartView(FChart, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FView);

    FRefreshTimer.setSingleShot(true);
    FRefreshTimer.setInterval(REFRESH_INTERVAL_MS);
    connect(&FRefreshTimer, &QTimer::timeout, this, &TSampleChart::RefreshNow);
    connect(FChart, &QChart::plotAreaChanged, this, &TSampleChart::PlotAreaChanged);
}

TSampleChart::~TSampleChart() = default;

void TSampleChart::BuildSeries(int index, const QString &title, const QColor &colour, QValueAxis *axis)
{
    auto *line = new QLineSeries;
    line->setName(title);
    QPen pen(colour);
    pen.setWidth(LINE_WIDTH);
    line->setPen(pen);
    FChart->addSeries(line);
    line->attachAxis(FTimeAxis);
    line->attachAxis(axis);
    FSeries[static_cast<std::size_t>(index)].Line = line;
}

int TSampleChart::AddPoint(int series, const QDateTime &x, double y)
{
    if (!IsValidIndex(series)) {
        qWarning("Chart: no series %d", series);
        return CHART_BAD_SERIES;
    }
    if (!x.isValid() || !std::isfinite(y)) {
        qWarning("Chart: point refused, its time is invalid or its value not finite");
        return CHART_BAD_VALUE;
    }
    TChartSeries &target = FSeries[static_cast<std::size_t>(series)];
    const std::size_t at = target.Data.Add(x.toMSecsSinceEpoch(), y);
    if (at + 1 != target.Data.Size())
        target.Decimator.Reset(); // stored before later samples: gather again
    target.Stale = true;
    ScheduleRefresh();
    return CHART_OK;
}

int TSampleChart::ClearSeries(int series)
{
    if (!IsValidIndex(series)) {
        qWarning("Chart: no series %d", series);
        return CHART_BAD_SERIES;
    }
    TChartSeries &target = FSeries[static_cast<std::size_t>(series)];
    target.Data.Clear();
    target.Decimator.Reset();
    target.Stale = true;
    ScheduleRefresh();
    return CHART_OK;
}

int TSampleChart::SetSeriesActive(int series, bool active)
{
    if (!IsValidIndex(series)) {
        qWarning("Chart: no series %d", series);
        return CHART_BAD_SERIES;
    }
    TChartSeries &target = FSeries[static_cast<std::size_t>(series)];
    if (target.Line->isVisible() == active)
        return CHART_OK;
    // A hidden series gives its points back: Qt Charts would otherwise lay
    // them out again whenever the time axis moves. Shown again, it is drawn
    // at once rather than left empty until the next refresh.
    target.Stale = true;
    if (!active)
        target.Line->clear();
    target.Line->setVisible(active);
    FDepth->GeometryChanged();
    if (active)
        RefreshNow();
    else
        ScheduleRefresh(); // the time axis may follow other series now
    return CHART_OK;
}

bool TSampleChart::IsSeriesActive(int series) const
{
    return IsValidIndex(series) && FSeries[static_cast<std::size_t>(series)].Line->isVisible();
}

int TSampleChart::SetAxisMaximum(QValueAxis *axis, double maximum)
{
    if (!std::isfinite(maximum) || maximum <= AXIS_MINIMUM) {
        qWarning("Chart: axis maximum %g refused, it must lie above %g", maximum, AXIS_MINIMUM);
        return CHART_BAD_VALUE;
    }
    axis->setRange(AXIS_MINIMUM, maximum);
    PlaceSlowLine();
    return CHART_OK;
}

int TSampleChart::SetLeftAxisMaximum(double maximum)
{
    return SetAxisMaximum(FLeftAxis, maximum);
}

int TSampleChart::SetRightAxisMaximum(double maximum)
{
    return SetAxisMaximum(FRightAxis, maximum);
}

double TSampleChart::LeftAxisMaximum() const
{
    return FLeftAxis->max();
}

double TSampleChart::RightAxisMaximum() const
{
    return FRightAxis->max();
}

int TSampleChart::SetSlowThreshold(int ms)
{
    if (ms < 0) {
        qWarning("Chart: slow threshold %d ms refused", ms);
        return CHART_BAD_VALUE;
    }
    FSlowThresholdMs = ms;
    PlaceSlowLine();
    return CHART_OK;
}

void TSampleChart::PlaceSlowLine()
{
    const QRectF plot = FChart->plotArea();
    const double span = FRightAxis->max() - FRightAxis->min();
    const double fraction = span > 0 ? (FSlowThresholdMs - FRightAxis->min()) / span : -1.0;
    FSlowLine->setVisible(FSlowThresholdMs > 0 && fraction >= 0.0 && fraction <= 1.0);
    const double y = plot.bottom() - fraction * plot.height();
    FSlowLine->setLine(plot.left(), y, plot.right(), y);
}

void TSampleChart::SetView3D(bool on)
{
    if (FView3D == on)
        return;
    FView3D = on;
    // The lines stay in the chart so that the legend keeps its entries.
    for (const TChartSeries &series : FSeries)
        series.Line->setOpacity(on ? 0.0 : 1.0);
    FDepth->setVisible(on);
    FDepth->GeometryChanged();
}

const TSampleSeries &TSampleChart::SeriesData(int series) const
{
    static const TSampleSeries empty;
    return IsValidIndex(series) ? FSeries[static_cast<std::size_t>(series)].Data : empty;
}

QLineSeries *TSampleChart::Series(int series) const
{
    return IsValidIndex(series) ? FSeries[static_cast<std::size_t>(series)].Line : nullptr;
}

QGraphicsItem *TSampleChart::DepthItem() const
{
    return FDepth;
}

void TSampleChart::ScheduleRefresh()
{
    // Not restarted when running: a steady stream of samples still gets drawn.
    if (!FRefreshTimer.isActive())
        FRefreshTimer.start();
}

bool TSampleChart::FitTimeAxis(qint64 &first, qint64 &last) const
{
    // The axis follows the shown series, or all of them when none is shown.
    for (const bool shownOnly : {true, false}) {
        bool found = false;
        for (const TChartSeries &series : FSeries) {
            if (series.Data.IsEmpty() || (shownOnly && !series.Line->isVisible()))
                continue;
            const qint64 from = series.Data.Times().front();
            const qint64 to = series.Data.Times().back();
            first = found ? std::min(first, from) : from;
            last = found ? std::max(last, to) : to;
            found = true;
        }
        if (found)
            return true;
    }
    return false;
}

TColumnGrid TSampleChart::PlotGrid(qint64 first, qint64 last) const
{
    // A line of width w drawn without antialiasing covers the same pixels for
    // every x between two column edges that lie at w / 2 + 0.5 modulo 1, so
    // the columns follow those edges rather than the pixel grid itself.
    const double edge = std::fmod(LINE_WIDTH / 2.0 + 0.5, 1.0);
    const QRectF plot = FChart->plotArea();
    const double left = plot.left() - edge;
    TColumnGrid grid;
    grid.Origin = first;
    grid.ColumnsPerMs = last > first ? plot.width() / static_cast<double>(last - first) : 0.0;
    grid.Phase = left - std::floor(left);
    grid.Count = std::max(1, static_cast<int>(std::floor(plot.right() - edge) - std::floor(left)) + 1);
    return grid;
}

void TSampleChart::RefreshNow()
{
    FRefreshTimer.stop();
    qint64 first = 0;
    qint64 last = 0;
    const bool hasData = FitTimeAxis(first, last);
    if (hasData && first == last) {
        first -= LONE_SAMPLE_MARGIN_MS;
        last += LONE_SAMPLE_MARGIN_MS;
    }
    FPlotArea = FChart->plotArea();
    const TColumnGrid grid = PlotGrid(first, last);
    const bool moved = grid != FGrid;
    FGrid = grid;
    std::vector<TChartSeries *> due;
    for (TChartSeries &series : FSeries) {
        if (series.Line->isVisible() && (series.Stale || moved))
            due.push_back(&series);
    }
    // Emptied first, so that moving the axis does not lay out points that
    // are about to be replaced.
    for (TChartSeries *series : due)
        series->Line->clear();
    if (hasData)
        FTimeAxis->setRange(QDateTime::fromMSecsSinceEpoch(first), QDateTime::fromMSecsSinceEpoch(last));
    for (TChartSeries *series : due) {
        series->Decimator.Update(series->Data);
        series->Line->replace(series->Decimator.Points(series->Data, grid));
        series->Stale = false;
    }
    FDepth->update();
}

void TSampleChart::PlotAreaChanged()
{
    FDepth->GeometryChanged();
    PlaceSlowLine();
    if (FChart->plotArea() != FPlotArea)
        ScheduleRefresh();
}
