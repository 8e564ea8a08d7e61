// Measures the sample chart holding a week of one-second samples in four
// series: a new sample, zoom and pan frames, memory, and the picture against
// drawing every sample; then plain Qt Charts line series holding every point.
//
//   QT_QPA_PLATFORM=offscreen bench_chart [--samples N] [--plain LIST] [--save DIR]

#include "benchdata.h"
#include "benchmeasure.h"

#include <samplechart.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDir>
#include <QLineSeries>
#include <QSize>
#include <QValueAxis>

#include <cstdio>

namespace {

// Pixel size of the chart for most measurements.
constexpr int WIDTH = 1000;
constexpr int HEIGHT = 500;
// Rounds in each set of timings; the zoom rounds spend half of them going in and half going out.
constexpr int ADD_ROUNDS = 30;

using BenchMeasure::MsOf;

// Index 0 is START_MS, and each further index is STEP_MS, one second, later.
QDateTime TimeOf(std::size_t index)
{
    return QDateTime::fromMSecsSinceEpoch(BenchData::Time(index));
}

struct TAddTimes
{
    BenchMeasure::TTimes Total;
    BenchMeasure::TTimes Refresh; // store and layout
    BenchMeasure::TTimes Paint;
};

// One sample to each of the four series, drawn and painted, round after round.
TAddTimes AddRounds(TSampleChart &chart, std::size_t &next, int rounds)
{
    std::vector<double> total;
    std::vector<double> refresh;
    std::vector<double> paint;
    // next moves on each round, so each round adds a new, later sample, and the caller sees how
    // far the timeline got.
    for (int round = 0; round < rounds; ++round, ++next) {
        // The refresh time covers the four AddPoint calls and RefreshNow together.
        refresh.push_back(MsOf([&] {
            for (int series = 0; series < TSampleChart::SERIES_COUNT; ++series)
                chart.AddPoint(series, TimeOf(next), BenchData::Value(series, next));
            chart.RefreshNow();
        }));
        paint.push_back(MsOf([&] { BenchMeasure::Repaint(&chart); }));
        // Total is the sum of two separate timings, not one timing of both.
        total.push_back(refresh.back() + paint.back());
    }
    return {BenchMeasure::Summarise(total), BenchMeasure::Summarise(refresh), BenchMeasure::Summarise(paint)};
}

void Save(const QImage &image, const QString &dir, const QString &name)
{
    // An empty dir means --save was not given, and nothing is written.
    if (!dir.isEmpty())
        image.save(QDir(dir).filePath(name));
}

// The picture of the reduced points, then of every sample in the same chart.
void ComparePictures(TSampleChart &chart, std::size_t count, const QString &saveDir)
{
    // Refreshed and painted before the grab, so that the picture shows the current points.
    chart.RefreshNow();
    BenchMeasure::Repaint(&chart);
    const QImage reduced = chart.grab().toImage();
    // Every-sample drawing is on only for the full picture and is turned off again straight after.
    chart.SetDrawEverySample(true);
    const double paintMs = MsOf([&] { BenchMeasure::Repaint(&chart); });
    const QImage full = chart.grab().toImage();
    chart.SetDrawEverySample(false);
    // Widened by 3 pixels on each side, so that lines drawn just over the plot's edge are compared
    // too.
    const QRect plot = chart.PlotArea().toAlignedRect().adjusted(-3, -3, 3, 3);
    const BenchMeasure::TPixelDiff diff = BenchMeasure::ComparePictures(reduced, full, plot);
    // The percentage is 0 when nothing is drawn, so there is no division by zero.
    std::printf("picture: %ld of %ld drawn pixels differ from drawing all %zu points per series (%.2f%%)\n",
                diff.Differ, diff.Drawn, count, diff.Drawn ? 100.0 * static_cast<double>(diff.Differ) / static_cast<double>(diff.Drawn) : 0.0);
    std::printf("         (drawing every sample once: %.0f ms)\n", paintMs);
    Save(reduced, saveDir, QStringLiteral("chart-reduced.png"));
    Save(full, saveDir, QStringLiteral("chart-full.png"));
    Save(BenchMeasure::DiffPicture(reduced, full), saveDir, QStringLiteral("chart-diff.png"));
}

void ShowSeries(TSampleChart &chart, bool raw, bool averaged)
{
    chart.SetSeriesActive(TSampleChart::SERIES_LATENCY, raw);
    chart.SetSeriesActive(TSampleChart::SERIES_THROUGHPUT, raw);
    chart.SetSeriesActive(TSampleChart::SERIES_LATENCY_AVG, averaged);
    chart.SetSeriesActive(TSampleChart::SERIES_THROUGHPUT_AVG, averaged);
}

// Samples keep coming while the chart is shown in one way or another.
void MeasureAdds(TSampleChart &chart, std::size_t &next, QSize size, bool allFour, bool depth,
                 qint64 window = TSampleChart::WINDOW_ALL)
{
    // One refresh and repaint after changing the view, so that the first timed round does not pay
    // for the change.
    chart.resize(size);
    chart.SetTimeWindow(window);
    // The raw pair is always shown; the averages only when allFour is set.
    ShowSeries(chart, true, allFour);
    chart.SetView3D(depth);
    chart.RefreshNow();
    BenchMeasure::Repaint(&chart);
    const int rounds = ADD_ROUNDS;
    const TAddTimes times = AddRounds(chart, next, rounds);
    // Read after the rounds, for the view as it stands at the end.
    const qsizetype drawn = chart.DrawnPointCount();
    std::printf("  %4dx%-4d %s%s%s: median %6.2f ms, max %6.2f ms (refresh %5.2f + paint %5.2f; %lld points drawn; %d rounds)\n",
                size.width(), size.height(), allFour ? "all 4 series" : "raw pair    ", depth ? " 3D" : "   ",
                window == TSampleChart::WINDOW_24_H ? ", 24 h window" : "",
                times.Total.Median, times.Total.Max, times.Refresh.Median, times.Paint.Median, static_cast<long long>(drawn), rounds);
}

// Frames of zooming around a point and of dragging, the whole week shown
// first, then a day in the middle of it.
void MeasureNavigation(TSampleChart &chart, const QString &saveDir)
{
    chart.resize(WIDTH, HEIGHT);
    ShowSeries(chart, true, true);
    chart.SetView3D(false);
    chart.FollowNewest();
    BenchMeasure::Repaint(&chart);
    // The plot's horizontal middle in widget coordinates, the zoom centre for every round.
    const double middle = chart.PlotArea().center().x();
    std::vector<double> zoom;
    for (int round = 0; round < ADD_ROUNDS; ++round) {
        // In towards a day, then out again: the same frames both ways.
        const double factor = round < ADD_ROUNDS / 2 ? 0.8 : 1.25;
        zoom.push_back(MsOf([&] {
            chart.ZoomAt(middle, factor);
            BenchMeasure::Repaint(&chart);
        }));
    }
    // One seventh of the week shown: about a day.
    chart.ZoomAt(middle, 1.0 / 7.0);
    std::vector<double> pan;
    for (int round = 0; round < ADD_ROUNDS; ++round) {
        pan.push_back(MsOf([&] {
            // Alternates +40 and -40, so the drag keeps returning and stays on the same day.
            chart.PanBy(round % 2 ? -40.0 : 40.0);
            BenchMeasure::Repaint(&chart);
        }));
    }
    Save(chart.grab().toImage(), saveDir, QStringLiteral("chart-day.png"));
    // After measuring, the chart goes back to following the newest samples.
    chart.FollowNewest();
    const BenchMeasure::TTimes zoomTimes = BenchMeasure::Summarise(zoom);
    const BenchMeasure::TTimes panTimes = BenchMeasure::Summarise(pan);
    std::printf("  zoom frame (wheel, all 4 series, %dx%d): median %6.2f ms, max %6.2f ms (%d rounds)\n", WIDTH, HEIGHT,
                zoomTimes.Median, zoomTimes.Max, ADD_ROUNDS);
    std::printf("  pan frame  (drag, a day shown):        median %6.2f ms, max %6.2f ms (%d rounds)\n", panTimes.Median,
                panTimes.Max, ADD_ROUNDS);
}

void RunSampleChart(std::size_t count, const QString &saveDir)
{
    TSampleChart chart;
    chart.resize(WIDTH, HEIGHT);
    // Shown and left to handle its events first, so the chart has its size before the fill is
    // timed.
    chart.show();
    QApplication::processEvents();
    double maxLatency = 0;
    double maxThroughput = 0;
    // The fill is timed without any refresh. The maxima are taken over the raw series 0 and 1
    // only: a four-sample mean can never exceed the largest raw value.
    const double fillMs = MsOf([&] {
        for (std::size_t i = 0; i < count; ++i) {
            for (int series = 0; series < TSampleChart::SERIES_COUNT; ++series)
                chart.AddPoint(series, TimeOf(i), BenchData::Value(series, i));
            maxLatency = std::max(maxLatency, BenchData::Value(0, i));
            maxThroughput = std::max(maxThroughput, BenchData::Value(1, i));
        }
    });
    // Latency is on the right axis and throughput on the left, as in RunPlainSeries, where odd
    // series attach to the left axis.
    chart.SetRightAxisMaximum(maxLatency);
    chart.SetLeftAxisMaximum(maxThroughput);
    // First draw: a refresh and a repaint of the full store.
    const double firstMs = MsOf([&] {
        chart.RefreshNow();
        BenchMeasure::Repaint(&chart);
    });
    // Later samples go on from count, on the same timeline.
    std::size_t next = count;
    std::vector<double> storeOnly;
    for (int round = 0; round < ADD_ROUNDS; ++round, ++next) {
        storeOnly.push_back(MsOf([&] {
            for (int series = 0; series < TSampleChart::SERIES_COUNT; ++series)
                chart.AddPoint(series, TimeOf(next), BenchData::Value(series, next));
        }));
    }

    std::printf("sample chart: %zu samples per series in the store, 4 series (times: processor time of the window's thread)\n", count);
    std::printf("  fill the store (4 x %zu AddPoint): %.0f ms; first draw: %.1f ms\n", count, fillMs, firstMs);
    std::printf("  one sample to 4 series, store only (between refreshes): median %.4f ms\n", BenchMeasure::Summarise(storeOnly).Median);
    std::printf("  one sample to 4 series + refresh + repaint, by chart size and series shown:\n");
    // A small window, 400 by 313, then the full size with each mix of series and depth.
    MeasureAdds(chart, next, QSize(400, 313), false, false);
    MeasureAdds(chart, next, QSize(WIDTH, HEIGHT), false, false);
    MeasureAdds(chart, next, QSize(WIDTH, HEIGHT), true, false);
    MeasureAdds(chart, next, QSize(WIDTH, HEIGHT), false, true);
    MeasureAdds(chart, next, QSize(WIDTH, HEIGHT), true, true);
    // The last add set narrows the window to 24 hours, and the picture of that view is saved.
    MeasureAdds(chart, next, QSize(WIDTH, HEIGHT), true, false, TSampleChart::WINDOW_24_H);
    Save(chart.grab().toImage(), saveDir, QStringLiteral("chart-3d.png"));
    MeasureNavigation(chart, saveDir);
    std::printf("  memory: resident %.0f MB, peak %.0f MB\n", BenchMeasure::ResidentMb(), BenchMeasure::PeakResidentMb());

    // Back to the whole time window with all four series before the pictures are compared.
    MeasureAdds(chart, next, QSize(WIDTH, HEIGHT), true, false);
    // next is the number of samples in the store by now: the fill plus every round added.
    ComparePictures(chart, next, saveDir);
}

// Every point in the series, as the window would have it without the store.
void RunPlainSeries(std::size_t count, int rounds)
{
    // Axes and series are given to the chart, and the chart to the view, which owns it from then
    // on.
    auto *chart = new QChart;
    auto *time = new QDateTimeAxis;
    auto *left = new QValueAxis;
    auto *right = new QValueAxis;
    chart->addAxis(time, Qt::AlignBottom);
    chart->addAxis(left, Qt::AlignLeft);
    chart->addAxis(right, Qt::AlignRight);
    // The time range already covers the appended rounds, so it needs no change while measuring.
    time->setRange(TimeOf(0), TimeOf(count + static_cast<std::size_t>(rounds)));
    // Fixed ranges wide enough for the data: throughput at most 40000 + 10000 + 15000 = 65000,
    // latency at most 80 + 25 + 30 + 2500 = 2635; -1 errors sit at the bottom.
    left->setRange(-1, 70000);
    right->setRange(-1, 3000);
    QList<QLineSeries *> lines;
    for (int series = 0; series < TSampleChart::SERIES_COUNT; ++series) {
        auto *line = new QLineSeries;
        // Even series, latency, in red on the right axis; odd series, throughput, in dark green on
        // the left.
        line->setPen(QPen(series % 2 ? Qt::darkGreen : Qt::red, 2));
        chart->addSeries(line);
        line->attachAxis(time);
        line->attachAxis(series % 2 ? left : right);
        lines.append(line);
    }
    QChartView view(chart);
    view.resize(WIDTH, HEIGHT);
    view.show();
    QApplication::processEvents();
    const double fillMs = MsOf([&] {
        for (int series = 0; series < TSampleChart::SERIES_COUNT; ++series) {
            QList<QPointF> points;
            points.reserve(static_cast<qsizetype>(count));
            for (std::size_t i = 0; i < count; ++i)
                points.append(QPointF(static_cast<double>(BenchData::Time(i)), BenchData::Value(series, i)));
            // The whole list is given at once, so each series updates once rather than once per
            // point.
            lines[series]->replace(points);
        }
        // The view paints on its viewport widget, so that is what is repainted.
        BenchMeasure::Repaint(view.viewport());
    });
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        // Appended points carry on the timeline after the fill.
        const std::size_t index = count + static_cast<std::size_t>(round);
        times.push_back(MsOf([&] {
            for (int series = 0; series < TSampleChart::SERIES_COUNT; ++series)
                lines[series]->append(static_cast<double>(BenchData::Time(index)), BenchData::Value(series, index));
            BenchMeasure::Repaint(view.viewport());
        }));
    }
    const BenchMeasure::TTimes add = BenchMeasure::Summarise(times);
    std::printf("plain Qt Charts, %zu points per series: fill + first paint %.0f ms; one point to 4 series + repaint: median %.1f ms, max %.1f ms (%d rounds); resident %.0f MB\n",
                count, fillMs, add.Median, add.Max, rounds, BenchMeasure::ResidentMb());
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    // 600000 one-second samples is just under seven days, 604800 s.
    parser.addOption({QStringLiteral("samples"), QStringLiteral("Samples per series in the sample chart."), QStringLiteral("n"), QStringLiteral("600000")});
    parser.addOption({QStringLiteral("plain"), QStringLiteral("Points per plain series, comma-separated; empty skips."), QStringLiteral("list"), QStringLiteral("1000,100000,600000")});
    parser.addOption({QStringLiteral("save"), QStringLiteral("Folder to save the pictures in."), QStringLiteral("dir")});
    parser.process(app);

    bool valid = false;
    const qulonglong samples = parser.value(QStringLiteral("samples")).toULongLong(&valid);
    // Zero, negative or non-numeric text is rejected with exit code 2.
    if (!valid || samples == 0) {
        std::fprintf(stderr, "--samples needs a positive number\n");
        return 2;
    }
    // The sample chart goes first: the peak memory it reports is its own.
    RunSampleChart(samples, parser.value(QStringLiteral("save")));
    // Empty items are skipped, so an empty list runs no plain series.
    for (const QString &item : parser.value(QStringLiteral("plain")).split(',', Qt::SkipEmptyParts)) {
        const qulonglong count = item.toULongLong(&valid);
        if (!valid || count == 0) {
            std::fprintf(stderr, "--plain: '%s' is not a positive number\n", qPrintable(item));
            return 2;
        }
        // Only 3 rounds above 50000 points, against 20 for smaller counts.
        RunPlainSeries(count, count > 50000 ? 3 : 20);
    }
    return 0;
}
