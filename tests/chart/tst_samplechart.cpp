#include "columndecimator.h"
#include "samplechart.h"
#include "sampleseries.h"

#include <QChart>
#include <QDateTime>
#include <QGraphicsItem>
#include <QLineSeries>
#include <QTest>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 START_MS = 1700000000000; // an arbitrary moment in 2023

QDateTime At(qint64 offsetMs)
{
    return QDateTime::fromMSecsSinceEpoch(START_MS + offsetMs);
}

bool HasValue(const QList<QPointF> &points, double value)
{
    return std::any_of(points.begin(), points.end(), [value](const QPointF &p) { return p.y() == value; });
}

bool IsAscending(const QList<QPointF> &points)
{
    return std::is_sorted(points.begin(), points.end(), [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); });
}

} // namespace

class TestSampleChart final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void loadsWithFixedConfiguration();
    void storeKeepsEverySampleInAscendingTime();
    void refusesBadArguments();
    void decimatorKeepsFirstMinMaxLastPerColumn();
    void decimatorMatchesSampleBySampleReference_data();
    void decimatorMatchesSampleBySampleReference();
    void spikeAndErrorSurviveAmongManySamples();
    void samplesAreDrawnWithoutExplicitRefresh();
    void clearEmptiesOnlyThatSeries();
    void hiddenSeriesCatchesUpWhenShown();
    void axisMaximaMoveAndMinimumStays();
    void depthItemIsVisibleOnlyIn3D();
    void slowThresholdLineFollowsLatencyAxis();

private:
    TSampleChart *FChart = nullptr;
};

void TestSampleChart::init()
{
    FChart = new TSampleChart;
    FChart->resize(800, 400);
    FChart->show();
    QVERIFY(QTest::qWaitForWindowExposed(FChart));
}

void TestSampleChart::cleanup()
{
    delete FChart;
    FChart = nullptr;
}

void TestSampleChart::loadsWithFixedConfiguration()
{
    const QStringList titles{"Latency", "Throughput", "Latency-AVG", "Throughput-Avg"};
    const QStringList axes{"Latency", "Throughput", "Latency", "Throughput"};
    for (int i = 0; i < TSampleChart::SERIES_COUNT; ++i) {
        QLineSeries *line = FChart->Series(i);
        QVERIFY(line);
        QCOMPARE(line->name(), titles[i]);
        QCOMPARE(line->pen().width(), 2);
        QCOMPARE(line->color(), i % 2 == 0 ? QColor(255, 0, 0) : QColor(0, 128, 0));
        QVERIFY(FChart->IsSeriesActive(i));
        const QList<QAbstractAxis *> attached = line->attachedAxes();
        QCOMPARE(attached.size(), 2);
        QCOMPARE(attached[0]->type(), QAbstractAxis::AxisTypeDateTime);
        QCOMPARE(attached[1]->titleText(), axes[i]);
        QCOMPARE(attached[1]->alignment(), axes[i] == "Latency" ? Qt::AlignRight : Qt::AlignLeft);
        QVERIFY(!attached[1]->isGridLineVisible());
    }
    QVERIFY(!FChart->Series(TSampleChart::SERIES_COUNT));
    QCOMPARE(FChart->LeftAxisMaximum(), 100.0);
    QCOMPARE(FChart->RightAxisMaximum(), 100.0);
    QVERIFY(FChart->Chart()->title().isEmpty());
    QCOMPARE(FChart->Chart()->legend()->alignment(), Qt::AlignBottom);
    QVERIFY(!FChart->IsView3D());
}

