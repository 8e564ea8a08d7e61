// The probe engine against scripted loopback servers: what it logs, in which
// order, and how every way a probe can end leaves it ready for the next.
#include "asyncsocket.h"
#include "hostaddress.h"
#include "recordingengine.h"
#include "scriptedserver.h"
#include "tick.h"

#include <arpa/inet.h>

#include <QCoreApplication>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The 5-byte body matches its Content-Length.
const std::string OK_RESPONSE = TServerScript::Response("HTTP/1.0 200 OK", "hello", {"Server: test", "Content-Length: 5"});

std::unique_ptr<TRecordingEngine> AttachedEngine()
{
    auto engine = std::make_unique<TRecordingEngine>();
    // The socket posts its events to the engine's own handle under WM_SOCKET_EVENT; the tests
    // drive every probe through these messages.
    engine->Socket->AttachWindow(engine->Handle(), WM_SOCKET_EVENT);
    return engine;
}

std::unique_ptr<TScriptedServer> StartedServer(TServerScript script)
{
    auto server = std::make_unique<TScriptedServer>(std::move(script));
    // Callers QVERIFY the pointer, so a server that failed to start shows up as null.
    if (!server->Start())
        return nullptr;
    return server;
}

int Start(TRecordingEngine &engine, const std::string &url)
{
    // StartProbe returns 0 when the probe starts and 1 when the URL is refused.
    return engine.StartProbe(url.c_str());
}

// A name lookup that holds "slow.test" until the test lets it go and then
// fails, as a silent name server would; every other name is the loopback address.
struct TSlowLookup
{
    // The members are static so that the plain function pointer given to SetNameLookup can reach
    // them.
    static inline std::mutex Guard;            // guards Released
    static inline std::condition_variable Wake; // the lookup waits on it until Release
    static inline bool Released = false;
    static inline std::atomic<bool> Entered{false}; // the connector is inside the lookup

    // The return value is the number of addresses found; "slow.test" returns 0 once released,
    // which is a failed lookup.
    static int Lookup(const char *name, sockaddr_storage *addresses, int)
    {
        if (std::string(name) == "slow.test") {
            Entered = true;
            std::unique_lock lock(Guard);
            // The predicate makes a spurious wake-up wait again until Released is set.
            Wake.wait(lock, [] { return Released; });
            return 0;
        }
        return AddressLiteral("127.0.0.1", &addresses[0]) ? 1 : 0;
    }
    static void Release()
    {
        {
            // Released is set under the lock so that the waiter cannot check it and then miss the
            // notification.
            std::lock_guard lock(Guard);
            Released = true;
        }
        Wake.notify_all();
    }
};

} // namespace

class TestEngine : public QObject
{
    Q_OBJECT

    std::unique_ptr<TUnansweredPort> Unanswered = std::make_unique<TUnansweredPort>();

private Q_SLOTS:
    void normalProbeLogsEveryStepInOrder();
    void requestBytesOnTheWire();
    void refusedUrlChangesNothing_data();
    void refusedUrlChangesNothing();
    void nonSuccessStatusHaltsTheProbe_data();
    void nonSuccessStatusHaltsTheProbe();
    void linesAreAssembledAcrossReadsAndCut();
    void bodyIsCountedInChunks_data();
    void bodyIsCountedInChunks();
    void readNotificationWhileReadingIsLoggedAndDropped();
    void connectFailures_data();
    void connectFailures();
    void misbehavingServers_data();
    void misbehavingServers();
    void ipv6_data();
    void ipv6();
    void stopInEveryState_data();
    void stopInEveryState();
    void stopWhileIdleStillRunsEveryStep();
    void busyWindowDoesNotInflateTheFigures();
    void lookupLeftBehindByStopIsNotTheNextProbes();
};

