// The program with --headless against scripted loopback servers: usage,
// the line per probe, the summary, exit codes, CSV, stop signals, and the
// metrics endpoint checked by Prometheus's own tool.
#include "headlessprocess.h"
#include "scriptedserver.h"
#include "tlsserver.h"

#include <QDateTime>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <numeric>

namespace {

// Seven figures and eight phase spans come before the reason, which may hold spaces.
constexpr int REASON_FIELD = 15;

// The script reads one request, sends the given status line and body, and then closes the
// connection.
TServerScript Answer(const std::string &statusLine, const std::string &body)
{
    return TServerScript().ReadRequest().Send(TServerScript::Response(statusLine, body)).Close();
}

QString Url(const TScriptedServer &server)
{
    return QString::fromStdString(server.Url());
}

// Blocks for up to ten seconds for the reply. The status comes back as 0 when the reply carries no
// HTTP status.
QByteArray Get(quint16 port, const QString &path, int *status = nullptr)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply =
        manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path))));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(10000);
    if (status != nullptr)
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

} // namespace

class HeadlessTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void usage_data();
    void usage();
    void outcomes_data();
    void outcomes();
    void csvHoldsTheSameRows();
    void stopSignalPrintsTheSummary_data();
    void stopSignalPrintsTheSummary();
    void metricsPassPromtoolAndSurviveBadRequests();
    void metricsOfAnHttpsTarget();
};

void HeadlessTest::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("says");

    // Rows that exit with 0 search stdout for the text, and the others search stderr.
    QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("--metrics-listen <HOST:PORT>");
    QTest::newRow("version") << QStringList{"--version"} << 0 << QByteArray("vornlarkmeter 1.3");
    QTest::newRow("no URL") << QStringList{} << 2 << QByteArray("No URL given.");
    QTest::newRow("URL without a scheme") << QStringList{"example.test/"} << 2 << QByteArray("Bad URL format");
    QTest::newRow("scheme alone") << QStringList{"http://"} << 2 << QByteArray("Bad URL format: http:// (the URL names no host)");
    QTest::newRow("port out of range") << QStringList{"http://127.0.0.1:70000/"} << 2
                                       << QByteArray("(the port must lie between 1 and 65535)");
    // The first URL is valid, so the error comes from the second, malformed one.
    QTest::newRow("second URL refused") << QStringList{"http://127.0.0.1:9/", "http://[::1/"} << 2
                                        << QByteArray("(the IPv6 address in the URL lacks its closing ])");
    // Only the option's name is checked, not the way the message presents it.
    QTest::newRow("unknown option") << QStringList{"--fast", "http://h/"} << 2 << QByteArray("fast");
    QTest::newRow("negative delay") << QStringList{"--delay", "-1", "http://h/"} << 2 << QByteArray("--delay");
    QTest::newRow("count of 0") << QStringList{"--count", "0", "http://h/"} << 2 << QByteArray("--count");
    QTest::newRow("listen on a name") << QStringList{"--metrics-listen", "host.test:9464", "http://h/"} << 2
                                      << QByteArray("--metrics-listen");
    QTest::newRow("listen port out of range") << QStringList{"--metrics-listen", "127.0.0.1:70000", "http://h/"} << 2
                                              << QByteArray("--metrics-listen");
    QTest::newRow("CSV file that cannot be written")
        << QStringList{"--csv", "/nonexistent-dir/probes.csv", "http://h/"} << 2 << QByteArray("cannot write");
}

void HeadlessTest::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, says);

    THeadlessProcess program;
    QVERIFY(program.Start(arguments));
    QCOMPARE(program.Finish(), exitCode);
    // The stream is chosen by the expected exit code. On failure, stderr is shown as the message.
    QVERIFY2((exitCode == 0 ? program.Out() : program.Err()).contains(says), program.Err().constData());
    // None of these runs may probe anything, whether it succeeds or fails.
    QVERIFY(program.ProbeLines().isEmpty());
}

