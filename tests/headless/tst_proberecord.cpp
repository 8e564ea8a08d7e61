// The CSV row of one probe: the columns, empty cells for absent figures,
// quoting, and the local time with its offset.
#include "proberecord.h"

#include <QTest>

#include <cstdlib>
#include <ctime>

namespace {

// POSIX zone rules need no zone database on the machine.
void UseTimeZone(const char *rule)
{
    // qputenv changes TZ for the whole process, and tzset makes the C library read it again so
    // local-time conversions use the new rule.
    qputenv("TZ", rule);
    tzset();
}

} // namespace

class TestProbeRecord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void header();
    void row_data();
    void row();
    void phaseCells();
    void localTimeWithOffset_data();
    void localTimeWithOffset();
};

void TestProbeRecord::header()
{
    // The header ends in CRLF, and its 16 column names must stay in the order that ProbeFields
    // fills them.
    QCOMPARE(ProbeCsvHeader(), QByteArray("time,url,outcome,status,latency_ms,throughput_bps,body_bytes,lookup_ms,connect_ms,tls_ms,request_ms,first_byte_ms,headers_ms,body_ms,total_ms,reason\r\n"));
}

void TestProbeRecord::row_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("latency");
    QTest::addColumn<int>("throughput");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QByteArray>("tail");

    // Outcomes travel through the int columns and are cast back to ProbeOutcome in row().
    const int ok = int(ProbeOutcome::Ok);
    const int connectFailed = int(ProbeOutcome::ConnectFailed);
    const int httpFailed = int(ProbeOutcome::HttpFailed);
    // The tail is everything after the time and its comma; with no phases marked, the eight phase
    // cells and the reason stay empty, which gives the nine commas after 5000.
    QTest::newRow("measured probe") << "http://host/" << ok << 200 << 12 << 34000 << qint64(5000) << ""
                                    << QByteArray("http://host/,ok,200,12,34000,5000,,,,,,,,,\r\n");
    // A latency of -1 gives an empty cell, while a throughput and byte count of 0 are still
    // written as 0.
    QTest::newRow("measured probe without a header line has no latency")
        << "http://host/" << ok << 204 << -1 << 0 << qint64(0) << "" << QByteArray("http://host/,ok,204,,0,0,,,,,,,,,\r\n");
    // Status 0 and figures of -1 give empty cells, but the byte count 0 is still printed.
    QTest::newRow("connect failure: no status, no figures")
        << "http://host/" << connectFailed << 0 << -1 << -1 << qint64(0) << "connection refused"
        << QByteArray("http://host/,connect_failed,,,,0,,,,,,,,,connection refused\r\n");
    QTest::newRow("http failure keeps its status and bytes; its reason is quoted for its comma")
        << "http://host/" << httpFailed << 503 << -1 << -1 << qint64(17) << "HTTP status 503, not 2xx"
        << QByteArray("http://host/,http_failed,503,,,17,,,,,,,,,\"HTTP status 503, not 2xx\"\r\n");
    QTest::newRow("comma in the URL is quoted") << "http://host/a,b" << ok << 200 << 1 << 2 << qint64(3) << ""
                                                << QByteArray("\"http://host/a,b\",ok,200,1,2,3,,,,,,,,,\r\n");
    QTest::newRow("quote in the URL is doubled inside quotes")
        << "http://host/\"x\"" << ok << 200 << 1 << 2 << qint64(3) << ""
        << QByteArray("\"http://host/\"\"x\"\"\",ok,200,1,2,3,,,,,,,,,\r\n");
    // The embedded \n stays inside the quotes; only the row end is CRLF.
    QTest::newRow("line break in a reason stays inside its quotes")
        << "http://host/" << httpFailed << 0 << -1 << -1 << qint64(0) << "first\nsecond"
        << QByteArray("http://host/,http_failed,,,,0,,,,,,,,,\"first\nsecond\"\r\n");
    // 5000000000 does not fit in 32 bits, which is why the bytes column is qint64.
    QTest::newRow("body past 2 GiB") << "http://host/" << ok << 200 << 1 << 2 << qint64(5000000000) << ""
                                     << QByteArray("http://host/,ok,200,1,2,5000000000,,,,,,,,,\r\n");
}