void TestEngine::normalProbeLogsEveryStepInOrder()
{
    auto server = StartedServer(TServerScript().ReadRequest().Send(OK_RESPONSE));
    QVERIFY(server);
    auto engine = AttachedEngine();
    QCOMPARE(Start(*engine, server->Url("/")), 0);
    // StartProbe returns before the connection is made, so the state is still connecting right
    // after it.
    QCOMPARE(engine->State, int(STATE_CONNECTING));
    // QTRY_COMPARE runs the event loop while polling, which is what delivers the socket events.
    QTRY_COMPARE(engine->Done, 1);

    QStringList expected = {
        "Opening connection to 127.0.0.1",
        "-- async_sock_connect_success --",
        QString("Connection established on port %1.").arg(server->Port()),
        "Requesting /",
        "send GET / HTTP/1.0",
        "send Host: 127.0.0.1",
        "send ",
        "HTTP/1.0 200 OK",
        "Server: test",
        "Content-Length: 5",
        "-- close --",
    };
    // The last read event may or may not be logged after the close, so it is dropped before
    // comparing.
    const QStringList log = engine->LogWithoutLastRead();
    QCOMPARE(log.mid(0, expected.size()), expected);
    // The two extra lines are the byte summary and the phase timings.
    QCOMPARE(log.size(), expected.size() + 2);
    QVERIFY(log.at(expected.size()).startsWith("5 bytes received, time = "));
    QVERIFY(log.last().startsWith("-- phases (ms): "));
    QCOMPARE(engine->State, int(STATE_COMPLETE));
    QCOMPARE(engine->BytesReceived, 5);
    QCOMPARE(engine->StatusCode, 200);
    QVERIFY(engine->Latency >= 0);
    QVERIFY(engine->FirstHeaderTick != -1);
    QCOMPARE(engine->LatencyStats.Count, 1);
    QCOMPARE(engine->ThroughputStats.Count, 1);
    QCOMPARE(engine->Throughput, 5); // a loopback probe takes far less than 100 ms
}

void TestEngine::requestBytesOnTheWire()
{
    auto server = StartedServer(TServerScript().ReadRequest().Send(OK_RESPONSE));
    QVERIFY(server);
    auto engine = AttachedEngine();
    // The upper-case scheme is accepted, the path, query and fragment are sent as written, and the
    // Host line carries no port.
    Start(*engine, "HTTP://127.0.0.1:" + std::to_string(server->Port()) + "/a/b?c=1#f");
    QTRY_COMPARE(engine->Done, 1);
    QCOMPARE(QString::fromStdString(server->LastRequest()), "GET /a/b?c=1#f HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    // Port is read with load(), and it must be the server's port taken from the URL.
    QCOMPARE(engine->Socket->Socket->Port.load(), int(server->Port()));
}

void TestEngine::refusedUrlChangesNothing_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("reason");
    const QString scheme = "the URL must begin with http:// or https://";
    QTest::newRow("ftp") << "ftp://127.0.0.1/" << scheme;
    QTest::newRow("file") << "file:///tmp/x" << scheme;
    QTest::newRow("no scheme") << "127.0.0.1/index.html" << scheme;
    QTest::newRow("empty") << "" << scheme;
    // A CR LF inside the URL is refused, so it can never add a header line to the request.
    QTest::newRow("request splitting") << "http://127.0.0.1/a\r\nX-Evil: 1" << "the URL holds a space or a control character";
    QTest::newRow("empty host") << "http:///index.html" << "the URL names no host";
    QTest::newRow("1024 characters") << "http://127.0.0.1/" + QString(1024 - 17, 'a') << "the URL is longer than 1023 characters";
}

void TestEngine::refusedUrlChangesNothing()
{
    QFETCH(QString, url);
    QFETCH(QString, reason);
    auto engine = AttachedEngine();
    // A refused URL returns 1 and leaves the state, the Running flag and the log untouched.
    QCOMPARE(engine->StartProbe(url.toLatin1().constData()), 1);
    QCOMPARE(QString::fromLatin1(engine->FailureReason), reason);
    QCOMPARE(engine->State, int(STATE_IDLE));
    QCOMPARE(engine->Running, 0);
    QVERIFY(engine->Log.isEmpty());
}