void HeadlessTest::outcomes_data()
{
    QTest::addColumn<QStringList>("statusLines"); // one scripted server per entry; empty: nothing listens
    QTest::addColumn<QStringList>("outcomes");
    QTest::addColumn<QStringList>("reasons");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("good target") << QStringList{"HTTP/1.0 200 OK"} << QStringList{"ok 200"} << QStringList{"-"} << 0;
    QTest::newRow("failing target") << QStringList{"HTTP/1.0 503 Busy"} << QStringList{"http_failed 503"}
                                    << QStringList{"HTTP status 503, not 2xx"} << 1;
    QTest::newRow("target that refuses the connection")
        << QStringList{""} << QStringList{"connect_failed -"} << QStringList{"connection refused"} << 1;
    QTest::newRow("a good and a failing target")
        << QStringList{"HTTP/1.0 200 OK", "HTTP/1.0 404 Not Found"} << QStringList{"ok 200", "http_failed 404"}
        << QStringList{"-", "HTTP status 404, not 2xx"} << 1;
}

void HeadlessTest::outcomes()
{
    QFETCH(QStringList, statusLines);
    QFETCH(QStringList, outcomes);
    QFETCH(QStringList, reasons);
    QFETCH(int, exitCode);
    // Each URL is probed this many times, so the run prints COUNT lines per URL.
    constexpr int COUNT = 3;

    std::vector<std::unique_ptr<TScriptedServer>> servers;
    QStringList urls;
    for (const QString &statusLine : statusLines) {
        if (statusLine.isEmpty()) {
            urls << QStringLiteral("http://127.0.0.1:%1/").arg(TScriptedServer::UnusedPort());
            continue;
        }
        // The body "twelve bytes" is 12 bytes long, which is the figure expected in the body-bytes
        // field of an ok line.
        servers.push_back(std::make_unique<TScriptedServer>(Answer(statusLine.toStdString(), "twelve bytes")));
        QVERIFY(servers.back()->Start());
        urls << Url(*servers.back());
    }

    THeadlessProcess program;
    // With --count, the program exits by itself after the probes, so Finish needs no signal.
    QVERIFY(program.Start(QStringList{"--delay", "0.4", "--count", QString::number(COUNT)} + urls));
    QCOMPARE(program.Finish(), exitCode);
    const QList<QByteArray> lines = program.ProbeLines();
    QCOMPARE(lines.size(), COUNT * urls.size());
    for (qsizetype u = 0; u < urls.size(); ++u) {
        const QByteArray url = urls[u].toUtf8();
        int seen = 0;
        for (const QByteArray &line : lines) {
            // The fields are the time, the URL, the outcome, the status, the latency, the
            // throughput, the body bytes and eight phase spans, followed by the reason words.
            const QList<QByteArray> fields = line.split(' ');
            // More than REASON_FIELD fields guarantees at least one reason word, even if it is
            // just "-".
            QVERIFY(fields.size() > REASON_FIELD);
            if (fields[1] != url)
                continue;
            ++seen;
            QVERIFY(QDateTime::fromString(QString::fromLatin1(fields[0]), Qt::ISODateWithMs).isValid());
            // The outcome and status are compared as one string, for example "http_failed 503" or
            // "connect_failed -".
            QCOMPARE(fields[2] + ' ' + fields[3], outcomes[u].toUtf8());
            const bool ok = fields[2] == "ok";
            QCOMPARE(fields[4] != "-", ok); // latency only for a measured probe
            // A failing server also sent the 12-byte body, yet its line must show 0, so body bytes
            // are reported only for ok probes.
            QCOMPARE(fields[6], ok ? QByteArray("12") : QByteArray("0"));
            // The reason is joined back on spaces because it may hold several words.
            QCOMPARE(fields.mid(REASON_FIELD).join(' '), reasons[u].toUtf8());
        }
        QCOMPARE(seen, COUNT);
        // Each URL in these rows always succeeds or always fails, so the failure count is either 0
        // or COUNT.
        const int failed = outcomes[u].startsWith(QLatin1String("ok")) ? 0 : COUNT;
        const QByteArray counts = QByteArray::number(COUNT) + " probes, " + QByteArray::number(COUNT - failed)
            + " ok, " + QByteArray::number(failed) + " failed";
        // Each URL gets its own statistics block, for example "--- URL probe statistics ---"
        // followed by "3 probes, 0 ok, 3 failed".
        QVERIFY2(program.Out().contains("--- " + url + " probe statistics ---\n" + counts), program.Out().constData());
    }
}

