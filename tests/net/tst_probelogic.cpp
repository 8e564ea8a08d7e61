// Pure logic of a probe: the URL split, the status line, the measurement arithmetic.
#include "httpcon.h"
#include "probeoutcome.h"
#include "probestats.h"
#include "urlsplit.h"

#include <QTest>

namespace {

// Reaches the status-line parser without a connection.
class TStatusLineEngine : public THttpCon
{
public:
    // Calls the protected ParseStatusLine and returns the StatusCode it left behind.
    int Parse(const char *line)
    {
        ParseStatusLine(line);
        return StatusCode;
    }
};

} // namespace

class TestProbeLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void splitUrl_data();
    void splitUrl();
    void statusLine_data();
    void statusLine();
    void replyShape_data();
    void replyShape();
    void urlRefusals_data();
    void urlRefusals();
    void throughput_data();
    void throughput();
    void runningStatistics();
    void bodyCountPastTwoGiB();
};

void TestProbeLogic::splitUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("scheme");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("path");

    // Port -1 means the URL named none. Scheme reads 1 for http and 2 for https in any case, 3 for
    // file and 0 otherwise. Refused rows leave host empty and path holding the whole URL.
    QTest::newRow("plain http with a path") << "http://example.test/index.html" << 1 << 1 << "example.test" << -1 << "/index.html";
    QTest::newRow("scheme in any case, port, query and fragment")
        << "HTTPS://Host:8443/a/b?c=1#f" << 1 << 2 << "Host" << 8443 << "/a/b?c=1#f";
    QTest::newRow("host without a path requests /") << "http://host" << 1 << 1 << "host" << -1 << "/";
    // Both a non-numeric port and one too large to hold come out as 0.
    QTest::newRow("port part that is not a number reads as 0") << "http://host:abc/x" << 1 << 1 << "host" << 0 << "/x";
    QTest::newRow("port 0") << "https://host:0/" << 1 << 2 << "host" << 0 << "/";
    // SplitUrl accepts an empty host. UrlProblem is where a missing host is refused.
    QTest::newRow("empty host is not refused here") << "http:///x" << 1 << 1 << "" << -1 << "/x";
    QTest::newRow("a port too large for a number keeps the default")
        << "http://host:99999999999999999999/" << 1 << 1 << "host" << 0 << "/";
    QTest::newRow("file URL is refused") << "file:///etc/passwd" << 0 << 3 << "" << -1 << "file:///etc/passwd";
    QTest::newRow("other scheme is refused") << "ftp://host/" << 0 << 0 << "" << -1 << "ftp://host/";
    QTest::newRow("no scheme is refused") << "host/path" << 0 << 0 << "" << -1 << "host/path";
    QTest::newRow("IPv6 host keeps its brackets") << "http://[::1]:8080/x" << 1 << 1 << "[::1]" << 8080 << "/x";
    QTest::newRow("IPv6 host without a port or path") << "https://[2001:db8::1]" << 1 << 2 << "[2001:db8::1]" << -1 << "/";
}

void TestProbeLogic::splitUrl()
{
    QFETCH(QString, url);
    // The last argument passes the buffers' capacity, which is the same for both.
    char host[THttpCon::TEXT_BYTES];
    char path[THttpCon::TEXT_BYTES];
    int port = 0;
    int scheme = 0;
    const QByteArray bytes = url.toLatin1();
    QTEST(SplitUrl(bytes.constData(), -1, host, &port, path, &scheme, sizeof host), "result");
    QTEST(scheme, "scheme");
    QTEST(QString::fromLatin1(host), "host");
    QTEST(port, "port");
    QTEST(QString::fromLatin1(path), "path");
}

void TestProbeLogic::statusLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("code");

    QTest::newRow("ordinary") << "HTTP/1.0 200 OK" << 200;
    QTest::newRow("redirect") << "HTTP/1.1 302 Found" << 302;
    QTest::newRow("leading blanks") << "   HTTP/1.0 404 Not Found" << 404;
    QTest::newRow("blanks before the number") << "HTTP/1.0    299" << 299;
    // A line without a space yields 2, and a tab does not count as a space. A non-number gives 0,
    // a negative number is kept and an overflowing one gives 0.
    QTest::newRow("single word") << "HTTP/1.0" << 2;
    QTest::newRow("a tab alone does not separate") << "HTTP/1.0\t200" << 2;
    QTest::newRow("code that is not a number") << "HTTP/1.0 abc" << 0;
    QTest::newRow("negative code") << "HTTP/1.0 -5 odd" << -5;
    QTest::newRow("huge code does not overflow") << "HTTP/1.0 99999999999999999999" << 0;
}

