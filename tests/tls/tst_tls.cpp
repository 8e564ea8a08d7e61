/*
 * Tests the probe engine's https path from end to end against TTlsServer instances and, where it
 * is installed, the openssl s_server program. initTestCase makes one authority certificate, writes
 * it to a file and points SSL_CERT_FILE at that file, so the client trusts what the authority
 * issues. Each test starts a server with a script, runs a TProbe until it ends, and then checks
 * three things: the engine's counters, the engine's log lines, and the server's handshake count,
 * request and received server name. LookUpLoopback is installed as the socket's name lookup so
 * that a host name leads to 127.0.0.1.
 */
#include "asyncsocket.h"
#include "hostaddress.h"
#include "recordingengine.h"
#include "scriptedserver.h"
#include "tlsserver.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <optional>

namespace {

// Handshakes under a sanitizer take a while.
constexpr int PROBE_WAIT_MS = 30000;

// Every name is this machine: lets a probe name a server without asking a name server.
int LookUpLoopback(const char *, sockaddr_storage *addresses, int)
{
    // Fills only the first slot and returns how many addresses it wrote: 1, or 0 if the literal
    // does not parse. The name and the capacity are ignored.
    return AddressLiteral("127.0.0.1", &addresses[0]) ? 1 : 0;
}

std::string Https(const TScriptedServer &server, const std::string &host = "127.0.0.1")
{
    return "https://" + host + ":" + std::to_string(server.Port()) + "/data";
}

// An empty result means no line matched. So size() > 0 tests whether a line is there, and
// contains() on a missing line is false.
QString LineStartingWith(const QStringList &log, const QString &start)
{
    for (const QString &line : log) {
        if (line.startsWith(start))
            return line;
    }
    return {};
}

bool LogMentions(const QStringList &log, const QString &text)
{
    for (const QString &line : log) {
        if (line.contains(text))
            return true;
    }
    return false;
}

// An engine wired to its own window, as the main window wires itself.
struct TProbe
{
    // Socket events are delivered as WM_SOCKET_EVENT to the engine's own window, once for this
    // engine, before any probe starts.
    TProbe() { Engine.Socket->AttachWindow(Engine.Handle(), WM_SOCKET_EVENT); }

    // Runs one probe to its end; false when it did not end in time.
    bool Run(const std::string &url)
    {
        // The count is taken before the start, so that a probe that already ended on this engine
        // is not taken as this one's end.
        const int endsBefore = Ends();
        // A nonzero result means no probe started, so there is nothing to wait for.
        if (Engine.StartProbe(url.c_str()) != 0)
            return false;
        return QTest::qWaitFor([&] { return Ends() > endsBefore; }, PROBE_WAIT_MS);
    }

    // Done, ConnectFailed and HttpFailed are added together, so a rise in any one of them counts
    // as the end.
    int Ends() const { return Engine.Done + Engine.ConnectFailed + Engine.HttpFailed; }

    TRecordingEngine Engine;
};

TTestCertificate::Options ForLoopback()
{
    return TTestCertificate::Options{};
}

} // namespace

class TestTls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void probeOverTls_data();
    void probeOverTls();
    void httpsProbeLogsEveryStep();
    void serverNameReachesTheServer_data();
    void serverNameReachesTheServer();
    void addressLiteralSendsNoServerName_data();
    void addressLiteralSendsNoServerName();
    void certificateLine_data();
    void certificateLine();
    void handshakeWithPlainServerIsConnectFailure();
    void stopDuringTlsReadThenProbeAgain();
    void opensslServer_data();
    void opensslServer();

private:
    QTemporaryDir Files;
    std::optional<TTestCertificate> Authority;
};

