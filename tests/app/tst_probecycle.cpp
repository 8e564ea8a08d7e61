// The probe cycle against a scripted loopback server: the spacing of probe
// starts, Run and Stop at every stage, refused URLs, failures, Clear.

#include "appfixture.h"
#include "axisunits.h"
#include "samplechart.h"
#include "scriptedserver.h"
#include "spreadpanel.h"
#include "unit1.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// A probe that ends before the tick leaves this as its last line, so counting it counts the probes
// that finished early and then waited.
const QString WAITING_LINE = QStringLiteral("Waiting for 1 second delay...");
// Escaped because CountLines treats every pattern as a regular expression, and the dots must match
// only literal dots.
const QString WAITING_PATTERN = QRegularExpression::escape(WAITING_LINE);
// One line per answered probe; the trailing .* leaves the time format open.
const QString RESULT_PATTERN = QStringLiteral("\\d+ bytes received, time = .*");
const QString STOPPED_LINE = QStringLiteral("Stopped by user request.");
const QString OPENING_LINE = QStringLiteral("Opening connection to 127.0.0.1");
// A delay "second" that never passes within a test.
constexpr int NEVER_MS = 600000;

// Builds the script for the server: read the request, wait pauseMs if it is above zero, send
// statusLine with a short body, then close.
TServerScript Answer(const std::string &statusLine, int pauseMs = 0)
{
    TServerScript script;
    script.ReadRequest();
    if (pauseMs > 0)
        script.Pause(pauseMs);
    script.Send(TServerScript::Response(statusLine, "hello, prober")).Close();
    return script;
}

// Lines that match pattern in full.
int CountLines(const TForm1 &form, const QString &pattern)
{
    // Anchored, so a line counts only when the whole line matches, not when it merely contains the
    // pattern.
    const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
    int count = 0;
    for (const QString &line : StatusLines(form))
        count += expression.match(line).hasMatch() ? 1 : 0;
    return count;
}

size_t RawSamples(const TForm1 &form)
{
    // The latency series starts with one seed point, so it holds 1 after Clear and 2 after one
    // probe.
    return form.ChartLatency->SeriesData(TSampleChart::SERIES_LATENCY).Size();
}

} // namespace

class ProbeCycleTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(Fixture.UseTemporaryConfigRoot()); }
    // Runs before each test function and each data row; the tests then expect Fixture.Boxes to be
    // empty.
    void init() { QVERIFY(Fixture.Reset()); }

    void probeEndingBeforeTheTickWaitsForIt();
    void probeRunningAtTheTickIsFollowedAtOnce();
    void runWhileWaitingStartsAtOnceAndRunWhileFetchingIsRefused();
    void badUrlEndsTheCycle();
    void failuresAreCountedChartedAndTheCycleGoesOn_data();
    void failuresAreCountedChartedAndTheCycleGoesOn();
    void clearDuringAProbe();
    void spreadPanelShowsMeasuredProbesUntilClear();

private:
    // A window set to probe url every delay "seconds" of unitMs each.
    std::unique_ptr<TForm1> Start(const std::string &url, int unitMs);

    TAppFixture Fixture;
};

// A delay of one unit makes DelayTimer's interval equal unitMs (1000 in the first test). The Run
// click starts the first probe at once.
std::unique_ptr<TForm1> ProbeCycleTest::Start(const std::string &url, int unitMs)
{
    auto form = Fixture.MakeForm(unitMs);
    form->EditUrl->setText(QString::fromStdString(url));
    form->UpDownDelay->setValue(1);
    form->CmRun->click();
    return form;
}

