// The slow-probe alert: which outcomes make a change worth telling.

#include "probealert.h"

#include <QTest>

namespace {

using Change = TProbeAlert::Change;

// A probe: its latency, or -1 for a failure.
constexpr int FAIL = -1;

} // namespace

// Registers the list of changes as a metatype, which QTest needs to hold it in a data column and
// compare it with QCOMPARE.
Q_DECLARE_METATYPE(QList<Change>)

class ProbeAlertTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void changesAreToldOnce_data();
    void changesAreToldOnce();
};

void ProbeAlertTest::changesAreToldOnce_data()
{
    QTest::addColumn<int>("threshold");
    QTest::addColumn<QList<int>>("probes");
    QTest::addColumn<QList<Change>>("changes");
    const Change none = Change::None;

    // A latency equal to the threshold counts as good: 200 after 400 gives Recovered. The 400
    // after 300 is already slow, so it tells nothing.
    QTest::newRow("good, slow, good: each change once")
        << 200 << QList<int>{50, 300, 400, 200, 50} << QList<Change>{none, Change::TurnedSlow, none, Change::Recovered, none};
    // The third failure in a row tells StartedFailing, and the fourth adds nothing.
    QTest::newRow("good, three failures, good")
        << 200 << QList<int>{50, FAIL, FAIL, FAIL, FAIL, 50}
        << QList<Change>{none, none, none, Change::StartedFailing, none, Change::Recovered};
    // The success in the middle starts the failure count again, so neither pair reaches three.
    QTest::newRow("two failures in a row are not yet failing")
        << 200 << QList<int>{FAIL, FAIL, 50, FAIL, FAIL} << QList<Change>{none, none, none, none, none};
    // From failing, a slow answer is told as TurnedSlow rather than Recovered. Only the good
    // answer after it recovers.
    QTest::newRow("failing, then slow answers")
        << 200 << QList<int>{FAIL, FAIL, FAIL, 900, 50}
        << QList<Change>{none, none, Change::StartedFailing, Change::TurnedSlow, Change::Recovered};
    QTest::newRow("slow, then failing, then good")
        << 200 << QList<int>{900, FAIL, FAIL, FAIL, 50}
        << QList<Change>{Change::TurnedSlow, none, none, Change::StartedFailing, Change::Recovered};
    // With threshold 0 no latency is slow, so 99999 is good: it tells nothing at first and
    // Recovered after the failures.
    QTest::newRow("threshold 0: never slow, failures still count")
        << 0 << QList<int>{99999, 50, FAIL, FAIL, FAIL, 99999}
        << QList<Change>{none, none, none, none, Change::StartedFailing, Change::Recovered};
}

void ProbeAlertTest::changesAreToldOnce()
{
    QFETCH(int, threshold);
    QFETCH(QList<int>, probes);
    QFETCH(QList<Change>, changes);
    TProbeAlert alert;
    alert.SetSlowThreshold(threshold);
    QList<Change> told;
    for (int latency : probes)
        told.append(latency == FAIL ? alert.ProbeFailed() : alert.ProbeSucceeded(latency));
    QCOMPARE(told, changes);

    // Whatever state the row ended in, Reset must bring it back to Normal.
    alert.Reset();
    QCOMPARE(alert.Current(), TProbeAlert::State::Normal);
}

QTEST_GUILESS_MAIN(ProbeAlertTest)
#include "tst_probealert.moc"
