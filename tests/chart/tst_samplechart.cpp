/*
 * Widget tests for TSampleChart and its column decimator. Each slot gets a fresh 800×400 chart
 * from init, shown and exposed, and cleanup deletes it. Samples enter through AddPoint (AddProbe
 * feeds latency and throughput at one moment) and are drawn by RefreshNow or a deferred refresh.
 * They are then checked through the chart's accessors, grabbed pictures and synthetic mouse, wheel
 * and key input. The decimator tests compare its first/min/max/last reduction with a
 * sample-by-sample reference, and the drawing test checks that the reduced picture equals the
 * picture of every sample.
 */
#include "columndecimator.h"
#include "samplechart.h"
#include "sampleseries.h"

#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 START_MS = 1700000000000; // an arbitrary moment in 2023

// Turns a millisecond offset from START_MS into the QDateTime that AddPoint takes.
QDateTime At(qint64 offsetMs)
{
    return QDateTime::fromMSecsSinceEpoch(START_MS + offsetMs);
}

bool HasValue(const QList<QPointF> &points, double value)
{
    // Exact comparison is enough here, because the expected points are built straight from the
    // series' stored values.
    return std::any_of(points.begin(), points.end(), [value](const QPointF &p) { return p.y() == value; });
}

void AddProbe(TSampleChart &chart, qint64 offsetMs, double latency, double throughput)
{
    // Both series get a sample at the same moment, as one probe; the hover test relies on this to
    // pair a latency with its throughput.
    chart.AddPoint(TSampleChart::SERIES_LATENCY, At(offsetMs), latency);
    chart.AddPoint(TSampleChart::SERIES_THROUGHPUT, At(offsetMs), throughput);
}

// Pixels of a colour in a row of the chart's picture, between x0 and x1.
int CountInRow(const QImage &image, int y, int x0, int x1, QRgb colour)
{
    int count = 0;
    for (int x = x0; x <= x1; ++x)
        count += image.pixel(x, y) == colour ? 1 : 0;
    return count;
}

void MoveMouse(TSampleChart &chart, const QPointF &at)
{
    // No buttons are held, so the chart sees a hover move, not a drag.
    QMouseEvent event(QEvent::MouseMove, at, chart.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&chart, &event);
}

void Wheel(TSampleChart &chart, const QPointF &at, int notches)
{
    // One notch is 120 angle units of vertical delta; a positive count is what the zoom test uses
    // to zoom in.
    QWheelEvent event(at, chart.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&chart, &event);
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
    void reducedDrawingIsThePictureOfEverySample_data();
    void reducedDrawingIsThePictureOfEverySample();
    void samplesAreDrawnWithoutExplicitRefresh();
    void clearEmptiesOnlyThatSeries();
    void wholeHistoryKeepsMaximaWindowsFitWhatTheyShow();
    void wheelZoomsAroundCursorDragPansDoubleClickFollows();
    void failureMarksAndHoverPickTheRightProbe();
    void depthStaysInsideThePlot();
    void slowThresholdLineFollowsLatencyAxis();

private:
    // Recreated for every slot by init and deleted by cleanup, so no chart state carries over
    // between slots.
    TSampleChart *FChart = nullptr;
};

void TestSampleChart::init()
{
    FChart = new TSampleChart;
    FChart->resize(800, 400);
    FChart->show();
    // Waits until the window is exposed, so that PlotArea and grab reflect the laid-out 800×400
    // widget.
    QVERIFY(QTest::qWaitForWindowExposed(FChart));
}

void TestSampleChart::cleanup()
{
    delete FChart;
    FChart = nullptr;
}