void TestTls::initTestCase()
{
    QVERIFY(Files.isValid());
    TTestCertificate::Options authority;
    authority.CommonName = "Vorn Test Authority";
    // No names and Authority set, so Make adds CA:TRUE and the keyCertSign usage.
    authority.DnsNames.clear();
    authority.IpAddresses.clear();
    authority.Authority = true;
    Authority = TTestCertificate::Make(authority);
    // The client trusts the system's roots and this authority: read once, at the first https connection.
    const QString roots = Files.filePath("roots.pem");
    // WriteFiles always writes both files. The key file is never read by the test.
    QVERIFY(Authority->WriteFiles(roots.toStdString(), Files.filePath("authority-key.pem").toStdString()));
    qputenv("SSL_CERT_FILE", roots.toLocal8Bit());
}

void TestTls::probeOverTls_data()
{
    QTest::addColumn<int>("maxVersion");
    QTest::addColumn<bool>("closeAlert");
    QTest::addColumn<QString>("protocol");
    QTest::newRow("TLS 1.2, ends with a close alert") << TLS1_2_VERSION << true << "TLSv1.2";
    QTest::newRow("TLS 1.2, ends with a bare TCP close") << TLS1_2_VERSION << false << "TLSv1.2";
    // maxVersion 0 puts no cap on the server, so TLS 1.3 and its session tickets are used.
    // protocol is the name the tls log line must start with.
    QTest::newRow("TLS 1.3 with session tickets, ends with a close alert") << 0 << true << "TLSv1.3";
    QTest::newRow("TLS 1.3 with session tickets, ends with a bare TCP close") << 0 << false << "TLSv1.3";
}

// Records of 16 KiB read 1 KiB at a time leave decrypted bytes that only the
// session knows of; tickets arrive while the window sends its request; a bare
// TCP close is the end of the response, as over plain HTTP. Each probe of two
// in a row is complete and measured.
void TestTls::probeOverTls()
{
    QFETCH(int, maxVersion);
    QFETCH(bool, closeAlert);
    QFETCH(QString, protocol);
    TTlsServer::Options options;
    options.MaxVersion = maxVersion;
    options.CloseAlert = closeAlert;
    // The 50000 filler bytes run over several 16 KiB records. Close then ends with an alert or
    // with a bare close, depending on closeAlert.
    TTlsServer server(TServerScript()
                          .ReadRequest()
                          .Send("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n")
                          .SendFiller(50000)
                          .Close(),
                      TTestCertificate::Make(ForLoopback()), options);
    QVERIFY(server.Start());
    TProbe probe;
    // Two rounds on one engine. The handshake count equal to round after each one shows that the
    // second probe made a new handshake.
    for (int round = 1; round <= 2; ++round) {
        QVERIFY(probe.Run(Https(server)));
        QCOMPARE(probe.Engine.Done, round);
        QCOMPARE(server.Handshakes(), round);
    }
    const QStringList &log = probe.Engine.Log;
    QCOMPARE(log.count("Connection is Secure/Encrypted"), 2);
    QVERIFY2(LineStartingWith(log, "-- tls: " + protocol + " ").size() > 0, qPrintable(log.join('\n')));
    // Each round's measurement line reports the full 50000 bytes, so a count of 2 shows that
    // neither probe lost the tail.
    QCOMPARE(log.filter(QRegularExpression("^50000 bytes received, time = \\d+, latency = \\d+, throughput = \\d+\\.$")).size(), 2);
    // The end of the stream is the peer's close, not a failure: no error event, none recorded.
    QVERIFY2(!LogMentions(log, "error"), qPrintable(log.join('\n')));
    // The peer's close is recorded as SOCKET_RECV_CLOSED rather than as a TLS failure.
    QCOMPARE(probe.Engine.Socket->FirstError.load(), int(SOCKET_RECV_CLOSED));
    QCOMPARE(server.LastRequest(), std::string("GET /data HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"));
    QCOMPARE(server.ServerName(), std::string()); // an address names no server
}