void TestProbeRecord::row()
{
    QFETCH(QString, url);
    QFETCH(int, outcome);
    QFETCH(int, status);
    QFETCH(int, latency);
    QFETCH(int, throughput);
    QFETCH(qint64, bytes);
    QFETCH(QString, reason);
    QFETCH(QByteArray, tail);

    ProbeRecord record;
    // The expected row is built from ProbeTimeText of this same Time, so the comparison does not
    // depend on the clock.
    record.Time = QDateTime::currentDateTime();
    record.Url = url;
    record.Outcome = ProbeOutcome(outcome);
    record.StatusCode = status;
    record.LatencyMs = latency;
    record.ThroughputBps = throughput;
    record.BodyBytes = bytes;
    record.Reason = reason;
    const QByteArray row = ProbeCsvRow(record);
    QCOMPARE(row, ProbeTimeText(record.Time).toUtf8() + ',' + tail);
}

// An http probe to an address: no lookup and no TLS, so those cells stay empty;
// the others carry milliseconds to the microsecond.
void TestProbeRecord::phaseCells()
{
    ProbeRecord record;
    record.Time = QDateTime::currentDateTime();
    record.Url = QStringLiteral("http://127.0.0.1/");
    record.StatusCode = 200;
    // The marks are differences of nanoseconds: connect is 1090000 − 1000000 = 90000, which prints
    // as 0.090 ms.
    record.Phases.Begin(1000000);
    record.Phases.Mark(TProbePhases::CONNECTED, 1090000);
    record.Phases.Mark(TProbePhases::REQUEST_SENT, 1110000);
    record.Phases.Mark(TProbePhases::FIRST_BYTE, 51430000);
    // headers_ms runs from FIRST_BYTE to HEADERS_END (51510000 − 51430000 = 0.080 ms), so this
    // FIRST_HEADER mark does not enter any of the cells checked below.
    record.Phases.Mark(TProbePhases::FIRST_HEADER, 51440000);
    record.Phases.Mark(TProbePhases::HEADERS_END, 51510000);
    // The body runs from 51510000 to 63540000, which gives 12.030 ms; the total from Begin is
    // 62540000, which gives 62.540 ms.
    record.Phases.Mark(TProbePhases::CLOSED, 63540000);

    const QList<QByteArray> fields = ProbeFields(record);
    const QList<QByteArray> columns = ProbeColumns();
    // Equal sizes let a column's index pick its cell in fields.
    QCOMPARE(fields.size(), columns.size());
    // Cells are looked up by column name, so the test does not depend on column positions.
    const auto cell = [&](const char *column) { return fields.at(columns.indexOf(column)); };
    QCOMPARE(cell("lookup_ms"), QByteArray());
    QCOMPARE(cell("connect_ms"), QByteArray("0.090"));
    QCOMPARE(cell("tls_ms"), QByteArray());
    QCOMPARE(cell("request_ms"), QByteArray("0.020"));
    QCOMPARE(cell("first_byte_ms"), QByteArray("50.320"));
    QCOMPARE(cell("headers_ms"), QByteArray("0.080"));
    QCOMPARE(cell("body_ms"), QByteArray("12.030"));
    QCOMPARE(cell("total_ms"), QByteArray("62.540"));
}

void TestProbeRecord::localTimeWithOffset_data()
{
    // Zone holds a POSIX TZ rule, whose offset sign is the reverse of ISO 8601: CET-1 is one hour
    // east and NST3:30 is three and a half hours west.
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("text");

    // The same instant, 2026-01-15 12:30:05.007 UTC, in three zones.
    QTest::newRow("east of UTC") << QByteArray("CET-1") << "2026-01-15T13:30:05.007+01:00";
    QTest::newRow("UTC itself gets +00:00, not Z") << QByteArray("UTC0") << "2026-01-15T12:30:05.007+00:00";
    QTest::newRow("west of UTC with half hours") << QByteArray("NST3:30") << "2026-01-15T09:00:05.007-03:30";
}

void TestProbeRecord::localTimeWithOffset()
{
    QFETCH(QByteArray, zone);
    // The old TZ is kept, and isNull tells "unset" apart from "set but empty", so the restore
    // brings back exactly what was there.
    const QByteArray saved = qgetenv("TZ");
    UseTimeZone(zone.constData());
    // The instant is fixed in UTC, so only the zone changes the text.
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(1768480205007LL, Qt::UTC);
    const QString text = ProbeTimeText(instant);
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    // tzset runs again after the restore so later tests see the original zone.
    tzset();
    // The comparison comes after the restore, because a failing QTEST returns and would otherwise
    // leave the test zone in place.
    QTEST(text, "text");
}

QTEST_GUILESS_MAIN(TestProbeRecord)
#include "tst_proberecord.moc"
