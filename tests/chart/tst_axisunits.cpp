/*
 * Data-driven Qt tests for the axis helpers: scaling and formatting rates from B/s to GB/s, 1-2-5
 * tick steps for value axes, and tick steps and labels for the time axis. Each test slot reads the
 * rows of its matching _data slot through QFETCH, so a new case only needs a new row. The rate
 * test checks that RateUnitFor, ScaleRate and FormatRate agree with each other. The tick tests
 * check bounds, label text, the tick-count limit and the shape of the step, not only exact values.
 */
#include "axisunits.h"
#include "timeaxis.h"

#include <QDateTime>
#include <QSet>
#include <QTest>

#include <cmath>
#include <limits>

using namespace AxisUnits;

class TestAxisUnits final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ratesScaleToSiUnits_data();
    void ratesScaleToSiUnits();
    void ticksAreDistinctOneTwoFiveSteps_data();
    void ticksAreDistinctOneTwoFiveSteps();
    void timeLabelsAdaptToTheSpan_data();
    void timeLabelsAdaptToTheSpan();
};

void TestAxisUnits::ratesScaleToSiUnits_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("text");

    QTest::newRow("nothing") << 0.0 << "B/s" << "0 B/s";
    QTest::newRow("error sample") << -1.0 << "B/s" << "-1 B/s";
    QTest::newRow("just below a kilobyte") << 999.0 << "B/s" << "999 B/s";
    // The unit is picked from the unrounded rate, so 999.6 still gets B/s, while the formatted
    // text rounds up and moves into kB/s.
    QTest::newRow("rounds up into the next unit") << 999.6 << "B/s" << "1.00 kB/s";
    QTest::newRow("one kilobyte") << 1000.0 << "kB/s" << "1.00 kB/s";
    QTest::newRow("tens of kilobytes") << 41523.0 << "kB/s" << "41.5 kB/s";
    QTest::newRow("hundreds of kilobytes") << 123456.0 << "kB/s" << "123 kB/s";
    // The same split one unit higher: the unit stays kB/s, but the rounded text reads MB/s.
    QTest::newRow("a hair below a megabyte") << 999960.0 << "kB/s" << "1.00 MB/s";
    QTest::newRow("megabytes") << 1234567.0 << "MB/s" << "1.23 MB/s";
    QTest::newRow("gigabytes") << 2.5e9 << "GB/s" << "2.50 GB/s";
    // Past GB/s the number keeps growing: 5e12 prints as 5000 GB/s.
    QTest::newRow("beyond the largest unit") << 5e12 << "GB/s" << "5000 GB/s";
    // NaN picks the smallest unit and prints as zero.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "B/s" << "0 B/s";
}

void TestAxisUnits::ratesScaleToSiUnits()
{
    QFETCH(double, rate);
    QFETCH(QString, unit);
    QFETCH(QString, text);

    const TRateUnit chosen = RateUnitFor(rate);
    QCOMPARE(chosen.Name, unit);
    // ScaleRate is checked only on finite rates, because NaN times any divisor never compares
    // equal to NaN.
    if (std::isfinite(rate)) {
        const TScaledRate scaled = ScaleRate(rate);
        QCOMPARE(scaled.Unit, unit);
        // Value times Divisor must give back the input, so ScaleRate scales by the same divisor
        // that RateUnitFor reports; QCOMPARE compares the doubles fuzzily.
        QCOMPARE(scaled.Value * chosen.Divisor, rate);
    }
    QCOMPARE(FormatRate(rate), text);
}

void TestAxisUnits::ticksAreDistinctOneTwoFiveSteps_data()
{
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<int>("maxCount");
    QTest::addColumn<double>("minStep");
    QTest::addColumn<QStringList>("labels");

    QTest::newRow("after a reset: the seed point and the floor of -1")
        << -1.0 << 0.0 << 5 << 1.0 << QStringList{"-1", "0"};
    QTest::newRow("small latencies keep whole milliseconds")
        << -1.0 << 2.0 << 5 << 1.0 << QStringList{"-1", "0", "1", "2"};
    QTest::newRow("a spike of 2.5 s") << -1.0 << 2500.0 << 6 << 1.0 << QStringList{"0", "500", "1000", "1500", "2000", "2500"};
    // A step of 2 would give six ticks, 0 to 10, one more than 5 allows, so the next step, 5,
    // gives 0, 5 and 10.
    QTest::newRow("one tick too many at the first step takes the next step")
        << 0.0 << 10.0 << 5 << 0.0 << QStringList{"0", "5", "10"};
    // A step of 10 would give eight ticks, 0 to 70; 20 gives four, and -0.001 has no tick of its
    // own.
    QTest::newRow("kB/s between the error floor and 70 kB/s")
        << -0.001 << 70.0 << 6 << 0.001 << QStringList{"0", "20", "40", "60"};
    // A step of 0.1 gives exactly seven ticks, the limit, and the zero tick must print as 0.0.
    QTest::newRow("fractions straddling zero never read -0")
        << -0.3 << 0.3 << 7 << 0.0 << QStringList{"-0.3", "-0.2", "-0.1", "0.0", "0.1", "0.2", "0.3"};
    QTest::newRow("MB/s with a step of a half")
        << -1e-6 << 1.75 << 6 << 1e-6 << QStringList{"0.0", "0.5", "1.0", "1.5"};
    QTest::newRow("an empty range keeps its one value") << 3.0 << 3.0 << 5 << 1.0 << QStringList{"3"};
    // low above high produces no ticks at all.
    QTest::newRow("a reversed range has no ticks") << 5.0 << 1.0 << 5 << 0.0 << QStringList{};
    QTest::newRow("a range that is not a number has no ticks")
        << 0.0 << std::numeric_limits<double>::infinity() << 5 << 0.0 << QStringList{};
}