void TestSampleChart::loadsWithFixedConfiguration()
{
    for (int i = 0; i < TSampleChart::SERIES_COUNT; ++i)
        QVERIFY(FChart->IsSeriesActive(i));
    QVERIFY(!FChart->IsSeriesActive(TSampleChart::SERIES_COUNT));
    QCOMPARE(FChart->LeftAxisMaximum(), 100.0);
    QCOMPARE(FChart->RightAxisMaximum(), 100.0);
    // The -1 lower bound keeps -1 error samples inside the plotted range.
    QCOMPARE(FChart->LeftRange(), (TValueRange{-1.0, 100.0}));
    QCOMPARE(FChart->RightRange(), (TValueRange{-1.0, 100.0}));
    QVERIFY(!FChart->IsView3D());
    QCOMPARE(FChart->TimeWindow(), TSampleChart::WINDOW_ALL);
    QVERIFY(FChart->IsFollowing());
    QVERIFY(!FChart->IsFitToPercentile());
    QCOMPARE(FChart->SlowThreshold(), 0);
    QVERIFY(FChart->FailureMarks().empty());
    // With no samples, no probe is found even in the middle of the plot.
    QVERIFY(!FChart->ProbeAt(FChart->PlotArea().center().x()).Found);
    QVERIFY(!FChart->grab().isNull()); // an empty chart paints its frame
}

void TestSampleChart::storeKeepsEverySampleInAscendingTime()
{
    // Two samples in the same millisecond and two that arrive late.
    const QList<QPair<qint64, double>> added{{100, 1}, {300, 3}, {300, 4}, {200, 2}, {0, 0}, {400, 5}};
    for (const auto &[time, value] : added)
        QCOMPARE(FChart->AddPoint(TSampleChart::SERIES_LATENCY, At(time), value), int(TSampleChart::CHART_OK));

    const TSampleSeries &data = FChart->SeriesData(TSampleChart::SERIES_LATENCY);
    // Late samples are sorted into place, and samples with equal times keep their arrival order,
    // so 3 comes before 4 at 300 ms.
    const std::vector<qint64> times{0, 100, 200, 300, 300, 400};
    const std::vector<double> values{0, 1, 2, 3, 4, 5};
    QCOMPARE(data.Size(), added.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        QCOMPARE(data.TimeAt(i), START_MS + times[i]);
        QCOMPARE(data.ValueAt(i), values[i]);
    }
    // Few samples: every one of them is drawn, over their span of time.
    FChart->RefreshNow();
    QVERIFY(!FChart->grab().isNull());
    // With only six samples nothing is reduced: each one is drawn, and the shown time spans
    // exactly 0 to 400 ms.
    QCOMPARE(FChart->DrawnPointCount(), added.size());
    QCOMPARE(FChart->ShownTime(), (TTimeRange{START_MS, START_MS + 400}));
    // Adding latency samples leaves the throughput series untouched.
    QVERIFY(FChart->SeriesData(TSampleChart::SERIES_THROUGHPUT).IsEmpty());
}

void TestSampleChart::refusesBadArguments()
{
    // Each refused call logs one warning. QTest::ignoreMessage covers a single occurrence, so it
    // is registered again before every call; a warning that is missing or unexpected fails the
    // slot.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no series"));
    QCOMPARE(FChart->AddPoint(4, At(0), 1), int(TSampleChart::CHART_BAD_SERIES));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no series"));
    QCOMPARE(FChart->ClearSeries(-1), int(TSampleChart::CHART_BAD_SERIES));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no series"));
    QCOMPARE(FChart->SetSeriesActive(7, false), int(TSampleChart::CHART_BAD_SERIES));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
    // An invalid QDateTime and a NaN value are both refused as CHART_BAD_VALUE, not as bad series.
    QCOMPARE(FChart->AddPoint(0, QDateTime(), 1), int(TSampleChart::CHART_BAD_VALUE));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
    QCOMPARE(FChart->AddPoint(0, At(0), std::nan("")), int(TSampleChart::CHART_BAD_VALUE));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
    QCOMPARE(FChart->SetRightAxisMaximum(-5.0), int(TSampleChart::CHART_BAD_VALUE));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
    QCOMPARE(FChart->SetSlowThreshold(-5), int(TSampleChart::CHART_BAD_VALUE));
    QVERIFY(FChart->SeriesData(0).IsEmpty());
    // Reading an unknown series index returns an empty series instead of failing.
    QVERIFY(FChart->SeriesData(9).IsEmpty());
    // Refused setters leave the previous values in place.
    QCOMPARE(FChart->RightAxisMaximum(), 100.0);
    QCOMPARE(FChart->SlowThreshold(), 0);
}

