// Where a probe's time goes: a scripted server holds one stage back, and the
// engine's phase record must put that time into the matching span.
#include "asyncsocket.h"
#include "hostaddress.h"
#include "recordingengine.h"
#include "scriptedserver.h"
#include "tick.h"
#include "tlsserver.h"

#include <QTest>

#include <arpa/inet.h>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using M = TProbePhases;

// Long beside every other span on loopback, sanitizers included.
constexpr int HELD_MS = 300;
// Upper bound for qWaitFor in Run. A probe that has not ended by then makes Run return false, so
// the test fails instead of hanging.
constexpr int PROBE_WAIT_MS = 30000;

// Content-Length 5 matches the five bytes of BODY. The split scripts below cut HEAD + BODY at
// different points, so the reply the engine reads stays the same.
const std::string HEAD = "HTTP/1.0 200 OK\r\nServer: test\r\nContent-Length: 5\r\n\r\n";
const std::string BODY = "hello";

// "slow.test" takes HELD_MS to look up, "nowhere.test" does not exist, every
// other name is this machine.
int ScriptedLookup(const char *name, sockaddr_storage *addresses, int)
{
    // Returns how many addresses it wrote into the array, and 0 means the name did not resolve.
    const std::string host(name);
    // A failed lookup ends the probe as a connect failure with only the first moment present, as
    // the failure table expects for "+........".
    if (host == "nowhere.test")
        return 0;
    // The sleep blocks inside the lookup call itself, so the held time lands in the LOOKUP span.
    if (host == "slow.test")
        std::this_thread::sleep_for(std::chrono::milliseconds(HELD_MS));
    // Any other name, "named.test" included, resolves to loopback. It returns 1 only if the
    // literal was parsed into the first slot.
    return AddressLiteral("127.0.0.1", &addresses[0]) ? 1 : 0;
}

// Chooses between a plain and a TLS server. The handshake delay is read only for TLS, and the
// default is plain with no delay.
struct TServerSetup
{
    bool Tls = false;
    int HandshakeDelayMs = 0;
};

// The TLS branch builds a TTlsServer with a fresh test certificate and the handshake delay.
// Callers only see the TScriptedServer base.
std::unique_ptr<TScriptedServer> MakeServer(TServerScript script, TServerSetup setup)
{
    if (!setup.Tls)
        return std::make_unique<TScriptedServer>(std::move(script));
    TTlsServer::Options options;
    options.HandshakeDelayMs = setup.HandshakeDelayMs;
    return std::make_unique<TTlsServer>(std::move(script), TTestCertificate::Make({}), options);
}

// An engine wired to its own window that runs one probe to its end.
struct TProbe
{
    // Socket events go to the engine's window as WM_SOCKET_EVENT. This wiring must exist before
    // StartProbe, or the probe never hears from its socket.
    TProbe() { Engine.Socket->AttachWindow(Engine.Handle(), WM_SOCKET_EVENT); }

    // Returns false when StartProbe refuses the URL (non-zero) or no end arrives in time. qWaitFor
    // keeps the event loop running so the window's socket messages are handled meanwhile.
    bool Run(const std::string &url)
    {
        if (Engine.StartProbe(url.c_str()) != 0)
            return false;
        return QTest::qWaitFor([this] { return Ends() > 0; }, PROBE_WAIT_MS);
    }
    // A success and both kinds of failure each count as an end. Callers then check which counter
    // moved.
    int Ends() const { return Engine.Done + Engine.ConnectFailed + Engine.HttpFailed; }

    TRecordingEngine Engine;
};

std::string Url(const TScriptedServer &server, bool tls, const std::string &host = "127.0.0.1")
{
    return std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(server.Port()) + "/";
}

// Steady-clock nanoseconds since its own epoch, used as the base of the shifted clock in the wrap
// test.
int64_t SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One character per moment: '+' present, '.' absent.
QString MomentsPresent(const TProbePhases &phases)
{
    QString present;
    for (int moment = 0; moment < M::MOMENT_COUNT; ++moment)
        present += phases.Has(static_cast<M::Moment>(moment)) ? '+' : '.';
    return present;
}

} // namespace

// Needed so QTest columns and QFETCH can carry these two types.
Q_DECLARE_METATYPE(TServerScript)
Q_DECLARE_METATYPE(TServerSetup)

class TestPhases : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every test in the class resolves names through ScriptedLookup. cleanupTestCase puts back the
    // default by passing nullptr.
    void initTestCase() { TVornSocket::SetNameLookup(ScriptedLookup); }
    void cleanupTestCase() { TVornSocket::SetNameLookup(nullptr); }
    void heldStageGrowsItsPhase_data();
    void heldStageGrowsItsPhase();
    void failureCarriesThePhasesItReached_data();
    void failureCarriesThePhasesItReached();
    void stampsComeFromTheReplaceableClock();
};

