// Percentiles and jitter from the log-linear histogram against exact figures,
// and the log line of a probe's phases.
#include "probephases.h"
#include "spreadstats.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using Samples = std::vector<int64_t>;

// The nearest-rank percentile of a sorted sample set.
double ExactPercentile(const Samples &sorted, double percent)
{
    // Nearest rank: with 15 samples at p90, 0.9 × 15 = 13.5 rounds up to rank 14, the value at
    // index 13; at p1, 0.15 rounds up to rank 1. The max with 1 turns the rank of 0 that percent 0
    // would give into the first value.
    const auto rank = static_cast<size_t>(std::ceil(percent / 100.0 * static_cast<double>(sorted.size())));
    return static_cast<double>(sorted[std::max<size_t>(rank, 1) - 1]);
}

// The normal under the log has mean log(median) and spread 0.8, so the median of the samples is
// median with a long upper tail. A fixed seed gives every row the same samples on each run, and
// the cast truncates toward zero.
Samples LongTailed(size_t count, double median, uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::lognormal_distribution<double> spread(std::log(median), 0.8);
    Samples values;
    for (size_t i = 0; i < count; ++i)
        values.push_back(static_cast<int64_t>(spread(random)));
    return values;
}

// For example, Stepped(1000, 997, 10000) runs from 1000 to 1000 + 9999 × 997 = 9,971,003, about 10
// s in microseconds.
Samples Stepped(int64_t first, int64_t step, int64_t count)
{
    Samples values;
    for (int64_t i = 0; i < count; ++i)
        values.push_back(first + i * step);
    return values;
}

// A record begun at a fixed start, its moments given in microseconds since it.
TProbePhases Record(std::initializer_list<std::pair<TProbePhases::Moment, int64_t>> sinceStartUs)
{
    // 5 s in nanoseconds; Mark takes absolute nanoseconds, so an offset of 410 µs becomes
    // 5,000,410,000.
    constexpr int64_t START_NS = 5'000'000'000;
    TProbePhases phases;
    phases.Begin(START_NS);
    for (const auto &[moment, us] : sinceStartUs)
        phases.Mark(moment, START_NS + us * 1000);
    return phases;
}

QString Formatted(const TProbePhases &phases)
{
    char text[192];
    phases.Format(text, sizeof text);
    return QString::fromLatin1(text);
}

} // namespace

class TestSpread : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void percentilesWithinOnePercentOfExact_data();
    void percentilesWithinOnePercentOfExact();
    void jitterAndClear();
    void phaseLine_data();
    void phaseLine();
};

void TestSpread::percentilesWithinOnePercentOfExact_data()
{
    QTest::addColumn<Samples>("values");
    QTest::addColumn<double>("tolerance"); // relative
    // A zero tolerance demands exact figures; the wider ranges may miss by 1% of the exact figure.
    QTest::newRow("small whole numbers are exact") << Samples{3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9} << 0.0;
    QTest::newRow("microseconds from 1 ms to 10 s in even steps") << Stepped(1000, 997, 10000) << 0.01;
    QTest::newRow("long-tailed latencies around 50 ms") << LongTailed(100000, 50000, 7) << 0.01;
    QTest::newRow("throughputs around 100 MB/s") << LongTailed(20000, 1e8, 11) << 0.01;
    QTest::newRow("a single value") << Samples{123457} << 0.0;
    // Nearest rank gives 20000 up to p99 (rank 99, index 98) and 3,000,000 only at p100, so the
    // one outlier must not pull p99 up.
    QTest::newRow("one slow probe among fast ones") << [] {
        Samples values(99, 20000);
        values.push_back(3'000'000);
        return values;
    }() << 0.01;
}

void TestSpread::percentilesWithinOnePercentOfExact()
{
    QFETCH(Samples, values);
    QFETCH(double, tolerance);
    TSpreadStats stats;
    for (int64_t value : values)
        stats.Add(value);
    // The sort comes after the adds, so the stats see the values in their original order.
    std::sort(values.begin(), values.end());
    QCOMPARE(stats.Count(), static_cast<int64_t>(values.size()));
    for (double percent : {1.0, 50.0, 90.0, 99.0, 100.0}) {
        const double exact = ExactPercentile(values, percent);
        const double got = stats.Percentile(percent);
        QVERIFY2(std::fabs(got - exact) <= tolerance * exact,
                 qPrintable(QStringLiteral("p%1: %2, exact %3").arg(percent).arg(got, 0, 'f', 1).arg(exact)));
    }
}