void TestSampleChart::storeKeepsEverySampleInAscendingTime()
{
    // Two samples in the same millisecond and two that arrive late.
    const QList<QPair<qint64, double>> added{{100, 1}, {300, 3}, {300, 4}, {200, 2}, {0, 0}, {400, 5}};
    for (const auto &[time, value] : added)
        QCOMPARE(FChart->AddPoint(TSampleChart::SERIES_LATENCY, At(time), value), int(TSampleChart::CHART_OK));

    const TSampleSeries &data = FChart->SeriesData(TSampleChart::SERIES_LATENCY);
    const std::vector<qint64> times{0, 100, 200, 300, 300, 400};
    const std::vector<double> values{0, 1, 2, 3, 4, 5};
    QCOMPARE(data.Size(), added.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        QCOMPARE(data.TimeAt(i), START_MS + times[i]);
        QCOMPARE(data.ValueAt(i), values[i]);
    }
    // Few samples: the drawn series holds every one of them.
    FChart->RefreshNow();
    const QList<QPointF> drawn = FChart->Series(TSampleChart::SERIES_LATENCY)->points();
    QCOMPARE(drawn.size(), added.size());
    QVERIFY(IsAscending(drawn));
    QVERIFY(FChart->SeriesData(TSampleChart::SERIES_THROUGHPUT).IsEmpty());
}

void TestSampleChart::refusesBadArguments()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no series"));
    QCOMPARE(FChart->AddPoint(4, At(0), 1), int(TSampleChart::CHART_BAD_SERIES));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no series"));
    QCOMPARE(FChart->ClearSeries(-1), int(TSampleChart::CHART_BAD_SERIES));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no series"));
    QCOMPARE(FChart->SetSeriesActive(7, false), int(TSampleChart::CHART_BAD_SERIES));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
    QCOMPARE(FChart->AddPoint(0, QDateTime(), 1), int(TSampleChart::CHART_BAD_VALUE));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
    QCOMPARE(FChart->AddPoint(0, At(0), std::nan("")), int(TSampleChart::CHART_BAD_VALUE));
    QVERIFY(FChart->SeriesData(0).IsEmpty());
    QVERIFY(FChart->SeriesData(9).IsEmpty());
    QVERIFY(!FChart->IsSeriesActive(9));
}

void TestSampleChart::decimatorKeepsFirstMinMaxLastPerColumn()
{
    // Two columns of 8 ms each; the extremes sit in the middle of each.
    TSampleSeries data;
    const std::vector<double> values{5, 9, 1, 4, 6, 5, 5, 7, /**/ 3, 3, 0, 8, 2, 3, 3, 4};
    for (std::size_t i = 0; i < values.size(); ++i)
        data.Add(static_cast<qint64>(i), values[i]);
    TColumnDecimator decimator;
    decimator.Update(data);
    const QList<QPointF> points = decimator.Points(data, TColumnGrid{0, 1.0 / 8, 0.0, 2});
    const QList<QPointF> expected{{0, 5}, {1, 9}, {2, 1}, {7, 7}, {8, 3}, {10, 0}, {11, 8}, {15, 4}};
    QCOMPARE(points, expected);
}

void TestSampleChart::decimatorMatchesSampleBySampleReference_data()
{
    QTest::addColumn<double>("msPerColumn");
    QTest::addColumn<double>("phase");
    QTest::addColumn<int>("updates");

    QTest::newRow("narrow columns, column edges on the pixel grid") << 37.0 << 0.0 << 1;
    QTest::newRow("narrow columns, column edges off the pixel grid") << 37.0 << 0.4 << 1;
    QTest::newRow("wide columns spanning several summary levels") << 20000.5 << 0.5 << 1;
    QTest::newRow("samples taken in while they trickle in") << 37.0 << 0.7 << 40;
    QTest::newRow("one column holding everything") << 1e9 << 0.0 << 7;
}