void TestEngine::nonSuccessStatusHaltsTheProbe_data()
{
    QTest::addColumn<QString>("statusLine");
    QTest::addColumn<bool>("passes");
    // Only 200 through 299 pass; a status line with no code fails as well.
    QTest::newRow("200") << "HTTP/1.0 200 OK" << true;
    QTest::newRow("299") << "HTTP/1.0 299 Odd" << true;
    QTest::newRow("300") << "HTTP/1.0 300 Multiple" << false;
    QTest::newRow("302 is not followed") << "HTTP/1.1 302 Found" << false;
    QTest::newRow("404") << "HTTP/1.0 404 Not Found" << false;
    QTest::newRow("single word") << "HTTP/1.0" << false;
}

void TestEngine::nonSuccessStatusHaltsTheProbe()
{
    QFETCH(QString, statusLine);
    QFETCH(bool, passes);
    // The 3000-byte body shows whether the body was read, and the Location header shows that
    // headers are logged but not followed.
    auto server = StartedServer(TServerScript().ReadRequest().Send(
        TServerScript::Response(statusLine.toStdString(), std::string(3000, 'b'), {"Location: /elsewhere"})));
    QVERIFY(server);
    auto engine = AttachedEngine();
    Start(*engine, server->Url());
    // Either ending counts, so one wait covers both passing and failing rows.
    QTRY_COMPARE(engine->Done + engine->HttpFailed, 1);
    if (passes) {
        QCOMPARE(engine->BytesReceived, 3000);
        QCOMPARE(engine->State, int(STATE_COMPLETE));
        return;
    }
    QCOMPARE(engine->HttpFailed, 1);
    QCOMPARE(engine->Stopped, 1);
    QCOMPARE(engine->State, int(STATE_HTTP_ERROR));
    QCOMPARE(engine->Running, 0);
    QCOMPARE(engine->BytesReceived, 0); // the body of a failed answer is not read
    QCOMPARE(engine->LatencyStats.Count, 0);
    // The halt line and the plain-words status reason are the last two lines logged.
    QCOMPARE(engine->Log.mid(engine->Log.size() - 2),
             QStringList({"Transfer halted due to error", QString("-- HTTP status %1, not 2xx --").arg(engine->StatusCode)}));
    QVERIFY(engine->Log.contains("Location: /elsewhere"));
}

void TestEngine::linesAreAssembledAcrossReadsAndCut()
{
    // The line is 20008 characters long; only its first 16384 are expected in the log.
    const std::string longLine = "X-Long: " + std::string(20000, 'L');
    // The status line is split around a 60 ms pause so that it comes in two reads, and every lone
    // CR is dropped: "00 O\rK" joins into "200 OK" and "X-Cr: a\rb\r" into "X-Cr: ab".
    auto server = StartedServer(TServerScript()
                                    .ReadRequest()
                                    .Send("HTTP/1.0 2")
                                    .Pause(60)
                                    .Send("00 O\rK\r\nX-Cr: a\rb\r\r\n")
                                    .Send(longLine + "\r\n")
                                    .Send("X-After: 1\r\n\r\n"));
    QVERIFY(server);
    auto engine = AttachedEngine();
    Start(*engine, server->Url());
    QTRY_COMPARE(engine->Done, 1);
    QCOMPARE(engine->Log.count("HTTP/1.0 200 OK"), 1); // logged once, whole
    QCOMPARE(engine->StatusCode, 200);
    QVERIFY(engine->Log.contains("X-Cr: ab"));
    QVERIFY(engine->Log.contains(QString::fromStdString(longLine.substr(0, 16384))));
    QVERIFY(engine->Log.contains("X-After: 1"));
    QVERIFY(engine->Log.filter("getchar error").isEmpty());
}

void TestEngine::bodyIsCountedInChunks_data()
{
    QTest::addColumn<int>("bytes");
    // 2065 = 1024 + 1024 + 17, so with at most 1024 bytes per chunk the body arrives in at least
    // three chunks.
    QTest::newRow("three chunks") << 2065;
    // Read in many slices, the close arriving while bytes are still unread.
    QTest::newRow("more than the socket's ring holds") << 3 * TAsyncSocket::RING_SLOTS * TAsyncSocket::SLOT_BYTES + 17;
}

