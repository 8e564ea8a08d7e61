// A real Prometheus server on loopback scrapes the program while it probes
// a scripted server; its query API then gives the probe counter and a p95
// worked out from the latency histogram.
#include "headlessprocess.h"
#include "scriptedserver.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <cmath>
#include <csignal>

namespace {

// 60 s covers many of the 1 s scrapes and evaluations that Prometheus needs before a query can
// answer.
constexpr int QUERY_TIMEOUT_MS = 60000;

quint16 FreePort()
{
    // Listening on port 0 lets the system pick a free port; the server closes when the function
    // returns, which frees the port for Prometheus.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The value of an instant query's first sample; NaN when there is none yet.
double QueryValue(quint16 port, const QString &query)
{
    QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v1/query").arg(port));
    QUrlQuery parameters;
    parameters.addQueryItem(QStringLiteral("query"), query);
    url.setQuery(parameters);
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(url));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // If the reply is unfinished or not JSON, the parsed object is empty and the function returns
    // NaN, so the QTRY loops that call it keep polling.
    finished.wait(10000);
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    const QJsonArray result = answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("result")).toArray();
    if (result.isEmpty())
        return std::nan("");
    // Each sample's value is [timestamp, "number as string"], so element 1 is read as a string and
    // then converted.
    return result.first().toObject().value(QStringLiteral("value")).toArray().at(1).toString().toDouble();
}

// The fenced blocks of the Prometheus page whose opening fence names language.
QStringList DocBlocks(const QString &language)
{
    // VORN_DOCS_DIR is a string literal joined to the file name at compile time.
    QFile page(QStringLiteral(VORN_DOCS_DIR "/prometheus.md"));
    // A missing page gives no blocks, which the callers' size checks then reject.
    if (!page.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(page.readAll());
    QStringList blocks;
    const QString fence = QStringLiteral("```") + language + QLatin1Char('\n');
    // After each fence, the search goes on from the block's first character; a closing fence
    // followed by a newline does not match the opening fence, so only the named language's blocks
    // are collected.
    for (qsizetype at = text.indexOf(fence); at >= 0; at = text.indexOf(fence, at)) {
        at += fence.size();
        const qsizetype end = text.indexOf(QStringLiteral("```"), at);
        blocks << text.mid(at, end - at);
    }
    return blocks;
}

bool WriteFile(const QString &path, const QString &text)
{
    QFile file(path);
    // The write counts only when every UTF-8 byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

} // namespace

class PrometheusTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void documentedConfigAndRulesPass();
    void scrapedCounterAndPercentile();
};

void PrometheusTest::documentedConfigAndRulesPass()
{
    // QFAIL rather than QSKIP, so a machine without promtool fails this test instead of passing it
    // silently.
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        QFAIL("promtool is missing: scripts/install-deps.sh installs it");
    const QStringList blocks = DocBlocks(QStringLiteral("yaml"));
    QCOMPARE(blocks.size(), 2); // prometheus.yml, then the rules file it names
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.filePath(QStringLiteral("prometheus.yml")), blocks[0]));
    QVERIFY(WriteFile(dir.filePath(QStringLiteral("vornlarkmeter-rules.yml")), blocks[1]));
    QProcess check;
    // Both files are written into the same directory and promtool runs there, so the rules file
    // that prometheus.yml names can be found.
    check.setWorkingDirectory(dir.path());
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("config"), QStringLiteral("prometheus.yml")});
    QVERIFY(check.waitForFinished(30000));
    const QByteArray said = check.readAllStandardOutput() + check.readAllStandardError();
    // Output from both streams is joined so that the failure message shows whatever promtool
    // printed.
    QVERIFY2(check.exitCode() == 0 && said.contains("3 rules found"), said.constData());
}