void TestAxisUnits::ticksAreDistinctOneTwoFiveSteps()
{
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(int, maxCount);
    QFETCH(double, minStep);
    QFETCH(QStringList, labels);

    const TTicks ticks = NiceTicks(low, high, maxCount, minStep);
    QStringList shown;
    for (int i = 0; i < ticks.Count; ++i) {
        // The 1e-9 slack absorbs floating error at the ends, such as a tick at 0.3 computed from
        // steps of 0.1.
        QVERIFY(ticks.At(i) >= low - 1e-9 && ticks.At(i) <= high + 1e-9);
        shown.append(TickLabel(ticks, i));
    }
    QCOMPARE(shown, labels);
    QVERIFY(ticks.Count <= maxCount);
    // Example: step 500 gives log10 of about 2.699, floor 2, and 500/100 = 5. The +1e-9 stops an
    // exact power such as 1000 from flooring to 2 when log10 comes out a hair under 3, which would
    // give a mantissa of 10.
    const double mantissa = ticks.Step / std::pow(10.0, std::floor(std::log10(ticks.Step) + 1e-9));
    QVERIFY2(std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 || std::fabs(mantissa - 5) < 1e-9,
             qPrintable(QString::number(ticks.Step)));
}

void TestAxisUnits::timeLabelsAdaptToTheSpan_data()
{
    QTest::addColumn<qint64>("spanMs");
    QTest::addColumn<double>("width");
    QTest::addColumn<qint64>("step");
    QTest::addColumn<QString>("firstLabel");

    // Spans start at 2023-11-14 22:13:20.000 UTC.
    QTest::newRow("the first 200 ms") << qint64(200) << 400.0 << qint64(50) << "22:13:20.000";
    QTest::newRow("under two seconds") << qint64(1800) << 1000.0 << qint64(200) << "22:13:20.000";
    QTest::newRow("five minutes, wide") << qint64(300000) << 1000.0 << qint64(30000) << "22:13:30";
    QTest::newRow("five minutes, the design width") << qint64(300000) << 330.0 << qint64(120000) << "22:14";
    QTest::newRow("an hour") << qint64(3600000) << 1000.0 << qint64(600000) << "22:20";
    QTest::newRow("a day, across midnight") << qint64(86400000) << 1000.0 << qint64(3 * 3600000) << "Wed 00:00";
    QTest::newRow("a week") << qint64(7 * 86400000LL) << 1000.0 << qint64(86400000) << "15 Nov";
}

void TestAxisUnits::timeLabelsAdaptToTheSpan()
{
    QFETCH(qint64, spanMs);
    QFETCH(double, width);
    QFETCH(qint64, step);
    QFETCH(QString, firstLabel);

    const QTimeZone utc = QTimeZone::utc();
    const qint64 from = 1700000000000;
    // Labels are made in UTC, so the expected text does not depend on the test machine's zone.
    const TimeAxis::TTimeTicks ticks = TimeAxis::TimeTicks(from, from + spanMs, width, utc);
    QCOMPARE(ticks.StepMs, step);
    QVERIFY(!ticks.Times.empty());
    // Going by the rows, the label format follows the step: 50 and 200 ms steps show milliseconds,
    // 30 s shows seconds, minute steps show hours and minutes, 3 hours adds the weekday, and a day
    // shows day and month.
    QCOMPARE(TimeAxis::TimeLabel(ticks.Times.front(), ticks, utc), firstLabel);
    QSet<QString> labels;
    for (const qint64 time : ticks.Times) {
        QVERIFY(time >= from && time <= from + spanMs);
        labels.insert(TimeAxis::TimeLabel(time, ticks, utc));
    }
    // A set as large as the tick list proves no two ticks print the same text.
    QCOMPARE(labels.size(), static_cast<qsizetype>(ticks.Times.size()));
    // One label per 100 to 150 pixels, give or take the step table's gaps.
    const double spacing = static_cast<double>(step) * width / static_cast<double>(spanMs);
    // Example: five minutes at 330 px with a 2-minute step gives 120000*330/300000 = 132 px; at
    // 1000 px a 30 s step gives 100 px.
    QVERIFY2(spacing >= TimeAxis::MIN_LABEL_SPACING && spacing < 2.5 * TimeAxis::MIN_LABEL_SPACING, qPrintable(QString::number(spacing)));
}

QTEST_MAIN(TestAxisUnits)
#include "tst_axisunits.moc"