void TestEngine::bodyIsCountedInChunks()
{
    QFETCH(int, bytes);
    auto server = StartedServer(
        TServerScript().ReadRequest().Send("HTTP/1.0 200 OK\r\nA: b\r\n\r\n").Pause(30).SendFiller(bytes));
    QVERIFY(server);
    auto engine = AttachedEngine();
    Start(*engine, server->Url());
    // The larger row needs up to 30 s.
    QTRY_COMPARE_WITH_TIMEOUT(engine->Done, 1, 30000);
    QCOMPARE(engine->BytesReceived, bytes);
    QCOMPARE(engine->BodyBytes, bytes);
    // The close is logged once, even though it arrives while body bytes are still unread.
    QCOMPARE(engine->Log.count("-- close --"), 1);
    QCOMPARE(engine->FirstBodyCalls, 1);
    QCOMPARE(engine->BytesAtFirstBody, 0); // called before the first chunk is counted
    for (int size : engine->ChunkSizes)
        QVERIFY(size >= 1 && size <= 1024);
}

void TestEngine::readNotificationWhileReadingIsLoggedAndDropped()
{
    // A hook that lets the window's queue run while the handler reads.
    class TReentrantEngine : public TRecordingEngine
    {
    public:
        void LogLine(const char *text) override
        {
            TRecordingEngine::LogLine(text);
            // A read event is posted and the handle's queue is flushed inside the hook, so the
            // read handler is entered again while it is still running.
            Handle()->Post({WM_SOCKET_EVENT, ASYNC_SOCK_READ, 0, Socket->CurrentRequest()});
            QCoreApplication::sendPostedEvents(Handle());
        }
    };
    auto server = StartedServer(TServerScript().ReadRequest().Send(OK_RESPONSE));
    QVERIFY(server);
    TReentrantEngine engine;
    engine.Socket->AttachWindow(engine.Handle(), WM_SOCKET_EVENT);
    Start(engine, server->Url());
    QTRY_COMPARE(engine.Done, 1);
    // The two posted here, and any of the reader's own that came meanwhile.
    QVERIFY(engine.Log.count("-- Read notification while inside SocketReadReady() --") >= 2);
    QCOMPARE(engine.Log.count("-- close --"), 1);
    QCOMPARE(engine.BytesReceived, 5); // the running call still read everything
}

void TestEngine::connectFailures_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("socketMade"); // and closed again, which the log tells
    // A port with no listener, so the connection is refused.
    const QString refused = QString("http://127.0.0.1:%1/").arg(TScriptedServer::UnusedPort());
    QTest::newRow("refused port") << refused << "-- Comm Error (async_sock_error_closed): socket_fail_connect (-4) --"
                                  << "connection refused" << true;
    // Names under .invalid are reserved and never resolve.
    QTest::newRow("name under .invalid")
        << "http://no-such-host.invalid/" << "-- Comm Error (async_sock_error_closed): socket_fail_host_lookup (-3) --"
        << "name lookup failed for no-such-host.invalid" << false;
    const QString unanswered = QString("http://127.0.0.1:%1/").arg(Unanswered->Port());
    QTest::newRow("TCP connect neither accepted nor refused")
        << unanswered << "-- Comm Error (async_sock_error_closed): socket_fail_connect (-4) --"
        << "TCP connect timed out after 300 ms" << true;
}