void TestTls::httpsProbeLogsEveryStep()
{
    TTlsServer server(TServerScript()
                          .ReadRequest()
                          .Send(TServerScript::Response("HTTP/1.0 200 OK", "hello", {"Server: test", "Content-Length: 5"}))
                          .Close(),
                      TTestCertificate::Make(ForLoopback()));
    QVERIFY(server.Start());
    TProbe probe;
    QVERIFY(probe.Run(Https(server)));
    const QString port = QString::number(server.Port());
    // "self-signed" because Make got no issuer. "90 days" comes from the default NotAfterSeconds,
    // which carries an extra hour.
    const QStringList expected = {
        "Opening connection to 127.0.0.1",
        "-- async_sock_connect_success --",
        "Connection established on port " + port + ".",
        "Connection is Secure/Encrypted",
        "-- tls: TLSv1.3 TLS_AES_256_GCM_SHA384, certificate: self-signed certificate, expires in 90 days --",
        "Requesting /data",
        "send GET /data HTTP/1.0",
        "send Host: 127.0.0.1",
        "send ",
        "HTTP/1.0 200 OK",
        "Server: test",
        "Content-Length: 5",
        "-- close --",
    };
    const QStringList log = probe.Engine.LogWithoutLastRead();
    QCOMPARE(log.mid(0, expected.size()), expected);
    // Two lines follow the expected ones: the measurement line and a last line that mentions tls.
    QCOMPARE(log.size(), expected.size() + 2);
    const QString measured = log.at(expected.size());
    QVERIFY2(QRegularExpression("^5 bytes received, time = \\d+, latency = \\d+, throughput = \\d+\\.$").match(measured).hasMatch(),
             qPrintable(measured));
    QVERIFY(log.last().contains(", tls "));
}

void TestTls::serverNameReachesTheServer_data()
{
    QTest::addColumn<QString>("certifiedName");
    QTest::addColumn<QString>("verdict");
    QTest::newRow("certificate for the name") << "probe.vorn.test" << "certificate: ok,";
    // Both rows are issued by the trusted authority, so the verdict differs only because of the
    // name.
    QTest::newRow("certificate for another name") << "other.vorn.test" << "certificate: hostname mismatch,";
}

void TestTls::serverNameReachesTheServer()
{
    QFETCH(QString, certifiedName);
    QFETCH(QString, verdict);
    TTestCertificate::Options names;
    names.CommonName = certifiedName.toStdString();
    names.DnsNames = {certifiedName.toStdString()};
    // With no IP addresses, only the DNS name can match.
    names.IpAddresses.clear();
    TTlsServer server(TServerScript().ReadRequest().Send(TServerScript::Response("HTTP/1.0 200 OK", "named")).Close(),
                      TTestCertificate::Make(names, &*Authority));
    QVERIFY(server.Start());
    // The lookup is put back right after the probe and before any QVERIFY, so a failing check
    // cannot return early and leave LookUpLoopback in place.
    const TVornSocket::NameLookup previous = TVornSocket::SetNameLookup(LookUpLoopback);
    TProbe probe;
    const bool ended = probe.Run(Https(server, "probe.vorn.test"));
    TVornSocket::SetNameLookup(previous);
    QVERIFY(ended);
    QCOMPARE(probe.Engine.Done, 1);
    // The host name from the URL is sent as the server name even when the certificate names
    // another host.
    QCOMPARE(server.ServerName(), std::string("probe.vorn.test"));
    QVERIFY2(LineStartingWith(probe.Engine.Log, "-- tls: ").contains(verdict), qPrintable(probe.Engine.Log.join('\n')));
}

void TestTls::addressLiteralSendsNoServerName_data()
{
    QTest::addColumn<int>("family");
    QTest::newRow("IPv4") << int(AF_INET);
    // family picks the server's listening address, and the URL comes from the server. The row name
    // says the IPv6 literal is written in brackets.
    QTest::newRow("IPv6 in brackets") << int(AF_INET6);
}

