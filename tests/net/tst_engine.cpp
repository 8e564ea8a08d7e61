// The probe engine against scripted loopback servers: what it logs, in which
// order, and how every way a probe can end leaves it ready for the next.
#include "asyncsocket.h"
#include "recordingengine.h"
#include "scriptedserver.h"
#include "tick.h"

#include <arpa/inet.h>

#include <QCoreApplication>
#include <QTest>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const std::string OK_RESPONSE = TServerScript::Response("HTTP/1.0 200 OK", "hello", {"Server: test", "Content-Length: 5"});

std::unique_ptr<TRecordingEngine> AttachedEngine()
{
    auto engine = std::make_unique<TRecordingEngine>();
    engine->Socket->AttachWindow(engine->Handle(), WM_SOCKET_EVENT);
    return engine;
}

std::unique_ptr<TScriptedServer> StartedServer(TServerScript script)
{
    auto server = std::make_unique<TScriptedServer>(std::move(script));
    if (!server->Start())
        return nullptr;
    return server;
}

int Start(TRecordingEngine &engine, const std::string &url)
{
    return engine.StartProbe(url.c_str());
}

// A name lookup that holds "slow.test" until the test lets it go, as a
// silent name server would; every other name is the loopback address.
struct TSlowLookup
{
    static inline std::mutex Guard;            // guards Released
    static inline std::condition_variable Wake; // the lookup waits on it until Release
    static inline bool Released = false;

    static bool Lookup(const char *name, uint32_t *address)
    {
        if (std::string(name) == "slow.test") {
            std::unique_lock lock(Guard);
            Wake.wait(lock, [] { return Released; });
        }
        *address = htonl(INADDR_LOOPBACK);
        return true;
    }
    static void Release()
    {
        {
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

private Q_SLOTS:
    void normalProbeLogsEveryStepInOrder();
    void requestBytesOnTheWire();
    void refusedUrlChangesNothing_data();
    void refusedUrlChangesNothing();
    void nonSuccessStatusHaltsTheProbe_data();
    void nonSuccessStatusHaltsTheProbe();
    void linesAreAssembledAcrossReadsAndCut();
    void bodyIsCountedInChunks();
    void readNotificationWhileReadingIsLoggedAndDropped();
    void connectFailures_data();
    void connectFailures();
    void earlyCloseStillEndsTheProbe_data();
    void earlyCloseStillEndsTheProbe();
    void peerClosingMidHeadersIsMeasuredNotJudged();
    void stopInEveryState_data();
    void stopInEveryState();
    void stopWhileIdleStillRunsEveryStep();
    void busyWindowDoesNotInflateTheFigures();
    void silentPeerTimesOutAndIsMeasured();
    void abandonedLookupDoesNotDisturbTheNextProbe();
};

void TestEngine::normalProbeLogsEveryStepInOrder()
{
    auto server = StartedServer(TServerScript().ReadRequest().Send(OK_RESPONSE));
    QVERIFY(server);
    auto engine = AttachedEngine();
    QCOMPARE(Start(*engine, server->Url("/")), 0);
    QCOMPARE(engine->State, int(STATE_CONNECTING));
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
    const QStringList log = engine->LogWithoutLastRead();
    QCOMPARE(log.mid(0, expected.size()), expected);
    QCOMPARE(log.size(), expected.size() + 1);
    QVERIFY(log.last().startsWith("5 bytes received, time = "));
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
    Start(*engine, "HTTP://127.0.0.1:" + std::to_string(server->Port()) + "/a/b?c=1#f");
    QTRY_COMPARE(engine->Done, 1);
    QCOMPARE(QString::fromStdString(server->LastRequest()), "GET /a/b?c=1#f HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QCOMPARE(engine->Socket->Socket->Port.load(), int(server->Port()));
}

void TestEngine::refusedUrlChangesNothing_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("ftp") << "ftp://127.0.0.1/";
    QTest::newRow("file") << "file:///tmp/x";
    QTest::newRow("no scheme") << "127.0.0.1/index.html";
    QTest::newRow("empty") << "";
}

void TestEngine::refusedUrlChangesNothing()
{
    QFETCH(QString, url);
    auto engine = AttachedEngine();
    QCOMPARE(engine->StartProbe(url.toLatin1().constData()), 1);
    QCOMPARE(engine->State, int(STATE_IDLE));
    QCOMPARE(engine->Running, 0);
    QVERIFY(engine->Log.isEmpty());
}

void TestEngine::nonSuccessStatusHaltsTheProbe_data()
{
    QTest::addColumn<QString>("statusLine");
    QTest::addColumn<bool>("passes");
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
    auto server = StartedServer(TServerScript().ReadRequest().Send(
        TServerScript::Response(statusLine.toStdString(), std::string(3000, 'b'), {"Location: /elsewhere"})));
    QVERIFY(server);
    auto engine = AttachedEngine();
    Start(*engine, server->Url());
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
    QCOMPARE(engine->Log.last(), "Transfer halted due to error");
    QVERIFY(engine->Log.contains("Location: /elsewhere"));
}

void TestEngine::linesAreAssembledAcrossReadsAndCut()
{
    const std::string longLine = "X-Long: " + std::string(20000, 'L');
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

void TestEngine::bodyIsCountedInChunks()
{
    auto server = StartedServer(
        TServerScript().ReadRequest().Send("HTTP/1.0 200 OK\r\nA: b\r\n\r\n").Pause(30).SendFiller(2065));
    QVERIFY(server);
    auto engine = AttachedEngine();
    Start(*engine, server->Url());
    QTRY_COMPARE(engine->Done, 1);
    QCOMPARE(engine->BytesReceived, 2065);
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
            Handle()->Post({WM_SOCKET_EVENT, ASYNC_SOCK_READ, 0, 0});
            QCoreApplication::sendPostedEvents(Handle());
        }
    };
    auto server = StartedServer(TServerScript().ReadRequest().Send(OK_RESPONSE));
    QVERIFY(server);
    TReentrantEngine engine;
    engine.Socket->AttachWindow(engine.Handle(), WM_SOCKET_EVENT);
    Start(engine, server->Url());
    QTRY_COMPARE(engine.Done, 1);
    QCOMPARE(engine.Log.count("-- Read notification while inside SocketReadReady() --"), 2);
    QCOMPARE(engine.BytesReceived, 5); // the running call still read everything
}

void TestEngine::connectFailures_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("error");
    const QString refused = QString("http://127.0.0.1:%1/").arg(TScriptedServer::UnusedPort());
    QTest::newRow("refused port") << refused << "-- Comm Error (async_sock_error_closed): socket_fail_connect (-4) --";
    QTest::newRow("name under .invalid")
        << "http://no-such-host.invalid/" << "-- Comm Error (async_sock_error_closed): socket_fail_host_lookup (-3) --";
    QTest::newRow("empty host") << "http:///index.html" << "-- Comm Error (async_sock_error_closed): socket_blank_hostname (-18) --";
}