void HeadlessTest::csvHoldsTheSameRows()
{
    // The comma in the body never reaches the CSV file. The comma that matters is the one in the
    // 500 server's reason, "HTTP status 500, not 2xx".
    TScriptedServer good(Answer("HTTP/1.0 200 OK", "body, with a comma"));
    TScriptedServer bad(Answer("HTTP/1.0 500 Oops", ""));
    QVERIFY(good.Start());
    QVERIFY(bad.Start());
    QTemporaryDir dir;
    const QString csvPath = dir.filePath(QStringLiteral("probes.csv"));

    THeadlessProcess program;
    QVERIFY(program.Start({"--delay", "0.2", "--count", "2", "--csv", csvPath, Url(good), Url(bad)}));
    // The exit code is 1 because one of the two targets fails.
    QCOMPARE(program.Finish(), 1);

    QFile csv(csvPath);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = csv.readAll().split('\n');
    // Rows end in CR LF, so after splitting on LF, each row keeps a trailing CR.
    QCOMPARE(rows.first(), QByteArray("time,url,outcome,status,latency_ms,throughput_bps,body_bytes,lookup_ms,connect_ms,tls_ms,request_ms,first_byte_ms,headers_ms,body_ms,total_ms,reason\r"));
    const QList<QByteArray> lines = program.ProbeLines();
    QCOMPARE(rows.size(), lines.size() + 2); // the header, and nothing after the last CR LF
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The same fields in the same order; an absent figure is "-" on the
        // screen and an empty cell in the file. Only the reason holds a comma.
        QList<QByteArray> fields = lines[i].split(' ');
        QByteArray reason = fields.mid(REASON_FIELD).join(' ');
        fields = fields.mid(0, REASON_FIELD);
        // The reason is quoted only when it holds a comma. An ok line's "-" reason has none and
        // becomes an empty cell in the loop below.
        fields.append(reason.contains(',') ? '"' + reason + '"' : reason);
        for (QByteArray &field : fields) {
            if (field == "-")
                field.clear();
        }
        // Row 0 is the header, so screen line i matches file row i + 1, in the same order.
        QCOMPARE(rows[i + 1], fields.join(',') + '\r');
    }
}