void TestProbeLogic::statusLine()
{
    QFETCH(QString, line);
    TStatusLineEngine engine;
    QTEST(engine.Parse(line.toLatin1().constData()), "code");
}

void TestProbeLogic::replyShape_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<bool>("statusLine");
    QTest::addColumn<qlonglong>("contentLength");

    QTest::newRow("status line") << QByteArray("HTTP/1.1 200 OK") << true << true << -1LL;
    QTest::newRow("leading blanks, any case") << QByteArray("  http/1.0 404") << true << true << -1LL;
    // While the line is still incomplete, "HT" may yet become a status line. Once whole, it is not
    // one. Matching ignores case and leading blanks.
    QTest::newRow("start of a status line") << QByteArray("HT") << false << true << -1LL;
    QTest::newRow("the same, when whole, is not one") << QByteArray("HT") << true << false << -1LL;
    QTest::newRow("another protocol") << QByteArray("SSH-2.0-x") << false << false << -1LL;
    QTest::newRow("nothing yet") << QByteArray() << false << false << -1LL;
    QTest::newRow("Content-Length") << QByteArray("Content-Length: 5000") << true << false << 5000LL;
    QTest::newRow("Content-Length in any case, blanks after") << QByteArray("content-length:12  ") << true << false << 12LL;
    // ContentLengthOf returns -1 for other headers, trailing junk, negative values and values past
    // 64 bits.
    QTest::newRow("Content-Length that is not a number") << QByteArray("Content-Length: 12x") << true << false << -1LL;
    QTest::newRow("negative Content-Length") << QByteArray("Content-Length: -1") << true << false << -1LL;
    QTest::newRow("Content-Length past 64 bits") << QByteArray("Content-Length: 99999999999999999999") << true << false
                                                 << -1LL;
}

void TestProbeLogic::replyShape()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, whole);
    QTEST(CouldBeStatusLine(line.constData(), static_cast<size_t>(line.size()), whole), "statusLine");
    QTEST(static_cast<qlonglong>(ContentLengthOf(line.constData())), "contentLength");
}

void TestProbeLogic::urlRefusals_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QString>("problem"); // empty: fetched

    const QByteArray longest = "http://h/" + QByteArray(1023 - 9, 'p');
    const QString controls = "the URL holds a space or a control character";
    const QString noHost = "the URL names no host";
    const QString port = "the port must lie between 1 and 65535";
    QTest::newRow("1023 characters are taken") << longest << QString();
    QTest::newRow("1024 are not") << longest + "p" << "the URL is longer than 1023 characters";
    QTest::newRow("a space") << QByteArray("http://h/a b") << controls;
    // A CR LF inside the path would end the request line and start a header of its own.
    QTest::newRow("CR LF that would split the request") << QByteArray("http://h/\r\nX: y") << controls;
    QTest::newRow("a tab") << QByteArray("http://h/\t") << controls;
    QTest::newRow("DEL") << QByteArray("http://h/\x7f") << controls;
    // Bytes from 0x80 up pass, while DEL at 0x7f is refused like the control characters.
    QTest::newRow("8-bit characters are taken") << QByteArray("http://h/\xc3\xa9") << QString();
    QTest::newRow("scheme alone") << QByteArray("http://") << noHost;
    QTest::newRow("port without a host") << QByteArray("https://:8443/") << noHost;
    QTest::newRow("empty brackets") << QByteArray("http://[]/") << noHost;
    QTest::newRow("port 0") << QByteArray("http://h:0/") << port;
    QTest::newRow("port 65536") << QByteArray("http://h:65536/") << port;
    QTest::newRow("negative port") << QByteArray("http://h:-1/") << port;
    QTest::newRow("port 65535 is taken") << QByteArray("http://h:65535/") << QString();
    // Unlike 0 or 65536, a port part that is not a number is not refused here.
    QTest::newRow("port part that is not a number keeps the default") << QByteArray("http://h:abc/") << QString();
    QTest::newRow("IPv6 address with a port") << QByteArray("http://[::1]:8080/") << QString();
    QTest::newRow("IPv6 address without a path") << QByteArray("https://[2001:db8::1]") << QString();
    QTest::newRow("IPv6 address without its ]") << QByteArray("http://[::1/") << "the IPv6 address in the URL lacks its closing ]";
    QTest::newRow("IPv6 address followed by junk")
        << QByteArray("http://[::1]x/") << "the IPv6 address in the URL is followed by neither a port nor a path";
    QTest::newRow("another scheme") << QByteArray("ftp://h/") << "the URL must begin with http:// or https://";
}