void TestEngine::connectFailures()
{
    QFETCH(QString, url);
    QFETCH(QString, error);
    auto engine = AttachedEngine();
    QCOMPARE(engine->StartProbe(url.toLatin1().constData()), 0);
    QTRY_COMPARE(engine->ConnectFailed, 1);
    QTRY_VERIFY(engine->Log.contains("-- ASYNC_SOCK_CONNECT while not runnning --"));
    const QStringList expected = {"-- close (!WantCloseNotification) --", error, "-- async_sock_connect_fail --",
                                  "Connection Failure", "-- ASYNC_SOCK_CONNECT while not runnning --"};
    QCOMPARE(engine->Log.mid(1), expected);
    QCOMPARE(engine->State, int(STATE_CONNECTING));
    QCOMPARE(engine->Done, 0);
}

void TestEngine::earlyCloseStillEndsTheProbe_data()
{
    QTest::addColumn<bool>("sendFirst");
    QTest::newRow("closes at once") << false;
    QTest::newRow("answers without waiting for the request and closes") << true;
}

void TestEngine::earlyCloseStillEndsTheProbe()
{
    QFETCH(bool, sendFirst);
    TServerScript script;
    if (sendFirst)
        script.Send(OK_RESPONSE);
    script.Close();
    auto server = StartedServer(script);
    QVERIFY(server);
    auto engine = AttachedEngine();
    for (int probe = 1; probe <= 3; ++probe) {
        Start(*engine, server->Url());
        QTRY_COMPARE(engine->Done, probe);
        QCOMPARE(engine->BytesReceived, sendFirst ? 5 : 0);
    }
}