void HeadlessTest::stopSignalPrintsTheSummary_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void HeadlessTest::stopSignalPrintsTheSummary()
{
    QFETCH(int, signalNumber);
    // The server holds the reply back, so that the signal may well find a probe under way.
    TScriptedServer server(TServerScript().ReadRequest().Pause(50).Send(TServerScript::Response("HTTP/1.0 200 OK", "x")).Close());
    QVERIFY(server.Start());

    THeadlessProcess program;
    // Without --count, the program keeps probing until it gets the signal.
    QVERIFY(program.Start({"--delay", "0.1", Url(server)}));
    // Waiting for two lines means the summary covers at least two probes, so min, max and jitter
    // have something to compare.
    QVERIFY2(program.WaitForProbeLines(2), program.Err().constData());
    program.Signal(signalNumber);
    // After a stop signal with every probe ok, the program exits with 0.
    QCOMPARE(program.Finish(), 0);
    const QList<QByteArray> lines = program.ProbeLines();
    const qsizetype printed = lines.size();
    // The summary's probe count must equal the printed lines, so a probe cut off by the signal is
    // neither printed nor counted.
    QVERIFY(program.Out().contains("\n--- " + Url(server).toUtf8() + " probe statistics ---\n"
                                   + QByteArray::number(printed) + " probes, " + QByteArray::number(printed)
                                   + " ok, 0 failed, 0.0% failed\nlatency min/avg/max = "));

    // The summary's figures are those of the printed probes, not of some other count.
    QList<int> latencies;
    for (const QByteArray &line : lines)
        latencies.append(line.split(' ')[4].toInt());
    const auto [least, most] = std::minmax_element(latencies.cbegin(), latencies.cend());
    const QRegularExpression summary(QStringLiteral(
        "latency min/avg/max = (\\d+)/([\\d.]+)/(\\d+) ms\nlatency p50/p95/p99 = ([\\d.]+)/([\\d.]+)/([\\d.]+) ms, jitter ([\\d.]+) ms\n"));
    const QRegularExpressionMatch figures = summary.match(QString::fromUtf8(program.Out()));
    QVERIFY2(figures.hasMatch(), program.Out().constData());
    QCOMPARE(figures.captured(1).toInt(), *least);
    QCOMPARE(figures.captured(3).toInt(), *most);
    const double mean = std::accumulate(latencies.cbegin(), latencies.cend(), 0.0) / printed;
    // The mean may differ from the exact average only by the rounding of the printed figure.
    QVERIFY(std::abs(figures.captured(2).toDouble() - mean) <= 0.05);
    // Percentiles come in microseconds, the whole-millisecond figures from ticks: one apart at most.
    double previous = *least - 1.0;
    for (int group = 4; group <= 6; ++group) {
        const double percentile = figures.captured(group).toDouble();
        QVERIFY2(percentile >= previous && percentile <= *most + 1.0, qPrintable(figures.captured(0)));
        previous = percentile;
    }
    // Jitter is a mean of differences of two such figures, each off by less than 1 ms either way.
    QVERIFY2(figures.captured(7).toDouble() <= *most - *least + 2.0, qPrintable(figures.captured(0)));
}

void HeadlessTest::metricsPassPromtoolAndSurviveBadRequests()
{
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    // A missing promtool fails the test instead of skipping it.
    if (promtool.isEmpty())
        QFAIL("promtool is missing: scripts/install-deps.sh installs it");
    TScriptedServer good(Answer("HTTP/1.0 200 OK", "hello"));
    TScriptedServer bad(Answer("HTTP/1.0 404 Not Found", ""));
    QVERIFY(good.Start());
    QVERIFY(bad.Start());

    const uint16_t refusedPort = TScriptedServer::UnusedPort();

    THeadlessProcess program;
    // Asking to listen on port 0 lets the system pick a free port, which the program then reports
    // on stderr.
    QVERIFY(program.Start({"--delay", "0.1", "--metrics-listen", "127.0.0.1:0", Url(good), Url(bad),
                           QStringLiteral("http://127.0.0.1:%1/").arg(refusedPort)}));
    const quint16 port = program.WaitForMetricsPort();
    QVERIFY2(port != 0, program.Err().constData());
    QVERIFY(program.WaitForProbeLines(6));

    int status = 0;
    const QByteArray metrics = Get(port, QStringLiteral("/metrics"), &status);
    QCOMPARE(status, 200);
    const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(refusedPort);
    for (const auto &[url, outcome] : {std::pair{Url(good), "ok"}, std::pair{Url(bad), "http_failed"},
                                       std::pair{refused, "connect_failed"}}) {
        // The pattern is anchored at the start of a line, the URL is escaped because it holds dots
        // and a colon, and the count must begin with 1 to 9, so it is at least 1.
        const QRegularExpression counted(QStringLiteral("^vornlarkmeter_probes_total\\{url=\"%1\",outcome=\"%2\"\\} [1-9]")
                                             .arg(QRegularExpression::escape(url), QLatin1String(outcome)),
                                         QRegularExpression::MultilineOption);
        QVERIFY2(counted.match(QString::fromUtf8(metrics)).hasMatch(), metrics.constData());
    }
    QVERIFY(metrics.contains("vornlarkmeter_probe_latency_seconds_bucket{url=\"" + Url(good).toUtf8() + "\",le=\"0.0005\"}"));
    QProcess check;
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    QVERIFY(check.waitForStarted());
    // The metrics text goes to promtool on stdin. Closing the write channel gives promtool its end
    // of input.
    check.write(metrics);
    check.closeWriteChannel();
    QVERIFY(check.waitForFinished(30000));
    // promtool's stdout and stderr together form the failure message.
    QVERIFY2(check.exitCode() == 0, (check.readAllStandardOutput() + check.readAllStandardError()).constData());

    // Bytes that are not HTTP, a request cut short and left open, and an unknown path.
    QTcpSocket garbage;
    garbage.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(garbage.waitForConnected(5000));
    // 4096 bytes of 0x01, then a blank line, make a request that is not HTTP.
    garbage.write(QByteArray(4096, '\x01') + "\r\n\r\n");
    QTcpSocket cutShort;
    cutShort.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(cutShort.waitForConnected(5000));
    cutShort.write("GET /metr");
    // This connection stays open with half a request while the next request is made, so a stalled
    // client must not block the endpoint.
    QVERIFY(cutShort.waitForBytesWritten(5000));
    Get(port, QStringLiteral("/nothing-here"), &status);
    QCOMPARE(status, 404);

    // Probing goes on and the endpoint still answers.
    const qsizetype before = program.ProbeLines().size();
    // Six more probe lines than before show that probing went on through the bad requests.
    QVERIFY(program.WaitForProbeLines(static_cast<int>(before) + 6));
    QVERIFY(Get(port, QStringLiteral("/metrics"), &status).contains("vornlarkmeter_probes_total"));
    QCOMPARE(status, 200);
    program.Signal(SIGTERM);
    // The exit code is 1 here, not 0 as in the signal test, because two of the targets fail.
    QCOMPARE(program.Finish(), 1);
}