void TestProbeLogic::urlRefusals()
{
    QFETCH(QByteArray, url);
    const char *problem = UrlProblem(url.constData());
    // nullptr means accepted, and it maps to the empty string that accepted rows expect.
    QTEST(QString::fromLatin1(problem != nullptr ? problem : ""), "problem");
}

void TestProbeLogic::throughput_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<int>("elapsed");
    QTest::addColumn<int>("throughput");

    // Up to 100 ms the figure is the byte count itself, otherwise bytes × 1000 / ms, truncated.
    // For example, 1000 × 1000 / 101 gives 9900 and 2065 × 1000 / 350 gives 5900. At 1000 ms,
    // 3221225472 exceeds INT_MAX and is held at 2147483647.
    QTest::newRow("empty body") << qint64(0) << 50 << 0;
    QTest::newRow("80 ms gives the byte count") << qint64(5000) << 80 << 5000;
    QTest::newRow("exactly 100 ms gives the byte count") << qint64(5000) << 100 << 5000;
    QTest::newRow("101 ms gives a rate") << qint64(1000) << 101 << 9900;
    QTest::newRow("rate truncated toward zero") << qint64(10000) << 300 << 33333;
    QTest::newRow("measurement line example") << qint64(2065) << 350 << 5900;
    QTest::newRow("a body past 2 GiB keeps its true rate") << qint64(3221225472) << 2000 << 1610612736;
    QTest::newRow("a rate past the int range saturates") << qint64(3221225472) << 1000 << 2147483647;
}

void TestProbeLogic::throughput()
{
    QFETCH(qint64, bytes);
    QFETCH(int, elapsed);
    QTEST(ProbeThroughput(bytes, elapsed), "throughput");
}

void TestProbeLogic::runningStatistics()
{
    ProbeStats stats;
    double sum = 0;
    // Minimum starts at INT_MAX so the first Add always replaces it.
    QCOMPARE(stats.Minimum, 2147483647);
    stats.Add(100, sum);
    QCOMPARE(stats.Average, 100);
    QCOMPARE(stats.Minimum, 100);
    QCOMPARE(stats.Maximum, 100);
    QCOMPARE(stats.Count, 1);
    // The caller-held sum reaches 201 over two samples, so Average is 201 / 2 truncated to 100.
    stats.Add(101, sum);
    QCOMPARE(stats.Average, 100); // 100.5 truncated
    QCOMPARE(stats.Minimum, 100);
    QCOMPARE(stats.Maximum, 101);
    QCOMPARE(stats.Count, 2);
}

void TestProbeLogic::bodyCountPastTwoGiB()
{
    TStatusLineEngine engine;
    const char chunk[1024] = {};
    // Starting 100 below INT_MAX, one 1024-byte chunk gives INT_MAX + 924 and a second gives
    // INT_MAX + 1948. Meanwhile the int BytesReceived stays at INT_MAX.
    engine.BodyBytes = INT_MAX - 100;
    engine.OnBodyData(chunk, sizeof chunk);
    QCOMPARE(engine.BodyBytes, qint64(INT_MAX) + 924);
    QCOMPARE(engine.BytesReceived, INT_MAX); // the 32-bit view holds at its top
    engine.OnBodyData(chunk, sizeof chunk);
    QCOMPARE(engine.BodyBytes, qint64(INT_MAX) + 1948);
    QCOMPARE(engine.BytesReceived, INT_MAX);
}

QTEST_MAIN(TestProbeLogic)
#include "tst_probelogic.moc"