void TestSampleChart::decimatorKeepsFirstMinMaxLastPerColumn()
{
    // Two columns of 8 ms each; the extremes sit in the middle of each.
    TSampleSeries data;
    // The empty marker splits the 16 values into the two 8 ms columns.
    const std::vector<double> values{5, 9, 1, 4, 6, 5, 5, 7, /**/ 3, 3, 0, 8, 2, 3, 3, 4};
    for (std::size_t i = 0; i < values.size(); ++i)
        data.Add(static_cast<qint64>(i), values[i]);
    TColumnDecimator decimator;
    decimator.Update(data);
    // The grid's second field is columns per millisecond, so 1/8 makes each column 8 ms wide.
    const QList<QPointF> points = decimator.Points(data, TColumnGrid{0, 1.0 / 8, 0.0, 2});
    // Trace: column 0 (values 5,9,1,4,6,5,5,7) keeps first (0,5), max (1,9), min (2,1) and last
    // (7,7); column 1 keeps first (8,3), min (10,0), max (11,8) and last (15,4). Points come out
    // in time order, not in role order.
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
    // At most 13 ms per sample, 20000 samples span at most 260000 ms, all inside one 1e9 ms
    // column, so exactly four points survive.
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
        // Gaps of 1 to 13 ms keep the times strictly increasing but uneven.
        time += 1 + (i * 7919) % 13;
        const double value = i == 4321 ? 5000.0 : i == 9876 ? -1.0 : std::round(150 + 100 * std::sin(i * 0.01) + (i * 31) % 17);
        data.Add(time, value);
        // Update runs after every COUNT/updates samples to exercise incremental bookkeeping. With
        // 7 updates the period is 2857, so the last in-loop call comes at 19999 samples, and only
        // the call after the loop takes in the final one.
        if ((i + 1) % (COUNT / updates) == 0)
            decimator.Update(data);
    }
    decimator.Update(data);
    // The +2 columns cover the partial last column and the shift from the phase.
    const TColumnGrid grid{0, 1.0 / msPerColumn, phase, static_cast<int>(static_cast<double>(time) / msPerColumn) + 2};

    QList<QPointF> expected;
    // The reference walks each run of consecutive samples that fall in one column and keeps that
    // run's first, min, max and last indexes.
    for (std::size_t from = 0; from < data.Size();) {
        std::size_t to = from;
        TSampleSpan span{from, from, from, from};
        while (to + 1 < data.Size() && grid.ColumnOf(data.TimeAt(to + 1)) == grid.ColumnOf(data.TimeAt(from))) {
            ++to;
            // Strict comparisons keep the earliest index of a repeated min or max, so the
            // decimator must choose the same sample.
            if (data.ValueAt(to) < data.ValueAt(span.Min))
                span.Min = to;
            if (data.ValueAt(to) > data.ValueAt(span.Max))
                span.Max = to;
        }
        span.Last = to;
        std::vector<std::size_t> kept{span.First, span.Min, span.Max, span.Last};
        // Sorting and removing duplicates puts the points in time order and lists a sample only
        // once even if it plays several roles, for example a single-sample column.
        std::sort(kept.begin(), kept.end());
        kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
        for (std::size_t index : kept)
            expected.append(QPointF(static_cast<double>(data.TimeAt(index)), data.ValueAt(index)));
        from = to + 1;
    }
    QCOMPARE(decimator.Points(data, grid), expected);
    // The spike and the error sample must both survive the reduction.
    QVERIFY(HasValue(expected, 5000.0));
    QVERIFY(HasValue(expected, -1.0));
}

void TestSampleChart::reducedDrawingIsThePictureOfEverySample_data()
{
    QTest::addColumn<bool>("depth");
    QTest::addColumn<bool>("zoomed");
    QTest::addColumn<int>("arriving"); // samples added one by one, drawn each time

    QTest::newRow("flat, the whole history") << false << false << 0;
    QTest::newRow("flat, zoomed into the middle") << false << true << 0;
    QTest::newRow("3D, the whole history") << true << false << 0;
    QTest::newRow("flat, the whole history while samples arrive") << false << false << 300;
}