void HeadlessTest::metricsOfAnHttpsTarget()
{
    // Thirty days in seconds, used for both the certificate's lifetime and the expected expiry.
    constexpr long VALID_SECONDS = 30L * 86400L;
    TTestCertificate::Options certificate;
    certificate.NotAfterSeconds = VALID_SECONDS;
    const qint64 expiry = QDateTime::currentSecsSinceEpoch() + VALID_SECONDS;
    TTlsServer server(Answer("HTTP/1.0 200 OK", "secret"), TTestCertificate::Make(certificate));
    QVERIFY(server.Start());
    const QString url = QString::fromStdString(server.Url("/", "https"));

    THeadlessProcess program;
    QVERIFY(program.Start({"--delay", "0.2", "--metrics-listen", "127.0.0.1:0", url}));
    const quint16 port = program.WaitForMetricsPort();
    QVERIFY2(port != 0, program.Err().constData());
    QVERIFY(program.WaitForProbeLines(1));
    // The probe line must show the https URL followed by "ok 200".
    QVERIFY2(program.ProbeLines().first().contains(' ' + url.toUtf8() + " ok 200 "), program.Out().constData());

    const QString metrics = QString::fromUtf8(Get(port, QStringLiteral("/metrics")));
    const QString label = QStringLiteral("{url=\"%1\"").arg(url);
    // The TLS info line for this URL must name the negotiated protocol version and have the value
    // 1.
    QVERIFY2(metrics.contains(QStringLiteral("vornlarkmeter_tls_info") + label + QStringLiteral(",version=\"TLSv1.3\"} 1\n")),
             qPrintable(metrics));
    const QRegularExpression expiryLine(QStringLiteral("^vornlarkmeter_tls_cert_expiry_timestamp_seconds\\{url=\"%1\"\\} (\\d+)$")
                                            .arg(QRegularExpression::escape(url)),
                                        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = expiryLine.match(metrics);
    QVERIFY2(match.hasMatch(), qPrintable(metrics));
    // The certificate was made a moment before the clock was read here.
    QVERIFY(qAbs(match.captured(1).toLongLong() - expiry) <= 60);
    program.Signal(SIGTERM);
    // The only target succeeds, so SIGTERM ends the run with 0.
    QCOMPARE(program.Finish(), 0);
}

// QTEST_GUILESS_MAIN uses a core application with no widgets, which is all that the processes,
// sockets and network replies here need.
QTEST_GUILESS_MAIN(HeadlessTest)
#include "tst_headless.moc"