void TestSampleChart::decimatorMatchesSampleBySampleReference()
{
    QFETCH(double, msPerColumn);
    QFETCH(double, phase);
    QFETCH(int, updates);

    // Irregular gaps, a slow wave with noise, a spike and an error sample.
    constexpr int COUNT = 20000;
    TSampleSeries data;
    TColumnDecimator decimator;
    qint64 time = 0;
    for (int i = 0; i < COUNT; ++i) {
        time += 1 + (i * 7919) % 13;
        const double value = i == 4321 ? 5000.0 : i == 9876 ? -1.0 : std::round(150 + 100 * std::sin(i * 0.01) + (i * 31) % 17);
        data.Add(time, value);
        if ((i + 1) % (COUNT / updates) == 0)
            decimator.Update(data);
    }
    decimator.Update(data);
    const TColumnGrid grid{0, 1.0 / msPerColumn, phase, static_cast<int>(static_cast<double>(time) / msPerColumn) + 2};

    QList<QPointF> expected;
    for (std::size_t from = 0; from < data.Size();) {
        std::size_t to = from;
        TSampleSpan span{from, from, from, from};
        while (to + 1 < data.Size() && grid.ColumnOf(data.TimeAt(to + 1)) == grid.ColumnOf(data.TimeAt(from))) {
            ++to;
            if (data.ValueAt(to) < data.ValueAt(span.Min))
                span.Min = to;
            if (data.ValueAt(to) > data.ValueAt(span.Max))
                span.Max = to;
        }
        span.Last = to;
        std::vector<std::size_t> kept{span.First, span.Min, span.Max, span.Last};
        std::sort(kept.begin(), kept.end());
        kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
        for (std::size_t index : kept)
            expected.append(QPointF(static_cast<double>(data.TimeAt(index)), data.ValueAt(index)));
        from = to + 1;
    }
    QCOMPARE(decimator.Points(data, grid), expected);
    QVERIFY(HasValue(expected, 5000.0));
    QVERIFY(HasValue(expected, -1.0));
}

void TestSampleChart::spikeAndErrorSurviveAmongManySamples()
{
    constexpr int COUNT = 100000;
    for (int i = 0; i < COUNT; ++i) {
        double value = 50.0 + (i % 7);
        if (i == 37123)
            value = 9000.0;
        if (i == 71000)
            value = -1.0;
        FChart->AddPoint(TSampleChart::SERIES_LATENCY, At(i * 1000LL), value);
    }
    FChart->RefreshNow();
    QCOMPARE(FChart->SeriesData(TSampleChart::SERIES_LATENCY).Size(), std::size_t(COUNT));
    const QList<QPointF> drawn = FChart->Series(TSampleChart::SERIES_LATENCY)->points();
    const int columns = static_cast<int>(FChart->Chart()->plotArea().width());
    QVERIFY(columns > 100);
    QVERIFY2(drawn.size() <= 4 * columns, qPrintable(QString::number(drawn.size())));
    QVERIFY(IsAscending(drawn));
    QVERIFY(HasValue(drawn, 9000.0));
    QVERIFY(HasValue(drawn, -1.0));
    QCOMPARE(drawn.front(), QPointF(START_MS, 50.0));
    QCOMPARE(drawn.back().x(), double(START_MS + (COUNT - 1) * 1000LL));
}

void TestSampleChart::samplesAreDrawnWithoutExplicitRefresh()
{
    for (int i = 0; i < 3; ++i)
        FChart->AddPoint(TSampleChart::SERIES_THROUGHPUT, At(i), i);
    QCOMPARE(FChart->Series(TSampleChart::SERIES_THROUGHPUT)->count(), 0); // coalesced, not yet drawn
    QTRY_COMPARE(FChart->Series(TSampleChart::SERIES_THROUGHPUT)->count(), 3);
}

void TestSampleChart::clearEmptiesOnlyThatSeries()
{
    for (int i = 0; i < TSampleChart::SERIES_COUNT; ++i)
        FChart->AddPoint(i, At(i), 1.0);
    FChart->RefreshNow();
    QCOMPARE(FChart->ClearSeries(TSampleChart::SERIES_THROUGHPUT), int(TSampleChart::CHART_OK));
    FChart->RefreshNow();
    QVERIFY(FChart->SeriesData(TSampleChart::SERIES_THROUGHPUT).IsEmpty());
    QCOMPARE(FChart->Series(TSampleChart::SERIES_THROUGHPUT)->count(), 0);
    QCOMPARE(FChart->SeriesData(TSampleChart::SERIES_LATENCY).Size(), std::size_t(1));
    QCOMPARE(FChart->Series(TSampleChart::SERIES_LATENCY)->count(), 1);
    // A cleared series starts afresh.
    FChart->AddPoint(TSampleChart::SERIES_THROUGHPUT, At(10), 2.0);
    FChart->RefreshNow();
    QCOMPARE(FChart->Series(TSampleChart::SERIES_THROUGHPUT)->points(), QList<QPointF>{QPointF(START_MS + 10, 2.0)});
}