void TestSampleChart::reducedDrawingIsThePictureOfEverySample()
{
    QFETCH(bool, depth);
    QFETCH(bool, zoomed);
    QFETCH(int, arriving);

    // Far more samples than pixel columns, with a spike and a failure.
    constexpr int COUNT = 50000;
    for (int i = 0; i < COUNT; ++i) {
        // Latency stays within 50 to 80, apart from one 900 spike and one -1 failure; throughput
        // stays within 5000 to 13999.
        const double latency = i == 21123 ? 900.0 : i == 30000 ? -1.0 : 50.0 + (i * 7919LL) % 31;
        AddProbe(*FChart, i * 1000LL, latency, 5000.0 + (i * 104729LL) % 9000);
    }
    // The right axis carries latency, so a 900 maximum puts the spike at the top; 29000 clears all
    // throughput values on the left axis.
    FChart->SetRightAxisMaximum(900.0);
    FChart->SetLeftAxisMaximum(29000.0);
    FChart->SetView3D(depth);
    FChart->RefreshNow();
    if (zoomed)
        FChart->ZoomAt(FChart->PlotArea().center().x(), 0.3);
    // Each drawing keeps its columns' reductions for the next one.
    for (int i = COUNT; i < COUNT + arriving; ++i) {
        AddProbe(*FChart, i * 1000LL, i % 50 == 0 ? 700.0 : 60.0, 9000.0);
        FChart->RefreshNow();
        QVERIFY(!FChart->grab().isNull());
    }
    FChart->RefreshNow();
    const QImage reduced = FChart->grab().toImage();
    const int columns = static_cast<int>(FChart->PlotArea().width());
    const qsizetype reducedPoints = FChart->DrawnPointCount();
    // Two series, at most four points per column, and two extra columns of slack.
    QVERIFY2(reducedPoints <= 2 * 4 * (columns + 2), qPrintable(QString::number(reducedPoints)));
    // Turning off the reduction and grabbing again repaints the same view from every sample.
    FChart->SetDrawEverySample(true);
    const QImage every = FChart->grab().toImage();
    // Drawing every sample must take more than twice as many points, which shows the first picture
    // really was reduced.
    QVERIFY(FChart->DrawnPointCount() > 2 * reducedPoints);
    // The two pictures must match pixel for pixel.
    QCOMPARE(reduced, every);
    if (!zoomed) {
        // The spike reaches the top of the latency scale.
        const QRectF plot = FChart->PlotArea();
        // Looks for pure red pixels one row below the plot's top edge.
        QVERIFY(CountInRow(reduced, static_cast<int>(plot.top()) + 1, int(plot.left()), int(plot.right()), qRgb(255, 0, 0)) > 0);
    }
}

void TestSampleChart::samplesAreDrawnWithoutExplicitRefresh()
{
    for (int i = 0; i < 3; ++i)
        FChart->AddPoint(TSampleChart::SERIES_THROUGHPUT, At(i * 1000), i);
    // AddPoint does not redraw right away, so the shown time has not reached the newest sample
    // yet.
    QVERIFY(FChart->ShownTime().To != START_MS + 2000); // coalesced, not yet drawn
    // QTRY_COMPARE runs the event loop until the deferred refresh shows all three samples, or it
    // times out.
    QTRY_COMPARE(FChart->ShownTime(), (TTimeRange{START_MS, START_MS + 2000}));
}