void TestEngine::connectFailures()
{
    QFETCH(QString, url);
    QFETCH(QString, error);
    QFETCH(QString, reason);
    QFETCH(bool, socketMade);
    auto engine = AttachedEngine();
    // 300 ms keeps the unanswered case short and matches the reason text "timed out after 300 ms".
    engine->Socket->Socket->ConnectTimeoutMs = 300;
    // The URL itself is accepted; the failure comes later as a socket event.
    QCOMPARE(engine->StartProbe(url.toLatin1().constData()), 0);
    QTRY_COMPARE(engine->ConnectFailed, 1);
    // This line arrives after the failure hook, so the test waits for it before comparing the log.
    QTRY_VERIFY(engine->Log.contains("-- ASYNC_SOCK_CONNECT while not runnning --"));
    QStringList expected = {error, "-- async_sock_connect_fail --", "Connection Failure", "-- " + reason + " --",
                            "-- ASYNC_SOCK_CONNECT while not runnning --"};
    // The close line comes first only when a socket had been created.
    if (socketMade)
        expected.prepend("-- close (!WantCloseNotification) --");
    // mid(1) skips the "Opening connection" line.
    QCOMPARE(engine->Log.mid(1), expected);
    // After a connect failure the state is left at connecting.
    QCOMPARE(engine->State, int(STATE_CONNECTING));
    QCOMPARE(engine->Done, 0);
}

namespace {

// Servers that misbehave, each with how the probe must end. A failure never
// enters the figures, and the engine is ready for the next probe.
struct TMisbehaviour
{
    enum Outcome { MEASURED, HTTP_FAILED, CONNECT_FAILED };
    const char *Name;
    TServerScript Script;
    Outcome End;
    const char *Reason;      // the plain-words line, without its dashes
    const char *StatusName;  // the transport status logged with it, if any
    int BodyBytes;           // of a measured probe
    const char *Scheme = "http";
};

const std::vector<TMisbehaviour> &Misbehaviours()
{
    // A fixed seed produces the same 5000 bytes on every run.
    static const std::string randomBytes = [] {
        std::string bytes(5000, '\0');
        uint32_t seed = 12345;
        for (char &byte : bytes) {
            seed = seed * 1103515245u + 12345u;
            byte = static_cast<char>(seed >> 16);
        }
        return bytes;
    }();
    // The server declares 5000 bytes but sends 1200 and then closes, which matches the reason
    // "1200 of 5000".
    const std::string cutBody = TServerScript::Response("HTTP/1.0 200 OK", std::string(1200, 'b'), {"Content-Length: 5000"});
    // The cases are built once, because the data function calls Misbehaviours() once per row.
    static const std::vector<TMisbehaviour> cases = {
        {"reads the request and closes without answering", TServerScript().ReadRequest().Close(),
         TMisbehaviour::HTTP_FAILED,
         "no reply: the server closed the connection without answering", nullptr, 0},
        {"resets the connection instead of answering", TServerScript().ReadRequest().Reset(),
         TMisbehaviour::HTTP_FAILED, "connection reset by the server", "socket_fail_recv", 0},
        {"5000 random bytes instead of a reply", TServerScript().ReadRequest().Send(randomBytes),
         TMisbehaviour::HTTP_FAILED, "not an HTTP reply", nullptr, 0},
        {"closes inside the headers", TServerScript().ReadRequest().Send("HTTP/1.0 200 OK\r\nServer: half"),
         TMisbehaviour::HTTP_FAILED, "the server closed inside the headers", nullptr, 0},
        {"closes inside the status line", TServerScript().ReadRequest().Send("HTTP/1.0 20"),
         TMisbehaviour::HTTP_FAILED, "the server closed inside the headers", nullptr, 0},
        {"sends no data after the request", TServerScript().ReadRequest().StaySilent(), TMisbehaviour::HTTP_FAILED,
         "no data for 1 s, gave up", "socket_had_timeout", 0},
        {"stops sending inside the body", TServerScript().ReadRequest().Send("HTTP/1.0 200 OK\r\n\r\nabc").StaySilent(),
         TMisbehaviour::HTTP_FAILED, "no data for 1 s, gave up", "socket_had_timeout", 0},
        {"body shorter than its Content-Length", TServerScript().ReadRequest().Send(cutBody),
         TMisbehaviour::HTTP_FAILED, "body cut short: 1200 of 5000 bytes", nullptr, 0},
        {"never answers the TLS handshake", TServerScript().StaySilent(), TMisbehaviour::CONNECT_FAILED,
         "TLS handshake timed out after 300 ms", "socket_fail_ssl_connect", 0, "https"},
        {"whole declared body, then a reset", TServerScript().ReadRequest().Send(OK_RESPONSE).Reset(),
         TMisbehaviour::MEASURED, nullptr, nullptr, 5},
        {"answers without reading the request", TServerScript().Send(OK_RESPONSE).Close(), TMisbehaviour::MEASURED,
         nullptr, nullptr, 5},
        {"a header line that starts with NUL",
         TServerScript().ReadRequest().Send(std::string("HTTP/1.0 200 OK\r\n") + '\0' + "X: y\r\n\r\nab"),
         TMisbehaviour::MEASURED, nullptr, nullptr, 2},
    };
    return cases;
}

} // namespace