void TestTls::addressLiteralSendsNoServerName()
{
    QFETCH(int, family);
    TTestCertificate::Options addresses;
    // Both loopback addresses are certified, so either family can match.
    addresses.IpAddresses = {"127.0.0.1", "::1"};
    TTlsServer server(TServerScript().ReadRequest().Send(TServerScript::Response("HTTP/1.0 200 OK", "literal")).Close(),
                      TTestCertificate::Make(addresses, &*Authority));
    QVERIFY(server.Start(family));
    TProbe probe;
    QVERIFY(probe.Run(server.Url("/", "https")));
    QCOMPARE(probe.Engine.Done, 1);
    QCOMPARE(server.ServerName(), std::string());
    // The certificate is checked against the address instead.
    QVERIFY2(LineStartingWith(probe.Engine.Log, "-- tls: ").contains("certificate: ok,"),
             qPrintable(probe.Engine.Log.join('\n')));
}

void TestTls::certificateLine_data()
{
    QTest::addColumn<bool>("issued");
    QTest::addColumn<QString>("address");
    QTest::addColumn<long>("notAfterSeconds");
    QTest::addColumn<QString>("line");
    // Matches the default NotAfterSeconds, so every row except the expired one expects "expires in
    // 90 days".
    const long ninetyDays = 90L * 86400L + 3600L;
    QTest::newRow("self-signed") << false << "127.0.0.1" << ninetyDays
                                 << "certificate: self-signed certificate, expires in 90 days";
    QTest::newRow("issued by a trusted authority") << true << "127.0.0.1" << ninetyDays
                                                   << "certificate: ok, expires in 90 days";
    // notAfter is two days and an hour in the past, which is reported as -2 days.
    QTest::newRow("expired two days ago") << true << "127.0.0.1" << -(2L * 86400L + 3600L)
                                          << "certificate: certificate has expired, expires in -2 days";
    QTest::newRow("for another address") << true << "10.0.0.1" << ninetyDays
                                         << "certificate: IP address mismatch, expires in 90 days";
}

// A certificate that fails the check is reported, never refused: the probe completes.
void TestTls::certificateLine()
{
    QFETCH(bool, issued);
    QFETCH(QString, address);
    QFETCH(long, notAfterSeconds);
    QFETCH(QString, line);
    TTestCertificate::Options options = ForLoopback();
    options.IpAddresses = {address.toStdString()};
    // Thirty days back keeps notBefore earlier than every notAfter in the data, including the
    // expired row's.
    options.NotBeforeSeconds = -30L * 86400L;
    options.NotAfterSeconds = notAfterSeconds;
    TTlsServer server(TServerScript().ReadRequest().Send(TServerScript::Response("HTTP/1.0 200 OK", "checked")).Close(),
                      TTestCertificate::Make(options, issued ? &*Authority : nullptr));
    QVERIFY(server.Start());
    TProbe probe;
    QVERIFY(probe.Run(Https(server)));
    QCOMPARE(probe.Engine.Done, 1);
    // The whole line is compared. The default server version gives TLSv1.3 with this cipher.
    QCOMPARE(LineStartingWith(probe.Engine.Log, "-- tls: "), "-- tls: TLSv1.3 TLS_AES_256_GCM_SHA384, " + line + " --");
}

void TestTls::handshakeWithPlainServerIsConnectFailure()
{
    // A plain server answers the client hello with HTTP text, so the handshake fails. The probe
    // counts this as a connect failure, not an HTTP one.
    TScriptedServer server(TServerScript().Send("HTTP/1.0 400 Bad Request\r\n\r\n").Close());
    QVERIFY(server.Start());
    TProbe probe;
    QVERIFY(probe.Run(Https(server)));
    QCOMPARE(probe.Engine.ConnectFailed, 1);
    QCOMPARE(probe.Engine.Done, 0);
    const QStringList &log = probe.Engine.Log;
    QVERIFY2(LogMentions(log, "socket_fail_ssl_connect (-10)"), qPrintable(log.join('\n')));
    QVERIFY(!log.contains("Connection is Secure/Encrypted"));
}