void ProbeCycleTest::probeEndingBeforeTheTickWaitsForIt()
{
    TScriptedServer server(Answer("HTTP/1.0 200 OK"));
    QVERIFY(server.Start());
    // A probe takes a small part of a second, so it ends well before the tick.
    // White space around the URL in the field is not part of it.
    const auto form = Start(" " + server.Url() + " \t", 1000);
    QVERIFY(form->Running);
    QVERIFY(form->DelayTimer->isActive());
    QCOMPARE(form->DelayTimer->interval(), 1000);

    // Waits for the probe to finish. Running drops, but the timer keeps counting toward the next
    // tick.
    QTRY_COMPARE(StatusLines(*form).last(), WAITING_LINE);
    QVERIFY(!form->Running);
    QVERIFY(form->DelayTimer->isActive());
    QCOMPARE(server.Connections(), 1);
    // The probe is an HTTP/1.0 GET of / with only a Host header.
    QCOMPARE(server.LastRequest(), "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    // The measured probe is charted and shown.
    QCOMPARE(RawSamples(*form), size_t(2));
    QCOMPARE(form->LatencyStats.Count, 1);
    QCOMPARE(form->LabelMaxLatency->text(), QLocale().toString(form->Latency) + QStringLiteral(" ms"));
    QCOMPARE(form->LabelAverageThroughput->text(), AxisUnits::FormatRate(form->Throughput));

    // The tick starts the next probe.
    QTRY_COMPARE(server.Connections(), 2);
    // Two waiting lines mean the second probe also ended before its tick.
    QTRY_COMPARE(CountLines(*form, WAITING_PATTERN), 2);

    // Stop while waiting ends the cycle; a second Stop finds nothing to stop.
    form->CmStop->click();
    QCOMPARE(StatusLines(*form).last(), STOPPED_LINE);
    QVERIFY(!form->DelayTimer->isActive());
    QVERIFY(Fixture.Boxes.isEmpty());
    form->CmStop->click();
    // The refused Stop raises an error box and leaves the status list unchanged.
    QCOMPARE(Fixture.Boxes.size(), 1);
    QCOMPARE(Fixture.Boxes.first().Text, QStringLiteral("Statistics are NOT running! Press <run> to run."));
    QCOMPARE(Fixture.Boxes.first().Title, QStringLiteral("Error"));
    QCOMPARE(StatusLines(*form).last(), STOPPED_LINE);
}

void ProbeCycleTest::probeRunningAtTheTickIsFollowedAtOnce()
{
    // The tick comes 50 ms after the start; the answer takes far longer.
    TScriptedServer server(Answer("HTTP/1.0 200 OK", 400));
    QVERIFY(server.Start());
    const auto form = Start(server.Url(), 50);
    // Each answer takes 400 ms, so two results need a longer timeout than the default.
    QTRY_VERIFY_WITH_TIMEOUT(CountLines(*form, RESULT_PATTERN) >= 2, 10000);
    form->CmStop->click();

    const QStringList lines = StatusLines(*form);
    // Each probe outlasts the 50 ms tick, so the waiting line never appears.
    QCOMPARE(CountLines(*form, WAITING_PATTERN), 0);
    const qsizetype firstResult = lines.indexOf(QRegularExpression(RESULT_PATTERN));
    QVERIFY(firstResult > 0);
    // After a result comes its phases line, then the next probe opens at once, with no waiting
    // line between them.
    QVERIFY(lines.at(firstResult + 1).startsWith(QStringLiteral("-- phases (ms): ")));
    QCOMPARE(lines.at(firstResult + 2), OPENING_LINE);
}

void ProbeCycleTest::runWhileWaitingStartsAtOnceAndRunWhileFetchingIsRefused()
{
    TScriptedServer server(Answer("HTTP/1.0 200 OK"));
    QVERIFY(server.Start());
    // NEVER_MS keeps the tick away, so only the Run click can start a second probe.
    const auto form = Start(server.Url(), NEVER_MS);
    QTRY_COMPARE(StatusLines(*form).last(), WAITING_LINE);

    form->CmRun->click();
    QVERIFY(form->Running);
    // The timer restarts from this probe rather than keeping its old tick.
    QVERIFY(form->DelayTimer->isActive()); // the spacing starts again from this probe
    QVERIFY(Fixture.Boxes.isEmpty());
    // This Run lands while the second probe is running, so it is refused.
    form->CmRun->click();
    QCOMPARE(Fixture.Boxes.size(), 1);
    QCOMPARE(Fixture.Boxes.first().Text, QStringLiteral("Statistics are already running! Press <stop> to quit."));
    QCOMPARE(Fixture.Boxes.first().Title, QStringLiteral("Error"));

    QTRY_COMPARE(CountLines(*form, WAITING_PATTERN), 2);
    // The refused Run made no connection, so there are exactly two.
    QCOMPARE(server.Connections(), 2);
}

void ProbeCycleTest::badUrlEndsTheCycle()
{
    const auto form = Start("www.example.org", NEVER_MS);
    // The first two status lines are not checked. After them comes the error text, and the cycle
    // halts without probing.
    QCOMPARE(StatusLines(*form).mid(2), QStringList({"Bad URL format: Please correct URL and try again",
                                                     "-- the URL must begin with http:// or https:// --",
                                                     QStringLiteral("Example: ") + QString::fromLatin1(DEFAULT_URL),
                                                     "Transfer halted due to error"}));
    QVERIFY(!form->Running);
    QVERIFY(!form->DelayTimer->isActive());
    form->CmStop->click();
    QCOMPARE(Fixture.Boxes.size(), 1);
    QCOMPARE(Fixture.Boxes.first().Text, QStringLiteral("Statistics are NOT running! Press <run> to run."));
}

void ProbeCycleTest::failuresAreCountedChartedAndTheCycleGoesOn_data()
{
    // true probes a port nobody listens on, so the connection is refused; false gets the server's
    // 404 answer.
    QTest::addColumn<bool>("refused");
    QTest::newRow("connection refused") << true;
    QTest::newRow("answer 404") << false;
}

void ProbeCycleTest::failuresAreCountedChartedAndTheCycleGoesOn()
{
    QFETCH(bool, refused);
    TScriptedServer server(Answer("HTTP/1.0 404 Not Found"));
    QVERIFY(server.Start());
    const std::string url = refused ? "http://127.0.0.1:" + std::to_string(TScriptedServer::UnusedPort()) + "/"
                                    : server.Url();
    const auto form = Start(url, NEVER_MS);
    // A refused connection still reports its connect event after the waiting line.
    QTRY_COMPARE(CountLines(*form, WAITING_PATTERN), 1);

    // Each failure kind has its own counter label, and the label of the kind that did not happen
    // stays empty.
    QCOMPARE(form->LabelErrorConnect->text(), refused ? QStringLiteral("1") : QString());
    QCOMPARE(form->LabelErrorHttp->text(), refused ? QString() : QStringLiteral("1"));
    for (int series : {TSampleChart::SERIES_LATENCY, TSampleChart::SERIES_THROUGHPUT}) {
        const TSampleSeries &data = form->ChartLatency->SeriesData(series);
        QCOMPARE(data.Size(), size_t(2));
        // The failed probe is charted on both series as -1 after the seed point.
        QCOMPARE(data.ValueAt(1), -1.0);
    }
    // A failed probe enters neither the latency statistics nor the spread.
    QCOMPARE(form->LatencyStats.Count, 0);
    QCOMPARE(form->LabelMaxLatency->text(), QStringLiteral("0 ms"));
    QCOMPARE(form->LatencySpread.Count() + form->ThroughputSpread.Count(), 0);
    // Despite the failure, the timer still runs toward the next probe.
    QVERIFY(form->DelayTimer->isActive());
}

void ProbeCycleTest::clearDuringAProbe()
{
    // The 500 ms pause keeps the probe running while Clear is pressed.
    TScriptedServer server(Answer("HTTP/1.0 200 OK", 500));
    QVERIFY(server.Start());
    const auto form = Start(server.Url(), NEVER_MS);
    form->AddChartSample(300, 300); // something to clear
    QTRY_COMPARE(server.Connections(), 1);
    QVERIFY(form->Running);

    form->CmClear->click();
    // Clear leaves the probe running but cuts the chart back to its seed point and resets the
    // maximum label.
    QVERIFY(form->Running);
    QCOMPARE(RawSamples(*form), size_t(1));
    QCOMPARE(form->LabelMaxLatency->text(), QStringLiteral("0 ms"));

    // The running probe's result is the first sample after the seed.
    QTRY_COMPARE(StatusLines(*form).last(), WAITING_LINE);
    QCOMPARE(RawSamples(*form), size_t(2));
    // SampleCount agrees with the series size, seed point included.
    QCOMPARE(form->SampleCount, 2);
    QCOMPARE(form->LatencyStats.Count, 1);
    QCOMPARE(form->LabelMaxLatency->text(), QLocale().toString(form->Latency) + QStringLiteral(" ms"));
    // The latency covers the server's 500 ms pause, so it was measured across the Clear.
    QVERIFY(form->Latency >= 500);
}

void ProbeCycleTest::spreadPanelShowsMeasuredProbesUntilClear()
{
    // The 100 ms pause puts a floor under the latency that the p50 check relies on.
    TScriptedServer server(Answer("HTTP/1.0 200 OK", 100));
    QVERIFY(server.Start());
    const auto form = Start(server.Url(), NEVER_MS);
    const auto figure = [&form](const char *name) { return form->findChild<QLabel *>(name)->text(); };
    const char *const figures[] = {"LabelLatencyP50", "LabelLatencyP90", "LabelLatencyP99", "LabelLatencyJitter",
                                   "LabelThroughputP50", "LabelThroughputP90", "LabelThroughputP99",
                                   "LabelThroughputJitter"};

    // Beside the other controls, never over one.
    form->layout()->activate();
    const QRect panel = form->PanelSpread->geometry();
    QVERIFY(panel.left() >= form->Panel2->geometry().right());
    for (QWidget *child : form->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child != form->PanelSpread && child->isVisibleTo(form.get()))
            QVERIFY2(!child->geometry().intersects(panel), qPrintable(child->objectName()));
    }

    QTRY_COMPARE(CountLines(*form, WAITING_PATTERN), 1);
    // One probe: its own latency to the microsecond, its throughput, no jitter yet.
    const QString p50Text = figure("LabelLatencyP50");
    QVERIFY2(p50Text.endsWith(QStringLiteral(" ms")), qPrintable(p50Text));
    // chopped(3) drops the " ms" suffix before the number is read.
    const double p50 = p50Text.chopped(3).toDouble();
    QVERIFY2(p50 >= 100.0 && std::abs(p50 - form->Latency) < 1.0, qPrintable(p50Text));
    // With one sample every percentile is that sample, so P99 equals P50.
    QCOMPARE(figure("LabelLatencyP99"), p50Text);
    QCOMPARE(figure("LabelThroughputP90"), AxisUnits::FormatRate(form->Throughput));
    QCOMPARE(figure("LabelLatencyJitter"), QStringLiteral("-"));

    form->CmClear->click();
    for (const char *name : figures)
        QCOMPARE(figure(name), QStringLiteral("-"));
}

// QTEST_MAIN rather than the GUI-less variant, because the tests build real widgets.
QTEST_MAIN(ProbeCycleTest)
#include "tst_probecycle.moc"