void TestEngine::misbehavingServers_data()
{
    QTest::addColumn<int>("index");
    // Each row is named after its case and carries only the index into the table.
    for (size_t index = 0; index < Misbehaviours().size(); ++index)
        QTest::newRow(Misbehaviours()[index].Name) << int(index);
}

void TestEngine::misbehavingServers()
{
    QFETCH(int, index);
    const TMisbehaviour &server = Misbehaviours()[static_cast<size_t>(index)];
    auto scripted = StartedServer(server.Script);
    QVERIFY(scripted);
    auto engine = AttachedEngine();
    // A 1 s read timeout and a 300 ms handshake limit match the reason texts in the table.
    engine->Socket->ReadTimeout = 1;
    engine->Socket->Socket->HandshakeTimeoutMs = 300;
    // Two probes show that the engine is ready again after each ending; the counters add up, so
    // they are compared with the probe number.
    for (int probe = 1; probe <= 2; ++probe) {
        // The log is cleared so that each probe's lines are checked on their own.
        engine->Log.clear();
        Start(*engine, scripted->Url("/", server.Scheme));
        QTRY_COMPARE_WITH_TIMEOUT(engine->Done + engine->HttpFailed + engine->ConnectFailed, probe, 10000);
        const QStringList log = engine->Log;
        if (server.End == TMisbehaviour::MEASURED) {
            QCOMPARE(engine->Done, probe);
            QCOMPARE(engine->BytesReceived, server.BodyBytes);
            QVERIFY(engine->FirstHeaderTick != -1);
            QCOMPARE(engine->LatencyStats.Count, probe);
            QCOMPARE(QString(engine->FailureReason), QString());
            continue;
        }
        const bool http = server.End == TMisbehaviour::HTTP_FAILED;
        // The log is printed one line per row when the check fails.
        QVERIFY2((http ? engine->HttpFailed : engine->ConnectFailed) == probe, qPrintable(log.join(QLatin1Char(10))));
        const QString reasonLine = QString("-- %1 --").arg(server.Reason);
        QVERIFY2(log.contains(reasonLine), qPrintable(log.join('\n')));
        const int partLine = log.indexOf(http ? "Transfer halted due to error" : "Connection Failure");
        // The plain-words reason must come directly after the halt or failure line.
        QVERIFY(partLine >= 0 && partLine + 1 == log.indexOf(reasonLine));
        // Only cases with a transport status expect a Comm Error line naming it.
        if (server.StatusName != nullptr)
            QVERIFY2(!log.filter(QString("-- Comm Error (async_sock_error_closed): %1 (").arg(server.StatusName)).isEmpty(),
                     qPrintable(log.join('\n')));
        QCOMPARE(QString(engine->FailureReason), QString(server.Reason));
        QCOMPARE(engine->LatencyStats.Count, 0);
        QCOMPARE(engine->ThroughputStats.Count, 0);
        // A failed probe logs no byte summary.
        QVERIFY(log.filter("bytes received").isEmpty());
    }
}

