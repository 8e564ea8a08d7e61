// Pieces of the run without a window that need no network: where the
// metrics endpoint listens, and the exposition text of known probes.
#include "headlessoptions.h"
#include "probemetrics.h"

#include <QTest>

// Only the private slots run as tests; QTest runs listenAddress once for each row that
// listenAddress_data adds.
class HeadlessPartsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listenAddress_data();
    void listenAddress();
    void metricsText();
};

void HeadlessPartsTest::listenAddress_data()
{
    // Each row gives the text passed to ParseListenAddress, whether it must be accepted, and the
    // host and port it must produce.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("address and port") << "127.0.0.1:9464" << true << "127.0.0.1" << 9464;
    QTest::newRow("port alone listens on loopback") << "9464" << true << "127.0.0.1" << 9464;
    QTest::newRow("empty host listens on loopback") << ":9464" << true << "127.0.0.1" << 9464;
    QTest::newRow("localhost is loopback") << "localhost:1" << true << "127.0.0.1" << 1;
    QTest::newRow("every interface only when asked") << "0.0.0.0:9464" << true << "0.0.0.0" << 9464;
    // QHostAddress::toString prints an IPv6 address without brackets, so the expected host is ::1
    // and not [::1].
    QTest::newRow("IPv6 in brackets") << "[::1]:9464" << true << "::1" << 9464;
    QTest::newRow("port 0 picks a free one") << "127.0.0.1:0" << true << "127.0.0.1" << 0;
    // Refused rows fill host and port with an empty string and 0 only to complete the row;
    // listenAddress returns before reading them.
    QTest::newRow("host name is refused") << "metrics.test:9464" << false << "" << 0;
    // 65536 is one past the largest value a quint16 port can hold.
    QTest::newRow("port out of range") << "127.0.0.1:65536" << false << "" << 0;
    QTest::newRow("no port") << "127.0.0.1:" << false << "" << 0;
}

void HeadlessPartsTest::listenAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QHostAddress address;
    quint16 port = 0;
    // The return value says whether the text was accepted; address and port are read only after
    // that check.
    QCOMPARE(ParseListenAddress(text, &address, &port), accepted);
    if (!accepted)
        return;
    QTEST(address.toString(), "host");
    // The port is widened to int because QTEST needs the same type as the int "port" column.
    QTEST(int(port), "port");
}

void HeadlessPartsTest::metricsText()
{
    const QString url = QStringLiteral("http://h/\"q\"\\");
    // Both URLs are registered before any result arrives, which is why the quiet one still shows a
    // connect_failed counter of 0.
    TProbeMetrics metrics({url, QStringLiteral("http://quiet/")});
    // Worked through the buckets: 0 ms falls into le 0.0005, 1 ms into 0.001 (2 so far), 20 ms
    // into 0.025 (3), and 120000 ms = 120 s lies past 60, so only +Inf reaches 4. The sum is 0 +
    // 0.001 + 0.02 + 120 = 120.021.
    for (const int latencyMs : {0, 1, 20, 120000}) {
        TProbeResult result;
        result.Record.Url = url;
        result.Record.StatusCode = 200;
        result.Record.LatencyMs = latencyMs;
        // The last measured throughput is therefore 1000 + 120000 = 121000.
        result.Record.ThroughputBps = 1000 + latencyMs;
        // Four probes of 10 bytes plus the failed probe's 7 give the expected body_bytes_total of
        // 47.
        result.Record.BodyBytes = 10;
        // One "total" phase per result, in seconds, makes the phase count 4.
        result.Phases.emplace_back("total", latencyMs / 1000.0);
        result.TlsVersion = QStringLiteral("TLSv1.3");
        result.CertNotAfter = 1800000000;
        metrics.Add(result);
    }
    // This probe sets no latency, throughput, phases or TLS fields; its 503 replaces the last
    // status code while the other last figures keep the values from the 120000 ms probe.
    TProbeResult failed;
    failed.Record.Url = url;
    failed.Record.Outcome = ProbeOutcome::HttpFailed;
    failed.Record.StatusCode = 503;
    failed.Record.BodyBytes = 7;
    metrics.Add(failed);

    // Each expected line is matched as a substring, so the order of the rendered lines is not
    // checked.
    const QByteArray text = metrics.Render();
    const QByteArray label = "url=\"http://h/\\\"q\\\"\\\\\"";
    const QByteArray expected[] = {
        "vornlarkmeter_probes_total{" + label + ",outcome=\"ok\"} 4\n",
        "vornlarkmeter_probes_total{" + label + ",outcome=\"http_failed\"} 1\n",
        "vornlarkmeter_probes_total{url=\"http://quiet/\",outcome=\"connect_failed\"} 0\n",
        // Buckets count up to and including their bound, and add up.
        "vornlarkmeter_probe_latency_seconds_bucket{" + label + ",le=\"0.0005\"} 1\n",
        "vornlarkmeter_probe_latency_seconds_bucket{" + label + ",le=\"0.001\"} 2\n",
        "vornlarkmeter_probe_latency_seconds_bucket{" + label + ",le=\"0.025\"} 3\n",
        "vornlarkmeter_probe_latency_seconds_bucket{" + label + ",le=\"60\"} 3\n",
        "vornlarkmeter_probe_latency_seconds_bucket{" + label + ",le=\"+Inf\"} 4\n",
        "vornlarkmeter_probe_latency_seconds_sum{" + label + "} 120.021\n",
        "vornlarkmeter_probe_latency_seconds_count{" + label + "} 4\n",
        "vornlarkmeter_probe_phase_seconds_count{" + label + ",phase=\"total\"} 4\n",
        // The failure moves the counters but not the last measured figures.
        "vornlarkmeter_probe_throughput_bytes_per_second{" + label + "} 121000\n",
        "vornlarkmeter_body_bytes_total{" + label + "} 47\n",
        "vornlarkmeter_probe_status_code{" + label + "} 503\n",
        "vornlarkmeter_tls_cert_expiry_timestamp_seconds{" + label + "} 1800000000\n",
        "vornlarkmeter_tls_info{" + label + ",version=\"TLSv1.3\"} 1\n",
        "# TYPE vornlarkmeter_probe_latency_seconds histogram\n",
    };
    for (const QByteArray &line : expected)
        QVERIFY2(text.contains(line), line.constData());
    // A URL without a measured probe has no last figures to show.
    QVERIFY(!text.contains("vornlarkmeter_probe_throughput_bytes_per_second{url=\"http://quiet/\"}"));
}

// QTEST_GUILESS_MAIN builds a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(HeadlessPartsTest)
#include "tst_headlessparts.moc"