void TestEngine::peerClosingMidHeadersIsMeasuredNotJudged()
{
    auto server = StartedServer(TServerScript().ReadRequest().Send("HTTP/1.0 500 Oops\r\nServer: half"));
    QVERIFY(server);
    auto engine = AttachedEngine();
    Start(*engine, server->Url());
    QTRY_COMPARE(engine->Done, 1);
    QCOMPARE(engine->HttpFailed, 0);
    QCOMPARE(engine->Latency, -1); // no header line was completed
    QCOMPARE(engine->LatencyStats.Count, 0);
    QCOMPARE(engine->ThroughputStats.Count, 1);
    QVERIFY(engine->Log.last().contains("latency = -1"));
}

void TestEngine::stopInEveryState_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<int>("state");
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
    engine->StopProbe();
    QCOMPARE(engine->State, int(STATE_STOPPED));
    QCOMPARE(engine->Running, 0);
    QCOMPARE(engine->WantCloseNotification, 0);
    QCOMPARE(engine->Stopped, 1);
    QCOMPARE(engine->Done, 0);
    // The engine is ready for the next probe at once.
    Start(*engine, normal->Url());
    QTRY_COMPARE(engine->Done, 1);
    QCOMPARE(engine->BytesReceived, 5);
}

void TestEngine::stopWhileIdleStillRunsEveryStep()
{
    auto engine = AttachedEngine();
    engine->Handle()->Post({WM_SOCKET_EVENT, ASYNC_SOCK_READ, 0, 0});
    engine->Handle()->Post({WM_SOCKET_EVENT, ASYNC_SOCK_CLOSE, 0, 0});
    engine->StopProbe();
    QCOMPARE(engine->Log, QStringList({"-- ate a socket msg: async_sock_read --", "-- ate a socket msg: async_sock_close --"}));
    QCOMPARE(engine->State, int(STATE_STOPPED));
    QCOMPARE(engine->Stopped, 1);
    // Stopping again and connecting while stopped are harmless too.
    engine->StopProbe();
    QCOMPARE(engine->Stopped, 2);

    // Connecting state: stop before any socket event was handled.
    auto server = StartedServer(TServerScript().ReadRequest().Send(OK_RESPONSE));
    QVERIFY(server);
    Start(*engine, server->Url());
    engine->StopProbe();
    QCOMPARE(engine->State, int(STATE_STOPPED));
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
    QTRY_COMPARE(engine->State, int(STATE_AWAITING_STATUS));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    QTRY_COMPARE(engine->Done, 1);
    QVERIFY2(engine->Latency >= 50, qPrintable(QString::number(engine->Latency)));
    QVERIFY2(engine->Latency < 400, qPrintable(QString::number(engine->Latency)));
    QVERIFY(Platform::TickDiff(engine->EndTick, engine->StartTick) < 400);
}

void TestEngine::silentPeerTimesOutAndIsMeasured()
{
    auto server = StartedServer(TServerScript().ReadRequest().Send("HTTP/1.0 200 OK\r\nA: 1\r\n\r\nabc").StaySilent());
    QVERIFY(server);
    auto engine = AttachedEngine();
    engine->Socket->ReadTimeout = 1;
    Start(*engine, server->Url());
    QTRY_COMPARE(engine->Done, 1);
    QCOMPARE(engine->BytesReceived, 3);
    QCOMPARE(engine->Socket->FirstError.load(), int(SOCKET_HAD_TIMEOUT));
    QVERIFY(Platform::TickDiff(engine->EndTick, engine->StartTick) >= 1000);
}

void TestEngine::abandonedLookupDoesNotDisturbTheNextProbe()
{
    const auto previous = TVornSocket::SetNameLookup(TSlowLookup::Lookup);
    auto server = StartedServer(TServerScript().ReadRequest().Send(OK_RESPONSE));
    QVERIFY(server);
    auto engine = AttachedEngine();
    Start(*engine, "http://slow.test:" + std::to_string(server->Port()) + "/slow");
    QTest::qWait(20); // the connector is now inside the lookup
    engine->StopProbe();
    Start(*engine, server->Url("/next"));
    // The window was not held while the lookup hangs; let it end now.
    TSlowLookup::Release();
    QTRY_COMPARE(engine->Done, 1);
    QCOMPARE(engine->ConnectFailed, 0);
    QCOMPARE(QString::fromStdString(server->LastRequest()).section("\r\n", 0, 0), "GET /next HTTP/1.0");
    QCOMPARE(server->Connections(), 1); // the abandoned request never connected
    TVornSocket::SetNameLookup(previous);
}

QTEST_MAIN(TestEngine)
#include "tst_engine.moc"