void TestEngine::ipv6_data()
{
    QTest::addColumn<QString>("host"); // what the URL names
    QTest::addColumn<QString>("hostLine");
    QTest::newRow("address in brackets") << "[::1]" << "Host: [::1]";
    QTest::newRow("name whose first address refuses") << "two.test" << "Host: two.test";
}

// Addresses come in the lookup's order: 127.0.0.2 (nothing listens) before ::1.
int LookUpTwoAddresses(const char *, sockaddr_storage *addresses, int capacity)
{
    // Returns 0, a failed lookup, when there is no room for both addresses.
    return capacity >= 2 && AddressLiteral("127.0.0.2", &addresses[0]) && AddressLiteral("::1", &addresses[1]) ? 2 : 0;
}

void TestEngine::ipv6()
{
    QFETCH(QString, host);
    QFETCH(QString, hostLine);
    TScriptedServer server(TServerScript().ReadRequest().Send(OK_RESPONSE));
    QVERIFY(server.Start(AF_INET6));
    // SetNameLookup returns the previous function so it can be put back.
    const auto previous = TVornSocket::SetNameLookup(LookUpTwoAddresses);
    auto engine = AttachedEngine();
    Start(*engine, "http://" + host.toStdString() + ":" + std::to_string(server.Port()) + "/six");
    QTRY_COMPARE(engine->Done + engine->ConnectFailed, 1);
    // The lookup is restored before the checks, because a failing QCOMPARE returns early.
    TVornSocket::SetNameLookup(previous);
    QCOMPARE(engine->Done, 1);
    // The first log line names the host as written in the URL.
    QCOMPARE(engine->Log.first(), "Opening connection to " + host);
    // The Host line keeps the brackets of an IPv6 literal and carries no port.
    QCOMPARE(QString::fromStdString(server.LastRequest()), "GET /six HTTP/1.0\r\n" + hostLine + "\r\n\r\n");
}

void TestEngine::stopInEveryState_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<int>("state");
    // The silent server sends the given prefix and then nothing more, which holds the engine in
    // the state of that row.
    QTest::newRow("awaiting status") << "" << int(STATE_AWAITING_STATUS);
    QTest::newRow("reading headers") << "HTTP/1.0 200 OK\r\nA: 1\r\n" << int(STATE_READING_HEADERS);
    QTest::newRow("reading body") << "HTTP/1.0 200 OK\r\n\r\nsome body" << int(STATE_READING_BODY);
}

void TestEngine::stopInEveryState()
{
    QFETCH(QString, sent);
    QFETCH(int, state);
    auto silent = StartedServer(TServerScript().ReadRequest().Send(sent.toStdString()).StaySilent());
    auto normal = StartedServer(TServerScript().ReadRequest().Send(OK_RESPONSE));
    QVERIFY(silent && normal);
    auto engine = AttachedEngine();
    Start(*engine, silent->Url());
    QTRY_COMPARE(engine->State, state);
    // StopProbe acts at once: state, Running and the close notification are all settled without
    // the event loop running.
    engine->StopProbe();
    QCOMPARE(engine->State, int(STATE_STOPPED));
    QCOMPARE(engine->Running, 0);
    QCOMPARE(engine->WantCloseNotification, 0);
    QCOMPARE(engine->Stopped, 1);
    QCOMPARE(engine->Done, 0);
    // The engine is ready for the next probe at once.
    Start(*engine, normal->Url());
    // The second probe goes to a different server and completes normally.
    QTRY_COMPARE(engine->Done, 1);
    QCOMPARE(engine->BytesReceived, 5);
}