void TestSampleChart::clearEmptiesOnlyThatSeries()
{
    for (int i = 0; i < TSampleChart::SERIES_COUNT; ++i)
        FChart->AddPoint(i, At(i), 1.0);
    QCOMPARE(FChart->ClearSeries(TSampleChart::SERIES_THROUGHPUT), int(TSampleChart::CHART_OK));
    QVERIFY(FChart->SeriesData(TSampleChart::SERIES_THROUGHPUT).IsEmpty());
    QCOMPARE(FChart->SeriesData(TSampleChart::SERIES_LATENCY).Size(), std::size_t(1));
    // Clearing the latency series forgets its failures too.
    FChart->AddPoint(TSampleChart::SERIES_LATENCY, At(10), -1.0);
    FChart->RefreshNow();
    // The -1 latency sample produces exactly one failure mark once the chart is drawn.
    QCOMPARE(FChart->FailureMarks().size(), std::size_t(1));
    FChart->ClearSeries(TSampleChart::SERIES_LATENCY);
    FChart->RefreshNow();
    QVERIFY(FChart->FailureMarks().empty());
    // A cleared series starts afresh.
    FChart->AddPoint(TSampleChart::SERIES_THROUGHPUT, At(20), 2.0);
    // The new sample is the series' only one, with nothing left from before the clear.
    QCOMPARE(FChart->SeriesData(TSampleChart::SERIES_THROUGHPUT).Size(), std::size_t(1));
}

void TestSampleChart::wholeHistoryKeepsMaximaWindowsFitWhatTheyShow()
{
    // An old spike, then twenty quiet minutes with one spike in the last five.
    AddProbe(*FChart, 0, 3000.0, 2000000.0);
    for (int i = 1; i <= 1200; ++i)
        AddProbe(*FChart, i * 1000LL, i == 1100 ? 1000.0 : 100.0 + i % 10, 50000.0);
    FChart->SetRightAxisMaximum(3000.0);
    FChart->SetLeftAxisMaximum(2000000.0);
    FChart->RefreshNow();
    // The whole history shows the set axis maxima with the -1 floor, old spike included.
    QCOMPARE(FChart->RightRange(), (TValueRange{-1.0, 3000.0}));
    QCOMPARE(FChart->LeftRange(), (TValueRange{-1.0, 2000000.0}));

    FChart->SetTimeWindow(TSampleChart::WINDOW_5_MIN);
    // The window ends at the newest sample, 1200 s, and starts 300 s earlier.
    QCOMPARE(FChart->ShownTime(), (TTimeRange{START_MS + 900000, START_MS + 1200000}));
    QCOMPARE(FChart->RightRange().Min, -1.0);
    QCOMPARE(FChart->RightRange().Max, 1000.0 * 1.05); // the window's spike, not the old one
    // The throughput axis fits the window's 50000 with the same 5% headroom.
    QCOMPARE(FChart->LeftRange().Max, 50000.0 * 1.05);

    // One spike among 301 samples lies above their 99th percentile.
    FChart->SetFitToPercentile(true);
    // Without the spike the highest latency is 100 + 9 = 109, plus 5% headroom.
    QCOMPARE(FChart->RightRange().Max, 109.0 * 1.05);

    FChart->SetFitToPercentile(false);
    FChart->SetTimeWindow(TSampleChart::WINDOW_ALL);
    // Back on the whole history, the ranges return to the set maxima.
    QCOMPARE(FChart->RightRange(), (TValueRange{-1.0, 3000.0}));
}