void PrometheusTest::scrapedCounterAndPercentile()
{
    const QString prometheusPath = QStandardPaths::findExecutable(QStringLiteral("prometheus"));
    if (prometheusPath.isEmpty())
        QFAIL("prometheus is missing: scripts/install-deps.sh installs it");
    // Replies held back 20 ms, so the p95 has a known floor.
    TScriptedServer server(
        TServerScript().ReadRequest().Pause(20).Send(TServerScript::Response("HTTP/1.0 200 OK", "scraped")).Close());
    // Start brings up the scripted server; Url() then gives the address the program will probe.
    QVERIFY(server.Start());
    const QString url = QString::fromStdString(server.Url());

    THeadlessProcess program;
    // --metrics-listen on port 0 lets the system choose the port, which WaitForMetricsPort then
    // reads back from the program; 0 means it never reported one.
    QVERIFY(program.Start({"--delay", "0.2", "--metrics-listen", "127.0.0.1:0", url}));
    const quint16 metricsPort = program.WaitForMetricsPort();
    QVERIFY2(metricsPort != 0, program.Err().constData());

    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("prometheus.yml")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // A 1 s scrape interval gives the 5 s rate window several samples.
    config.write(QStringLiteral("global:\n"
                                "  scrape_interval: 1s\n"
                                "  evaluation_interval: 1s\n"
                                "scrape_configs:\n"
                                "  - job_name: vornlarkmeter\n"
                                "    static_configs:\n"
                                "      - targets: ['127.0.0.1:%1']\n")
                     .arg(metricsPort)
                     .toUtf8());
    config.close();
    const quint16 prometheusPort = FreePort();
    QProcess prometheus;
    // Prometheus's stderr goes to the test's own stderr so that its warnings show up; stdout is
    // discarded.
    prometheus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    prometheus.setStandardOutputFile(QProcess::nullDevice());
    prometheus.start(prometheusPath, {QStringLiteral("--config.file=") + config.fileName(),
                                      QStringLiteral("--storage.tsdb.path=") + dir.filePath(QStringLiteral("data")),
                                      QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(prometheusPort),
                                      QStringLiteral("--log.level=warn")});
    QVERIFY(prometheus.waitForStarted(10000));

    // The selector keeps every query to the series of the one probed URL.
    const QString selector = QStringLiteral("{url=\"%1\"}").arg(url);
    double probes = 0.0;
    // The assignment inside the condition keeps the last value for the qInfo line below.
    QTRY_VERIFY_WITH_TIMEOUT(
        (probes = QueryValue(prometheusPort, "sum(vornlarkmeter_probes_total" + selector + ")")) >= 3.0,
        QUERY_TIMEOUT_MS);
    QCOMPARE(QueryValue(prometheusPort, "vornlarkmeter_probes_total{outcome=\"http_failed\"}"), 0.0);
    double p95 = std::nan("");
    // histogram_quantile stays NaN until the 5 s window holds at least two scrapes with rising
    // buckets, so the loop waits for a finite value.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::isfinite(p95 = QueryValue(prometheusPort,
                                       "histogram_quantile(0.95, sum by (le) (rate(vornlarkmeter_probe_latency_seconds_bucket"
                                           + selector + "[5s])))")),
        QUERY_TIMEOUT_MS);
    qInfo("Prometheus: %g probes counted, p95 latency %g s", probes, p95);
    // The floor is 10 ms, not the 20 ms pause, because histogram_quantile interpolates inside a
    // bucket and can land below the true delay.
    QVERIFY2(p95 >= 0.01 && p95 <= 60.0, QByteArray::number(p95).constData());
    // The page's queries give an answer for the probed URL: the p95 and a failure share of 0.
    const QStringList queries = DocBlocks(QStringLiteral("promql"));
    QCOMPARE(queries.size(), 2);
    for (const QString &query : queries)
        QVERIFY2(std::isfinite(QueryValue(prometheusPort, query)), qPrintable(query));
    // The second documented query is the failure share, which must be 0 because no probe failed.
    QCOMPARE(QueryValue(prometheusPort, queries[1]), 0.0);

    // Prometheus is stopped first so that it no longer scrapes; the program then gets SIGTERM and
    // must exit with code 0.
    prometheus.terminate();
    QVERIFY(prometheus.waitForFinished(30000));
    program.Signal(SIGTERM);
    QCOMPARE(program.Finish(), 0);
}

QTEST_GUILESS_MAIN(PrometheusTest)
#include "tst_prometheus.moc"