// The reader waits for the rest of the body when the user stops: the close
// must not wait for it, and the next probe runs on a fresh session.
void TestTls::stopDuringTlsReadThenProbeAgain()
{
    const TTestCertificate certificate = TTestCertificate::Make(ForLoopback());
    // Sends only part of a body and then stays silent, so the reader is left waiting.
    TTlsServer silent(TServerScript().ReadRequest().Send("HTTP/1.0 200 OK\r\n\r\nfirst part").StaySilent(), certificate);
    TTlsServer normal(TServerScript().ReadRequest().Send(TServerScript::Response("HTTP/1.0 200 OK", "again")).Close(),
                      certificate);
    QVERIFY(silent.Start());
    QVERIFY(normal.Start());
    TProbe probe;
    QCOMPARE(probe.Engine.StartProbe(Https(silent).c_str()), 0);
    // Waits until the body has started, so the stop lands while a TLS read is waiting.
    QTRY_COMPARE_WITH_TIMEOUT(probe.Engine.FirstBodyCalls, 1, PROBE_WAIT_MS);
    probe.Engine.StopProbe();
    QCOMPARE(probe.Engine.Stopped, 1);
    // The same engine is used against a second server. A handshake count of 1 shows a new session
    // there.
    QVERIFY(probe.Run(Https(normal)));
    QCOMPARE(probe.Engine.Done, 1);
    QCOMPARE(normal.Handshakes(), 1);
}

void TestTls::opensslServer_data()
{
    QTest::addColumn<QString>("versionOption");
    QTest::addColumn<QString>("protocol");
    QTest::newRow("TLS 1.2") << "-tls1_2" << "TLSv1.2";
    QTest::newRow("TLS 1.3") << "-tls1_3" << "TLSv1.3";
}

// A second, independent server: the library's own test server in its web mode.
void TestTls::opensslServer()
{
    QFETCH(QString, versionOption);
    QFETCH(QString, protocol);
    const QString program = QStandardPaths::findExecutable("openssl");
    if (program.isEmpty())
        QSKIP("no openssl program on this machine");
    const QString certificatePath = Files.filePath("server.pem");
    const QString keyPath = Files.filePath("server-key.pem");
    QVERIFY(TTestCertificate::Make(ForLoopback()).WriteFiles(certificatePath.toStdString(), keyPath.toStdString()));
    // A free port is chosen up front because s_server is given the address to accept on.
    const uint16_t port = TScriptedServer::UnusedPort();
    QProcess server;
    server.start(program, {"s_server", "-accept", QString("127.0.0.1:%1").arg(port), "-cert", certificatePath, "-key",
                           keyPath, "-www", versionOption});
    QByteArray output;
    // Output is gathered across reads because "ACCEPT" can arrive split. Once it is there,
    // s_server is listening.
    QTRY_VERIFY_WITH_TIMEOUT((output += server.readAllStandardOutput()).contains("ACCEPT"), PROBE_WAIT_MS);
    TProbe probe;
    const bool ended = probe.Run("https://127.0.0.1:" + std::to_string(port) + "/");
    // Killed before the checks, so that a failing check does not leave the process running.
    server.kill();
    server.waitForFinished();
    QVERIFY(ended);
    const QStringList &log = probe.Engine.Log;
    QVERIFY2(probe.Engine.Done == 1, qPrintable(log.join('\n')));
    // In -www mode, s_server answers with this lower-case status line.
    QVERIFY(log.contains("HTTP/1.0 200 ok"));
    QVERIFY2(LineStartingWith(log, "-- tls: " + protocol + " ").contains("certificate: self-signed certificate, expires in 90 days"),
             qPrintable(log.join('\n')));
    QVERIFY(probe.Engine.BytesReceived > 0);
}

QTEST_MAIN(TestTls)
#include "tst_tls.moc"