void TestSampleChart::wheelZoomsAroundCursorDragPansDoubleClickFollows()
{
    for (int i = 0; i <= 600; ++i)
        AddProbe(*FChart, i * 1000LL, 100.0, 1000.0);
    FChart->RefreshNow();
    const QRectF plot = FChart->PlotArea();
    const QPointF cursor(plot.left() + plot.width() * 0.3, plot.center().y());
    const TTimeRange whole = FChart->ShownTime();
    // The time under the cursor, 30% of the way across.
    const double timeAtCursor = static_cast<double>(whole.From) + 0.3 * static_cast<double>(whole.Span());

    Wheel(*FChart, cursor, 2); // zoom in by two notches
    const TTimeRange zoomed = FChart->ShownTime();
    // Each notch multiplies the span by WHEEL_ZOOM; 2 ms of slack absorbs integer rounding.
    QVERIFY(std::abs(zoomed.Span() - whole.Span() * TSampleChart::WHEEL_ZOOM * TSampleChart::WHEEL_ZOOM) < 2.0);
    const double share = (timeAtCursor - static_cast<double>(zoomed.From)) / static_cast<double>(zoomed.Span());
    // The time under the cursor stays within 1% of the 30% mark.
    QVERIFY2(std::abs(share - 0.3) < 0.01, qPrintable(QString::number(share)));
    // Zooming stops the view from following the newest sample.
    QVERIFY(!FChart->IsFollowing());

    // Dragging right shows earlier times; the view then stays put while
    // samples arrive.
    const QPoint from = cursor.toPoint();
    QTest::mousePress(FChart, Qt::LeftButton, {}, from);
    QTest::mouseMove(FChart, from + QPoint(100, 0));
    QTest::mouseRelease(FChart, Qt::LeftButton, {}, from + QPoint(100, 0));
    const TTimeRange panned = FChart->ShownTime();
    // Dragging moves the view without changing its span.
    QCOMPARE(panned.Span(), zoomed.Span());
    QVERIFY(panned.From < zoomed.From);
    AddProbe(*FChart, 601000, 100.0, 1000.0);
    FChart->RefreshNow();
    // A view that is not following stays put when a sample arrives at 601 s.
    QCOMPARE(FChart->ShownTime(), panned);

    QTest::mouseDClick(FChart, Qt::LeftButton, {}, from);
    QVERIFY(FChart->IsFollowing());
    QCOMPARE(FChart->ShownTime().From, START_MS);
    // Double-click resumes following the whole history, from the first sample to at least the
    // newest.
    QVERIFY(FChart->ShownTime().To >= START_MS + 601000);

    FChart->SetTimeWindow(TSampleChart::WINDOW_5_MIN);
    // Pans by 200 pixels, which stops following.
    FChart->PanBy(200.0);
    QVERIFY(!FChart->IsFollowing());
    FChart->setFocus();
    QTest::keyClick(FChart, Qt::Key_Home);
    QVERIFY(FChart->IsFollowing());
    // Home returns to the five-minute window ending at the newest sample, 601 s.
    QCOMPARE(FChart->ShownTime(), (TTimeRange{START_MS + 301000, START_MS + 601000}));
}

void TestSampleChart::failureMarksAndHoverPickTheRightProbe()
{
    for (int i = 0; i <= 100; ++i) {
        const bool failed = i == 30 || i == 70;
        // A failed probe stores -1 in both series.
        AddProbe(*FChart, i * 1000LL, failed ? -1.0 : 100.0 + i, failed ? -1.0 : 1000.0 * i);
        if (i == 70)
            FChart->NoteLatestOutcome(QStringLiteral("HTTP 503"));
    }
    FChart->RefreshNow();
    QCOMPARE(FChart->FailureMarks(), (std::vector<qint64>{START_MS + 30000, START_MS + 70000}));
    // The mark is red, on the time axis.
    const QImage picture = FChart->grab().toImage();
    // The pixel 3 px above the plot's bottom edge, at the x of the 30 s failure.
    const QPoint mark(static_cast<int>(std::round(FChart->XOf(START_MS + 30000))), static_cast<int>(FChart->PlotArea().bottom()) - 3);
    QCOMPARE(picture.pixel(mark), qRgb(255, 0, 0));

    const int y = static_cast<int>(FChart->PlotArea().center().y());
    MoveMouse(*FChart, QPoint(static_cast<int>(std::round(FChart->XOf(START_MS + 30000))), y));
    QVERIFY(FChart->Hovered().Found);
    QCOMPARE(FChart->Hovered().Time, START_MS + 30000);
    QCOMPARE(FChart->Hovered().Latency, -1.0);
    // A failed probe with no noted outcome reports "failed".
    QCOMPARE(FChart->Hovered().Outcome, QStringLiteral("failed"));

    MoveMouse(*FChart, QPoint(static_cast<int>(std::round(FChart->XOf(START_MS + 70000))), y));
    QCOMPARE(FChart->Hovered().Outcome, QStringLiteral("HTTP 503"));

    // Between two probes, the nearer one; its throughput comes with it.
    MoveMouse(*FChart, QPoint(static_cast<int>(std::round(FChart->XOf(START_MS + 50300))), y));
    // 50300 is 300 ms from 50000 and 700 ms from 51000, so the 50 s probe is picked.
    QCOMPARE(FChart->Hovered().Time, START_MS + 50000);
    // Latency is 100 + 50; throughput is 1000 * 50.
    QCOMPARE(FChart->Hovered().Latency, 150.0);
    QCOMPARE(FChart->Hovered().Throughput, 50000.0);
    QCOMPARE(FChart->Hovered().Outcome, QStringLiteral("ok"));
    QVERIFY(!FChart->grab().isNull()); // paints the crosshair and the box

    // x = 2 lies left of the plot, so nothing is picked.
    MoveMouse(*FChart, QPoint(2, y)); // beside the plot
    QVERIFY(!FChart->Hovered().Found);
}