void TestEngine::stopWhileIdleStillRunsEveryStep()
{
    auto engine = AttachedEngine();
    // Events posted while idle carry request 0; StopProbe drains the queue and logs each one it
    // eats.
    engine->Handle()->Post({WM_SOCKET_EVENT, ASYNC_SOCK_READ, 0, 0});
    engine->Handle()->Post({WM_SOCKET_EVENT, ASYNC_SOCK_CLOSE, 0, 0});
    engine->StopProbe();
    QCOMPARE(engine->Log, QStringList({"-- ate a socket msg: async_sock_read --", "-- ate a socket msg: async_sock_close --"}));
    QCOMPARE(engine->State, int(STATE_STOPPED));
    QCOMPARE(engine->Stopped, 1);
    // Stopping again and connecting while stopped are harmless too.
    engine->StopProbe();
    // Each call to StopProbe counts, even when the engine is already stopped.
    QCOMPARE(engine->Stopped, 2);

    // Connecting state: stop before any socket event was handled.
    auto server = StartedServer(TServerScript().ReadRequest().Send(OK_RESPONSE));
    QVERIFY(server);
    Start(*engine, server->Url());
    // The stop comes right after the start, before any socket event has been handled.
    engine->StopProbe();
    QCOMPARE(engine->State, int(STATE_STOPPED));
    // The 50 ms wait gives any late event of the stopped probe time to arrive; Done must still be
    // 0 afterwards.
    QTest::qWait(50);
    QCOMPARE(engine->Done, 0);
    Start(*engine, server->Url());
    QTRY_COMPARE(engine->Done, 1);
}

void TestEngine::busyWindowDoesNotInflateTheFigures()
{
    // The headers arrive after 50 ms; the window is then busy for 400 ms
    // before it gets to them. The figures are taken when the bytes arrived.
    auto server = StartedServer(TServerScript().ReadRequest().Pause(50).Send(OK_RESPONSE));
    QVERIFY(server);
    auto engine = AttachedEngine();
    Start(*engine, server->Url());
    // Once the request is sent, the thread sleeps 400 ms without handling events, so the reply
    // waits in the queue.
    QTRY_COMPARE(engine->State, int(STATE_AWAITING_STATUS));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    QTRY_COMPARE(engine->Done, 1);
    // At least the 50 ms pause, and under 400 ms, shows that the time the window was busy is not
    // counted.
    QVERIFY2(engine->Latency >= 50, qPrintable(QString::number(engine->Latency)));
    QVERIFY2(engine->Latency < 400, qPrintable(QString::number(engine->Latency)));
    QVERIFY(Platform::TickDiff(engine->EndTick, engine->StartTick) < 400);
}

void TestEngine::lookupLeftBehindByStopIsNotTheNextProbes()
{
    // Lets the stopped probe's lookup fail just as the next probe starts: its
    // events then come while Connect waits for the workers, or just before.
    class TReleasingEngine : public TRecordingEngine
    {
    public:
        void OnStateChanged() override
        {
            // The lookup is released just as the next probe enters the connecting state.
            if (ReleaseAtStart && State == STATE_CONNECTING)
                TSlowLookup::Release();
        }
        bool ReleaseAtStart = false;
    };
    const auto previous = TVornSocket::SetNameLookup(TSlowLookup::Lookup);
    auto server = StartedServer(TServerScript().ReadRequest().Send(OK_RESPONSE));
    QVERIFY(server);
    TReleasingEngine engine;
    engine.Socket->AttachWindow(engine.Handle(), WM_SOCKET_EVENT);
    Start(engine, "http://slow.test:" + std::to_string(server->Port()) + "/slow");
    // The test waits until the lookup is blocked, so the stop leaves it running.
    QTRY_VERIFY(TSlowLookup::Entered.load());
    engine.StopProbe();
    // This is set only after the stop, so the release happens at the next start.
    engine.ReleaseAtStart = true;
    Start(engine, server->Url("/next"));
    QTRY_COMPARE(engine.Done, 1);
    // Whatever the old lookup reports must not end the new probe.
    QCOMPARE(engine.ConnectFailed, 0);
    QVERIFY(!engine.Log.contains("Connection Failure"));
    QCOMPARE(QString::fromStdString(server->LastRequest()).section("\r\n", 0, 0), "GET /next HTTP/1.0");
    // One connection and a request for /next show that the stopped probe never connected.
    QCOMPARE(server->Connections(), 1);
    TVornSocket::SetNameLookup(previous);
}

QTEST_MAIN(TestEngine)
#include "tst_engine.moc"