void TestSpread::jitterAndClear()
{
    TSpreadStats stats;
    QCOMPARE(stats.Jitter(), 0.0);
    QCOMPARE(stats.Percentile(50), 0.0);
    // Taken in sorted order the differences would average (5 + 0 + 5) / 3, so a jitter of 5 shows
    // that it follows the order of Add.
    for (int64_t value : {10, 20, 15, 15})
        stats.Add(value);
    QCOMPARE(stats.Jitter(), 5.0); // (10 + 5 + 0) / 3

    stats.Clear();
    QCOMPARE(stats.Count(), 0);
    QCOMPARE(stats.Percentile(99), 0.0);
    QCOMPARE(stats.Jitter(), 0.0);
    // The first value after a clear is not compared with the last one before it.
    stats.Add(100);
    QCOMPARE(stats.Jitter(), 0.0);
    stats.Add(110);
    QCOMPARE(stats.Jitter(), 10.0);
    // Of {100, 110}, rank ceil(0.02) = 1 gives 100, so nothing from before the Clear is left.
    QCOMPARE(stats.Percentile(1), 100.0);
}

void TestSpread::phaseLine_data()
{
    using M = TProbePhases;
    QTest::addColumn<TProbePhases>("phases");
    QTest::addColumn<QString>("line");
    // Each span runs from the previous moment marked and prints in ms: connect 500 − 410 µs =
    // 0.09, tls 3700 − 500 = 3.20, first byte 54040 − 3720 = 50.32, body 66150 − 54120 = 12.03.
    QTest::newRow("https to a name: every span")
        << Record({{M::LOOKUP_DONE, 410}, {M::CONNECTED, 500}, {M::TLS_DONE, 3700}, {M::REQUEST_SENT, 3720},
                   {M::FIRST_BYTE, 54040}, {M::FIRST_HEADER, 54060}, {M::HEADERS_END, 54120}, {M::CLOSED, 66150}})
        << "lookup 0.41, connect 0.09, tls 3.20, request 0.02, first byte 50.32, headers 0.08, body 12.03, total 66.15";
    // Without a lookup, connect counts from Begin. First byte 250110 − 110 = 250000 µs and body
    // 1,000,000 µs print as 250 and 1000 with no decimals.
    QTest::newRow("http to an address: no lookup, no tls, connect from the start")
        << Record({{M::CONNECTED, 90}, {M::REQUEST_SENT, 110}, {M::FIRST_BYTE, 250110}, {M::FIRST_HEADER, 250200},
                   {M::HEADERS_END, 250200}, {M::CLOSED, 1250200}})
        << "connect 0.09, request 0.02, first byte 250, headers 0.09, body 1000, total 1250";
    // The request span runs to the first byte, 2990 − 90 = 2900 µs = 2.90, so first byte shows
    // 0.00 instead of a negative span; body 4000 − 2990 = 1.01.
    QTest::newRow("reply stamped before the last write was seen to return: the request ends with it")
        << Record({{M::CONNECTED, 90}, {M::REQUEST_SENT, 3000}, {M::FIRST_BYTE, 2990}, {M::FIRST_HEADER, 2990},
                   {M::HEADERS_END, 2990}, {M::CLOSED, 4000}})
        << "connect 0.09, request 2.90, first byte 0.00, headers 0.00, body 1.01, total 4.00";
    // 5,000,000 µs is 5000 ms, and with CLOSED unmarked no total appears.
    QTest::newRow("connect failure after a slow lookup") << Record({{M::LOOKUP_DONE, 5000000}}) << "lookup 5000";
    // First byte is 2110 − 110 = 2.00 ms, and the total still comes from CLOSED: 3000 µs = 3.00.
    QTest::newRow("closed before the headers ended: no headers, no body")
        << Record({{M::CONNECTED, 90}, {M::REQUEST_SENT, 110}, {M::FIRST_BYTE, 2110}, {M::CLOSED, 3000}})
        << "connect 0.09, request 0.02, first byte 2.00, total 3.00";
}

void TestSpread::phaseLine()
{
    QFETCH(TProbePhases, phases);
    QFETCH(QString, line);
    QCOMPARE(Formatted(phases), line);
}

QTEST_APPLESS_MAIN(TestSpread)
#include "tst_spread.moc"