void TestSampleChart::depthStaysInsideThePlot()
{
    for (int i = 0; i < 200; ++i)
        AddProbe(*FChart, i * 1000LL, i == 100 ? 100.0 : 10.0, 100.0);
    FChart->RefreshNow();
    const QRectF flat = FChart->PlotArea();
    FChart->SetView3D(true);
    QVERIFY(FChart->IsView3D());
    const QRectF front = FChart->PlotArea();
    // Every ribbon is set back at most four slots, up and to the right.
    const double depth = 4 * 7.0;
    // Four slots of 7 px give 28 px; the front plot shifted by that much up and to the right must
    // still fit inside the flat plot.
    QVERIFY(flat.contains(front.translated(depth, -depth)));
    const QImage picture = FChart->grab().toImage();
    // No red or green pixel may appear in any row above the flat plot's top edge.
    for (int y = 0; y < static_cast<int>(flat.top()); ++y) {
        QCOMPARE(CountInRow(picture, y, 0, picture.width() - 1, qRgb(255, 0, 0)), 0);
        QCOMPARE(CountInRow(picture, y, 0, picture.width() - 1, qRgb(0, 128, 0)), 0);
    }
    FChart->SetView3D(false);
    // Leaving 3D gives back exactly the flat plot area.
    QCOMPARE(FChart->PlotArea(), flat);
}

void TestSampleChart::slowThresholdLineFollowsLatencyAxis()
{
    AddProbe(*FChart, 0, 10.0, 10.0);
    AddProbe(*FChart, 60000, 20.0, 10.0);
    const QRgb orange = qRgb(255, 140, 0);
    const auto orangeAt = [this, orange](double latency) {
        const QImage picture = FChart->grab().toImage();
        const QRectF plot = FChart->PlotArea();
        const double span = FChart->RightRange().Max - FChart->RightRange().Min;
        // Maps a latency linearly onto a pixel row, with RightRange's Min at the plot's bottom and
        // Max at its top.
        const int y = static_cast<int>(std::round(plot.bottom() - (latency - FChart->RightRange().Min) * plot.height() / span));
        return CountInRow(picture, y, int(plot.left()), int(plot.right()), orange);
    };
    QCOMPARE(FChart->SetSlowThreshold(50), int(TSampleChart::CHART_OK));
    QCOMPARE(FChart->SlowThreshold(), 50);
    // More than a third of the plot's width in orange means the dashed threshold line is drawn.
    QVERIFY(orangeAt(50) > FChart->PlotArea().width() / 3); // dashed
    FChart->SetRightAxisMaximum(40.0);
    FChart->RefreshNow();
    // A threshold of 50 lies above a 40 maximum, so the top row, where 40 sits, has no orange.
    QCOMPARE(orangeAt(40), 0); // above the scale: not drawn
    FChart->SetSlowThreshold(0);
    FChart->SetRightAxisMaximum(100.0);
    FChart->RefreshNow();
    // A threshold of 0 draws no line, even with the scale back at 100.
    QCOMPARE(orangeAt(50), 0);
}

QTEST_MAIN(TestSampleChart)
#include "tst_samplechart.moc"