void TestSampleChart::hiddenSeriesCatchesUpWhenShown()
{
    QCOMPARE(FChart->SetSeriesActive(TSampleChart::SERIES_LATENCY_AVG, false), int(TSampleChart::CHART_OK));
    QVERIFY(!FChart->IsSeriesActive(TSampleChart::SERIES_LATENCY_AVG));
    QVERIFY(!FChart->Series(TSampleChart::SERIES_LATENCY_AVG)->isVisible());
    FChart->AddPoint(TSampleChart::SERIES_LATENCY_AVG, At(0), 250.0);
    FChart->AddPoint(TSampleChart::SERIES_LATENCY_AVG, At(5), 350.0);
    FChart->RefreshNow();
    QCOMPARE(FChart->SeriesData(TSampleChart::SERIES_LATENCY_AVG).Size(), std::size_t(2));

    FChart->SetSeriesActive(TSampleChart::SERIES_LATENCY_AVG, true);
    QVERIFY(FChart->IsSeriesActive(TSampleChart::SERIES_LATENCY_AVG));
    FChart->RefreshNow();
    QCOMPARE(FChart->Series(TSampleChart::SERIES_LATENCY_AVG)->count(), 2);
}

void TestSampleChart::axisMaximaMoveAndMinimumStays()
{
    QCOMPARE(FChart->SetLeftAxisMaximum(5000.0), int(TSampleChart::CHART_OK));
    QCOMPARE(FChart->SetRightAxisMaximum(0.0), int(TSampleChart::CHART_OK));
    QCOMPARE(FChart->LeftAxisMaximum(), 5000.0);
    QCOMPARE(FChart->RightAxisMaximum(), 0.0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
    QCOMPARE(FChart->SetRightAxisMaximum(-5.0), int(TSampleChart::CHART_BAD_VALUE));
    QCOMPARE(FChart->RightAxisMaximum(), 0.0);
    for (int i : {TSampleChart::SERIES_LATENCY, TSampleChart::SERIES_THROUGHPUT}) {
        for (QAbstractAxis *axis : FChart->Series(i)->attachedAxes()) {
            if (auto *values = qobject_cast<QValueAxis *>(axis))
                QCOMPARE(values->min(), -1.0);
        }
    }
}

void TestSampleChart::depthItemIsVisibleOnlyIn3D()
{
    for (int i = 0; i < 50; ++i) {
        FChart->AddPoint(TSampleChart::SERIES_LATENCY, At(i * 1000), i % 10);
        FChart->AddPoint(TSampleChart::SERIES_THROUGHPUT, At(i * 1000), 100 - i);
    }
    FChart->RefreshNow();
    QGraphicsItem *depth = FChart->DepthItem();
    QVERIFY(depth);
    QCOMPARE(depth->parentItem(), FChart->Chart());
    QVERIFY(!depth->isVisible());

    FChart->SetView3D(true);
    QVERIFY(FChart->IsView3D());
    QVERIFY(depth->isVisible());
    QVERIFY(depth->boundingRect().contains(FChart->Chart()->plotArea()));
    QVERIFY(!FChart->grab().isNull()); // paints the ribbons

    FChart->SetView3D(false);
    QVERIFY(!depth->isVisible());
    QCOMPARE(FChart->Series(0)->opacity(), 1.0);
}

void TestSampleChart::slowThresholdLineFollowsLatencyAxis()
{
    QCOMPARE(FChart->SlowThreshold(), 0);
    QCOMPARE(FChart->SetSlowThreshold(50), int(TSampleChart::CHART_OK));
    QCOMPARE(FChart->SlowThreshold(), 50);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
    QCOMPARE(FChart->SetSlowThreshold(-5), int(TSampleChart::CHART_BAD_VALUE));
    QCOMPARE(FChart->SlowThreshold(), 50);
    QCOMPARE(FChart->SetSlowThreshold(0), int(TSampleChart::CHART_OK));
}

QTEST_MAIN(TestSampleChart)
#include "tst_samplechart.moc"