void TestPhases::heldStageGrowsItsPhase_data()
{
    QTest::addColumn<TServerScript>("script");
    QTest::addColumn<TServerSetup>("setup");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("grows");

    // normal sends the whole reply at once. thinking pauses after reading the request, before any
    // reply byte. slowHeaders pauses in the middle of the header block. slowBody sends two body
    // bytes, pauses, then the other three.
    const auto normal = TServerScript().ReadRequest().Send(HEAD + BODY);
    const auto thinking = TServerScript().ReadRequest().Pause(HELD_MS).Send(HEAD + BODY);
    const auto slowHeaders = TServerScript()
                                 .ReadRequest()
                                 .Send("HTTP/1.0 200 OK\r\nServer: test\r\n")
                                 .Pause(HELD_MS)
                                 .Send("Content-Length: 5\r\n\r\n" + BODY);
    const auto slowBody = TServerScript().ReadRequest().Send(HEAD + "he").Pause(HELD_MS).Send("llo");
    // Each of the four stalls is run over http and https, giving eight rows. The handshake row
    // below makes nine.
    for (const bool tls : {false, true}) {
        const char *scheme = tls ? "https" : "http";
        const TServerSetup setup{tls, 0};
        QTest::addRow("%s: slow name lookup", scheme) << normal << setup << "slow.test" << int(M::LOOKUP);
        QTest::addRow("%s: server thinks before answering", scheme) << thinking << setup << "127.0.0.1" << int(M::WAIT_FIRST_BYTE);
        QTest::addRow("%s: headers held back", scheme) << slowHeaders << setup << "127.0.0.1" << int(M::HEADERS);
        QTest::addRow("%s: body held back", scheme) << slowBody << setup << "127.0.0.1" << int(M::BODY);
    }
    // Only the TLS server applies HandshakeDelayMs, so the held time falls in the TLS span.
    QTest::newRow("https: slow handshake") << normal << TServerSetup{true, HELD_MS} << "127.0.0.1" << int(M::TLS);
}

void TestPhases::heldStageGrowsItsPhase()
{
    QFETCH(TServerScript, script);
    QFETCH(TServerSetup, setup);
    QFETCH(QString, host);
    QFETCH(int, grows);
    auto server = MakeServer(script, setup);
    QVERIFY(server->Start());
    TProbe probe;
    QVERIFY(probe.Run(Url(*server, setup.Tls, host.toStdString())));
    QCOMPARE(probe.Engine.Done, 1);
    const TProbePhases &phases = probe.Engine.Phases;

    // Every moment of the road, the lookup only for a name and the handshake only for https.
    const QString lookup = host == "127.0.0.1" ? "." : "+";
    QCOMPARE(MomentsPresent(phases), "+" + lookup + "+" + (setup.Tls ? "+" : ".") + "+++++");
    // Present stamps must never decrease in moment order, and absent ones are skipped. Starting
    // from START lets the first comparison pass.
    int64_t previous = phases.At[M::START];
    for (int64_t at : phases.At) {
        if (at == M::ABSENT)
            continue;
        QVERIFY(at >= previous);
        previous = at;
    }

    // The held span took the time (less what a busy machine's late wake-up at
    // its start took off); the others are short beside it; they add up to the total.
    const int64_t held = phases.PhaseUs(static_cast<M::Phase>(grows));
    // For HELD_MS 300 the span must reach at least 150000 µs.
    QVERIFY2(held >= HELD_MS * 1000 / 2, qPrintable(QString::number(held)));
    int64_t sum = 0;
    // Phases are counted up to TOTAL, which is itself excluded. Absent phases neither add to the
    // sum nor face the half-of-held limit.
    for (int phase = 0; phase < M::TOTAL; ++phase) {
        const int64_t us = phases.PhaseUs(static_cast<M::Phase>(phase));
        if (us == M::ABSENT)
            continue;
        sum += us;
        if (phase != grows)
            QVERIFY2(us < held / 2, M::PhaseName(static_cast<M::Phase>(phase)));
    }
    const int64_t total = phases.PhaseUs(M::TOTAL);
    // The per-phase sum may fall short of the total by fewer than PHASE_COUNT microseconds, but it
    // must never exceed it.
    QVERIFY(total - sum >= 0 && total - sum < M::PHASE_COUNT);

    // The millisecond figures come from the same stamps.
    QVERIFY(std::abs(probe.Engine.Latency * 1000 - phases.SinceStartUs(M::FIRST_HEADER)) < 1000);
    QVERIFY(std::abs(Platform::TickDiff(probe.Engine.EndTick, probe.Engine.StartTick) * 1000 - total) < 1000);
    // One successful probe adds exactly one sample to each spread.
    QCOMPARE(probe.Engine.LatencySpread.Count(), 1);
    QCOMPARE(probe.Engine.ThroughputSpread.Count(), 1);

    // One line after the measurement line, naming the span that grew.
    const QStringList log = probe.Engine.LogWithoutLastRead();
    // The second-to-last line is the measurement line and the last one lists the phases.
    QVERIFY(log.at(log.size() - 2).contains(" bytes received, time = "));
    QVERIFY(log.last().startsWith("-- phases (ms): "));
    // The grown phase's name, followed by a space, stands either after a comma or first in the
    // list.
    QVERIFY(log.last().contains(QString(", %1 ").arg(M::PhaseName(static_cast<M::Phase>(grows))))
            || log.last().startsWith(QString("-- phases (ms): %1 ").arg(M::PhaseName(static_cast<M::Phase>(grows)))));
}

