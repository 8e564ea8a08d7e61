#include "timeview.h"

#include <QTest>

namespace {

constexpr qint64 MINUTE = 60 * 1000;
constexpr qint64 HOUR = 60 * MINUTE;
// A day of samples.
constexpr qint64 FIRST = 1700000000000;
constexpr qint64 LAST = FIRST + 24 * HOUR;

// Where anchor sits along the range, 0 at the left edge, 1 at the right.
double Share(const TTimeRange &range, qint64 anchor)
{
    return static_cast<double>(anchor - range.From) / static_cast<double>(range.Span());
}

} // namespace

class TestTimeView final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowsFollowTheNewestSample_data();
    void windowsFollowTheNewestSample();
    void zoomKeepsTheAnchorInPlace();
    void viewInThePastHoldsWhileSamplesArrive();
    void panningToTheNewestFollowsAgain();
    void zoomingOutFullyReturnsToTheWholeHistory();
    void zoomStopsAtTheNarrowestSpan();
};

void TestTimeView::windowsFollowTheNewestSample_data()
{
    QTest::addColumn<qint64>("window");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");

    // The whole history's span grows in steps of 2^19 ms, the first power of
    // two above a 256th of a day.
    QTest::newRow("all: the whole history, rounded up") << TTimeView::ALL << FIRST << FIRST + 165 * 524288;
    QTest::newRow("5 min up to the newest") << 5 * MINUTE << LAST - 5 * MINUTE << LAST;
    QTest::newRow("a window wider than the history still ends at the newest") << 48 * HOUR << LAST - 48 * HOUR << LAST;
}

void TestTimeView::windowsFollowTheNewestSample()
{
    QFETCH(qint64, window);
    QFETCH(qint64, from);
    QFETCH(qint64, to);

    TTimeView view;
    view.SetWindow(window);
    QVERIFY(view.IsFollowing());
    QCOMPARE(view.Range(FIRST, LAST), (TTimeRange{from, to}));
    QCOMPARE(view.ShowsAll(), window == TTimeView::ALL);
    // A new sample moves a following view along: the whole history then
    // ends at it or within its next step.
    const TTimeRange later = view.Range(FIRST, LAST + 1000);
    QVERIFY(later.To >= LAST + 1000);
    QVERIFY(later.To - (LAST + 1000) < later.Span() / TTimeView::ALL_STEPS);
}

void TestTimeView::zoomKeepsTheAnchorInPlace()
{
    TTimeView view;
    const TTimeRange whole = view.Range(FIRST, LAST);
    const qint64 anchor = whole.From + whole.Span() / 4;
    view.Zoom(anchor, 0.5, FIRST, LAST);
    const TTimeRange zoomed = view.Range(FIRST, LAST);
    QCOMPARE(zoomed.Span(), whole.Span() / 2);
    QCOMPARE(Share(zoomed, anchor), 0.25);
    QVERIFY(!view.IsFollowing());
    QVERIFY(!view.ShowsAll());

    // Zooming in at the right edge keeps following the newest sample.
    TTimeView live;
    live.SetWindow(HOUR);
    live.Zoom(LAST, 0.5, FIRST, LAST);
    QVERIFY(live.IsFollowing());
    QCOMPARE(live.Range(FIRST, LAST), (TTimeRange{LAST - 30 * MINUTE, LAST}));
}

void TestTimeView::viewInThePastHoldsWhileSamplesArrive()
{
    TTimeView view;
    view.SetWindow(HOUR);
    view.Pan(-3 * HOUR, FIRST, LAST);
    const TTimeRange held = view.Range(FIRST, LAST);
    QCOMPARE(held, (TTimeRange{LAST - 4 * HOUR, LAST - 3 * HOUR}));
    QVERIFY(!view.IsFollowing());
    QCOMPARE(view.Range(FIRST, LAST + 10 * MINUTE), held);

    // Home: back to the chosen window at the newest sample.
    view.Zoom(LAST - 3 * HOUR, 0.1, FIRST, LAST);
    view.FollowNewest();
    QVERIFY(view.IsFollowing());
    QCOMPARE(view.Range(FIRST, LAST + 10 * MINUTE), (TTimeRange{LAST + 10 * MINUTE - HOUR, LAST + 10 * MINUTE}));
}

void TestTimeView::panningToTheNewestFollowsAgain()
{
    TTimeView view;
    view.SetWindow(5 * MINUTE);
    view.Pan(-HOUR, FIRST, LAST);
    QVERIFY(!view.IsFollowing());
    view.Pan(2 * HOUR, FIRST, LAST); // past the newest sample
    QVERIFY(view.IsFollowing());
    QCOMPARE(view.Range(FIRST, LAST), (TTimeRange{LAST - 5 * MINUTE, LAST}));
    // Never further back than the oldest sample at the right edge.
    view.Pan(-48 * HOUR, FIRST, LAST);
    QCOMPARE(view.Range(FIRST, LAST).To, FIRST);
}

void TestTimeView::zoomingOutFullyReturnsToTheWholeHistory()
{
    TTimeView view;
    view.Zoom(FIRST + HOUR, 0.1, FIRST, LAST);
    QVERIFY(!view.ShowsAll());
    view.Zoom(FIRST + HOUR, 100.0, FIRST, LAST);
    QVERIFY(view.ShowsAll());
    QCOMPARE(view.Range(FIRST, LAST), TTimeView().Range(FIRST, LAST));
    // Dragging the whole history to the newest again is the whole history.
    view.Pan(-HOUR, FIRST, LAST);
    QVERIFY(!view.ShowsAll());
    view.Pan(HOUR, FIRST, LAST);
    QVERIFY(view.ShowsAll());
}

void TestTimeView::zoomStopsAtTheNarrowestSpan()
{
    TTimeView view;
    view.Zoom(FIRST + HOUR, 1e-9, FIRST, LAST);
    QCOMPARE(view.Range(FIRST, LAST).Span(), TTimeView::MIN_SPAN_MS);
    // A lone sample is shown with a margin either side.
    TTimeView lone;
    QCOMPARE(lone.Range(FIRST, FIRST), (TTimeRange{FIRST - TTimeView::LONE_SAMPLE_MARGIN_MS, FIRST + TTimeView::LONE_SAMPLE_MARGIN_MS}));
}

QTEST_MAIN(TestTimeView)
#include "tst_timeview.moc"