void TestPhases::failureCarriesThePhasesItReached_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<TServerScript>("script");
    // hook picks which failure counter must read 1, and present is the expected MomentsPresent
    // string.
    QTest::addColumn<int>("hook"); // 0 connect failure, 1 HTTP failure
    QTest::addColumn<QString>("present");

    const TServerScript none;
    // Nothing listens on this port, so a connection to it is refused.
    const std::string unused = std::to_string(TScriptedServer::UnusedPort());
    QTest::newRow("name that does not resolve") << "http://nowhere.test:" + QString::fromStdString(unused) + "/" << none << 0 << "+........";
    // ScriptedLookup resolves named.test to loopback, so the lookup moment is present before the
    // refusal.
    QTest::newRow("refused connection to a name") << "http://named.test:" + QString::fromStdString(unused) + "/" << none << 0 << "++.......";
    // "%1" is replaced by the server's port in the test. The plain server answers where a TLS
    // handshake is expected.
    QTest::newRow("plain server for an https URL: the handshake fails")
        << "https://127.0.0.1:%1/" << TServerScript().Send("HTTP/1.0 200 OK\r\n\r\n") << 0 << "+.+......";
    QTest::newRow("404: up to the end of the headers")
        << "http://127.0.0.1:%1/" << TServerScript().ReadRequest().Send(TServerScript::Response("HTTP/1.0 404 Not Found", "gone"))
        << 1 << "+.+.++++.";
    QTest::newRow("peer closes in the middle of the headers: up to its close")
        << "http://127.0.0.1:%1/" << TServerScript().ReadRequest().Send("HTTP/1.0 200 OK\r\nServer: ha") << 1
        << "+.+.++..+";
}

void TestPhases::failureCarriesThePhasesItReached()
{
    QFETCH(QString, url);
    QFETCH(TServerScript, script);
    QFETCH(int, hook);
    QFETCH(QString, present);
    TScriptedServer server(script);
    QVERIFY(server.Start());
    TProbe probe;
    // Rows without "%1" use their URL as is. The server is still started, but the probe never
    // reaches it.
    QVERIFY(probe.Run((url.contains("%1") ? url.arg(server.Port()) : url).toStdString()));
    QCOMPARE(hook == 0 ? probe.Engine.ConnectFailed : probe.Engine.HttpFailed, 1);
    QCOMPARE(MomentsPresent(probe.Engine.Phases), present);
    QCOMPARE(probe.Engine.LatencySpread.Count(), 0); // failures stay out of the percentiles
}

// A clock just short of the 32-bit millisecond wrap: every stamp and every
// tick must come from it, and the figures must stay right across the wrap.
void TestPhases::stampsComeFromTheReplaceableClock()
{
    // Static so the captureless lambda below can read it.
    static int64_t offsetNs = 0;
    // 2^32 milliseconds expressed in nanoseconds, the point where a 32-bit millisecond count
    // wraps.
    const int64_t wrapNs = int64_t{0x100000000} * 1000000;
    // Chosen so the shifted clock reads 50 ms before the wrap at this instant.
    offsetNs = wrapNs - 50 * 1000000 - SteadyNs();
    // The old source is restored before any QVERIFY. A failing check returns at once and would
    // otherwise leave the shifted clock in place for later tests.
    const Platform::TClockSource previous = Platform::SetClockSource([] { return SteadyNs() + offsetNs; });
    TScriptedServer server(TServerScript().ReadRequest().Pause(100).Send(HEAD + BODY));
    QVERIFY(server.Start());
    TProbe probe;
    const bool ran = probe.Run(Url(server, false));
    Platform::SetClockSource(previous);
    QVERIFY(ran);
    QCOMPARE(probe.Engine.Done, 1);
    QVERIFY(probe.Engine.Phases.At[M::START] > wrapNs - 60 * 1000000);
    // The 100 ms server pause starting about 50 ms before the wrap puts CLOSED past it.
    QVERIFY(probe.Engine.Phases.At[M::CLOSED] > wrapNs);
    // Latency must still come out near the 100 ms pause, although the millisecond count wrapped
    // between the start and the first header.
    QVERIFY(probe.Engine.Latency >= 100 && probe.Engine.Latency < 1000);
    QVERIFY(probe.Engine.Phases.PhaseUs(M::WAIT_FIRST_BYTE) >= 100000);
    QVERIFY(probe.Engine.Phases.PhaseUs(M::TOTAL) < 1000000);
}

// Builds main for this test class. The .moc include supplies the Q_OBJECT code for a class
// declared in a .cpp file.
QTEST_MAIN(TestPhases)
#include "tst_phases.moc"
