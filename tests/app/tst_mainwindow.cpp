// The main window without probes: start-up, settings, status log, statistics
// and chart, tab order, promotion panel.

#include "appfixture.h"
#include "clicklabel.h"
#include "htmllabel.h"
#include "logmodel.h"
#include "samplechart.h"
#include "statuslist.h"
#include "unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <climits>
#include <sys/stat.h>

namespace {

// The two lines every new window logs first, in this order.
const QString VERSION_LINE = QStringLiteral("VornLarkmeter version 1.3");
const QString COPYRIGHT_LINE = QStringLiteral("Copyright (C) Vorn-Software. All rights reserved.");

// Copies the chart's stored values into a QList so that QCOMPARE can print both sides on failure.
QList<double> Values(const TForm1 &form, int series)
{
    const TSampleSeries &data = form.ChartLatency->SeriesData(series);
    return QList<double>(data.Values().begin(), data.Values().end());
}

QList<QLabel *> StatisticsLabels(const TForm1 &form)
{
    // Latency average, minimum and maximum, then the same three for throughput; the expected texts
    // in statisticsLabelsShowTheEngineFigures follow this order.
    return {form.LabelAverageLatency, form.LabelMinLatency,    form.LabelMaxLatency,
            form.LabelAverageThroughput, form.LabelMinThroughput, form.LabelMaxThroughput};
}

} // namespace

class MainWindowTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(Fixture.UseTemporaryConfigRoot());
        // Fixes separators and the decimal point, so "1,234,567 ms" and "2.54 MB/s" hold whatever
        // the machine's locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void init() { QVERIFY(Fixture.Reset()); }

    void startUpShowsTwoLinesAndTheSeededChart();
    void firstRunWritesDefaultsAndCloseSavesTheControls();
    void laterRuns_data();
    void laterRuns();
    void viewSettingsComeBack();
    void settingsPathThatIsNotAFileIsLeftAlone();
    void logKeepsTheNewest500LinesInOneBatch();
    void logFollowsOnlyAtTheBottom();
    void logCopiesSelectedLinesAndSaves();
    void logCutsLines_data();
    void logCutsLines();
    void statisticsLabelsShowTheEngineFigures();
    void movingAverage_data();
    void movingAverage();
    void averagedViewAnd3D();
    void axesGrowUntilClearAndErrorLabelsSurviveIt();
    void tabOrderFollowsTheDesign();
    void keysRunStopAndHelp();
    void slowProbesAreCountedLoggedAndExported();
    void promotionRotatesAndOpensTheShownLink();
    void helpOpensTheDocumentOfTheStartDirectory();

private:
    TAppFixture Fixture;
};

void MainWindowTest::startUpShowsTwoLinesAndTheSeededChart()
{
    const auto form = Fixture.MakeForm();
    QCOMPARE(form->windowTitle(), QStringLiteral("VornLarkmeter"));
    QVERIFY(!form->windowIcon().pixmap(32).isNull()); // the SVG from the resources, drawn
    QCOMPARE(StatusLines(*form), QStringList({VERSION_LINE, COPYRIGHT_LINE}));

    // An empty minimum (the engine's INT_MAX) shows as 0 like the rest.
    QCOMPARE(form->LatencyStats.Minimum, INT_MAX);
    for (QLabel *label : StatisticsLabels(*form))
        QVERIFY(label->text() == QStringLiteral("0 ms") || label->text() == QStringLiteral("0 B/s"));
    QVERIFY(form->LabelErrorConnect->text().isEmpty());
    QVERIFY(form->LabelErrorHttp->text().isEmpty());

    // The chart starts with one zero sample, which the sample count includes.
    QCOMPARE(form->SampleCount, 1);
    QCOMPARE(Values(*form, TSampleChart::SERIES_LATENCY), QList<double>{0.0});
    QCOMPARE(Values(*form, TSampleChart::SERIES_THROUGHPUT), QList<double>{0.0});
    QVERIFY(Values(*form, TSampleChart::SERIES_LATENCY_AVG).isEmpty());
    QVERIFY(Values(*form, TSampleChart::SERIES_THROUGHPUT_AVG).isEmpty());
    QVERIFY(form->ChartLatency->IsSeriesActive(TSampleChart::SERIES_LATENCY));
    QVERIFY(!form->ChartLatency->IsSeriesActive(TSampleChart::SERIES_LATENCY_AVG));
    QCOMPARE(form->ChartLatency->LeftAxisMaximum(), 0.0);
    QCOMPARE(form->ChartLatency->RightAxisMaximum(), 0.0);
    QVERIFY(!form->ChartLatency->IsView3D());

    // Nothing is fetched before Run.
    QVERIFY(!form->Running);
    QVERIFY(!form->DelayTimer->isActive());
    QVERIFY(form->TimerAdvert->isActive());
    QCOMPARE(form->TimerAdvert->interval(), TForm1::ADVERT_INTERVAL_MS);
}

void MainWindowTest::firstRunWritesDefaultsAndCloseSavesTheControls()
{
    auto form = Fixture.MakeForm();
    // No store exists yet, so the defaults are shown and also written at start-up.
    QCOMPARE(form->EditUrl->text(), QString::fromLatin1(DEFAULT_URL));
    QCOMPARE(form->UpDownDelay->value(), 30);
    QCOMPARE(Fixture.ReadBack(QStringLiteral("url")), QString::fromLatin1(DEFAULT_URL));
    QCOMPARE(Fixture.ReadBack(QStringLiteral("delay")), QStringLiteral("30"));

    // Edits never used by a probe are saved all the same.
    form->EditUrl->setText(QStringLiteral("http://127.0.0.1:9/edited"));
    form->UpDownDelay->setValue(12);
    // Destroying the form is what saves the controls.
    form.reset();
    QCOMPARE(Fixture.ReadBack(QStringLiteral("url")), QStringLiteral("http://127.0.0.1:9/edited"));
    QCOMPARE(Fixture.ReadBack(QStringLiteral("delay")), QStringLiteral("12"));
}

void MainWindowTest::laterRuns_data()
{
    QTest::addColumn<QByteArray>("store");
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("delay");
    QTest::addColumn<QString>("savedUrl");
    QTest::addColumn<QString>("note"); // the status line after the copyright line, if any

    const QByteArray fits = "http://h.test/" + QByteArray(1023 - 14, 'a');
    const QByteArray tooLong = fits + "b";
    const QString a = QStringLiteral("http://a.test/");
    QTest::newRow("stored values are shown") << QByteArray("[General]\nurl=http://a.test/\ndelay=7\n") << a << 7 << a
                                             << QString();
    QTest::newRow("a missing delay gives 30") << QByteArray("[General]\nurl=http://a.test/\n") << a << 30 << a
                                              << QString();
    QTest::newRow("a URL of 1023 bytes fits") << "[General]\nurl=" + fits + "\ndelay=3\n" << QString::fromLatin1(fits)
                                              << 3 << QString::fromLatin1(fits) << QString();
    QTest::newRow("a URL of 1024 bytes shows the default, stays in the file and is reported")
        << "[General]\nurl=" + tooLong + "\ndelay=3\n" << QString::fromLatin1(DEFAULT_URL) << 3
        << QString::fromLatin1(tooLong)
        << QStringLiteral("the saved URL is longer than 1023 characters; using the default");
    QTest::newRow("a delay above the range is clamped")
        << QByteArray("[General]\nurl=http://a.test/\ndelay=5000\n") << a << 1000 << a << QString();
    // 99999999 is 0x05F5E0FF, whose low 16 bits read as signed are -7937; that value would be
    // clamped up to 1 rather than down to 1000.
    QTest::newRow("a delay beyond 16 bits is clamped, not wrapped to the fastest")
        << QByteArray("[General]\nurl=http://a.test/\ndelay=99999999\n") << a << 1000 << a << QString();
    QTest::newRow("a delay below the range is clamped")
        << QByteArray("[General]\nurl=http://a.test/\ndelay=-5\n") << a << 1 << a << QString();
}

void MainWindowTest::laterRuns()
{
    QFETCH(QByteArray, store);
    QFETCH(QString, url);
    QFETCH(int, delay);
    QFETCH(QString, savedUrl);
    QFETCH(QString, note);
    QVERIFY(Fixture.WriteStore(store));
    // The later check compares against this, so a store without a delay must still lack it after
    // start-up.
    const bool delayStored = store.contains("delay=");

    auto form = Fixture.MakeForm();
    QCOMPARE(form->EditUrl->text(), url);
    QCOMPARE(form->UpDownDelay->value(), delay);
    QCOMPARE(StatusLines(*form).mid(2), note.isEmpty() ? QStringList() : QStringList{note});
    // A later run reads and does not write; the end writes both.
    QCOMPARE(Fixture.StoreHas(QStringLiteral("delay")), delayStored);
    form.reset();
    // The URL saved at the end is the file's own text, even the 1024-byte one the window did not
    // use.
    QCOMPARE(Fixture.ReadBack(QStringLiteral("url")), savedUrl);
    QCOMPARE(Fixture.ReadBack(QStringLiteral("delay")), QString::number(delay));
}

void MainWindowTest::viewSettingsComeBack()
{
    QByteArray geometry;
    {
        auto form = Fixture.MakeForm();
        // The window is shown so that resize acts on a real top-level geometry that can be saved
        // and restored.
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->resize(700, 650);
        form->CheckBoxAverage->setChecked(true);
        form->CheckBox3D->setChecked(true);
        form->UpDownSlow->setValue(250);
        geometry = form->saveGeometry();
    }
    // Built after the first form was destroyed and saved its view settings.
    auto form = Fixture.MakeForm();
    QVERIFY(form->CheckBoxAverage->isChecked());
    QVERIFY(form->CheckBox3D->isChecked());
    QCOMPARE(form->UpDownSlow->value(), 250);
    // The spin box value must also reach the chart's threshold when read back.
    QCOMPARE(form->ChartLatency->SlowThreshold(), 250);
    QCOMPARE(form->size(), QSize(700, 650));
}

void MainWindowTest::settingsPathThatIsNotAFileIsLeftAlone()
{
    // A pipe would block the start for good if it were read.
    QVERIFY(QDir().mkpath(QFileInfo(Fixture.StoreFile()).absolutePath()));
    // A named pipe blocks an open for reading until a writer appears, so the start only gets past
    // this if it never opens the path.
    QCOMPARE(::mkfifo(QFile::encodeName(Fixture.StoreFile()).constData(), 0600), 0);
    auto form = Fixture.MakeForm();
    QCOMPARE(form->EditUrl->text(), QString::fromLatin1(DEFAULT_URL));
    StatusLines(*form);
    // Two start-up lines plus the note about the settings file.
    QCOMPARE(form->StatusLog->Count(), 3);
    QCOMPARE(form->StatusLog->At(2).Full,
             QStringLiteral("The settings file %1 is not a regular file; settings are neither read nor saved")
                 .arg(Fixture.StoreFile()));
    form.reset();
    // Still not a regular file: closing did not replace the pipe with a saved store.
    QVERIFY(!QFileInfo(Fixture.StoreFile()).isFile());
}

void MainWindowTest::logKeepsTheNewest500LinesInOneBatch()
{
    const auto form = Fixture.MakeForm();
    StatusLines(*form);
    QSignalSpy inserted(form->StatusLog, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(form->StatusLog, &QAbstractItemModel::rowsRemoved);
    // Lines 1 and 2 are the start-up lines; a flood of 1499 more comes in one turn.
    for (int line = 3; line <= 1501; ++line)
        form->LogPrintf("line %d", line);
    QCOMPARE(form->StatusLog->Count(), 2); // nothing reaches the view before the loop turns
    QTRY_COMPARE(form->StatusLog->Count(), TForm1::LOG_LINES);
    // One insert and one remove signal show that the whole flood reached the view as a single
    // batch.
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(removed.count(), 1);
    const QStringList lines = StatusLines(*form);
    QCOMPARE(lines.first(), QStringLiteral("line 1002"));
    QCOMPARE(lines.last(), QStringLiteral("line 1501"));
}

void MainWindowTest::logFollowsOnlyAtTheBottom()
{
    const auto form = Fixture.MakeForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QScrollBar *bar = form->StatusList->verticalScrollBar();
    // Enough lines to give the list a scroll range.
    for (int line = 3; line <= 400; ++line)
        form->LogPrintf("line %d", line);
    StatusLines(*form);
    QVERIFY(bar->maximum() > 0);
    QVERIFY(form->StatusList->AtBottom());

    // Read back: new lines do not pull the view down, and the trim at the
    // front keeps the same line at the top.
    bar->setValue(150);
    const QModelIndex top = form->StatusList->indexAt(QPoint(2, 2));
    const QString topLine = top.data(TLogModel::TextRole).toString();
    for (int line = 401; line <= 600; ++line)
        form->LogPrintf("line %d", line);
    StatusLines(*form);
    // Retried because the view may adjust its scroll position only after the event loop turns.
    QTRY_COMPARE(form->StatusList->indexAt(QPoint(2, 2)).data(TLogModel::TextRole).toString(), topLine);
    QVERIFY(!form->StatusList->AtBottom());

    // Back at the bottom, the view follows again.
    bar->setValue(bar->maximum());
    form->LogPrintf("line 601");
    StatusLines(*form);
    QVERIFY(form->StatusList->AtBottom());
    const QModelIndex newest = form->StatusLog->index(form->StatusLog->Count() - 1);
    QCOMPARE(newest.data(TLogModel::TextRole).toString(), QStringLiteral("line 601"));
    // Retried until the view has scrolled the newest line into the viewport.
    QTRY_VERIFY(form->StatusList->viewport()->rect().contains(form->StatusList->visualRect(newest)));
}

void MainWindowTest::logCopiesSelectedLinesAndSaves()
{
    const auto form = Fixture.MakeForm();
    form->LogPrintf("third");
    form->LogLine(QByteArray(300, 'x').constData());
    StatusLines(*form);
    QItemSelectionModel *selection = form->StatusList->selectionModel();
    // Chosen out of order: copied in the log's order, each with its date and time.
    for (int row : {3, 0, 2})
        selection->select(form->StatusLog->index(row), QItemSelectionModel::Select);
    form->StatusList->setFocus();
    QTest::keyClick(form->StatusList, Qt::Key_C, Qt::ControlModifier);
    const QStringList copied = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    // A date, a time and two spaces before the text.
    const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  "));
    QCOMPARE(copied.size(), 3);
    for (const QString &line : copied)
        QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
    QVERIFY(copied[0].endsWith(VERSION_LINE));
    QVERIFY(copied[1].endsWith(QStringLiteral("  third")));
    // A cut line is copied whole, and its tooltip holds it whole.
    QVERIFY(copied[2].endsWith(QString(300, QLatin1Char('x'))));
    QCOMPARE(form->StatusLog->index(3).data(Qt::ToolTipRole).toString(), QString(300, QLatin1Char('x')));
    // A line that was not cut has no tooltip.
    QVERIFY(!form->StatusLog->index(2).data(Qt::ToolTipRole).isValid());
    QVERIFY(form->StatusLog->index(2).data(Qt::DisplayRole).toString().endsWith(QStringLiteral("  third")));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    form->StatusList->SaveLogAs(path);
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // Empty parts are skipped so that a final line end does not count as a fifth line.
    const QStringList savedLines = QString::fromUtf8(saved.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(savedLines.size(), 4);
    // The saved line is the full text, not the cut one shown.
    QCOMPARE(savedLines[3], form->StatusLog->PlainText(3));

    // A place that cannot be written says so in the log.
    form->StatusList->SaveLogAs(dir.filePath(QStringLiteral("missing/log.txt")));
    QVERIFY(StatusLines(*form).last().startsWith(QStringLiteral("The log could not be saved to ")));
}

void MainWindowTest::logCutsLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("formatted");
    QTest::addColumn<QString>("shown");

    const QByteArray long200(200, 'x');
    // Cut to 127 characters.
    QTest::newRow("200 characters show their first 127") << long200 << false << QString(127, QLatin1Char('x'));
    QTest::newRow("127 characters stay whole") << QByteArray(127, 'y') << false << QString(127, QLatin1Char('y'));
    QTest::newRow("a formatted 1000-character message is cut the same")
        << QByteArray(1000, 'z') << true << QString(127, QLatin1Char('z'));
    // Two-byte character across the cut: dropped whole, never half shown.
    QTest::newRow("no half character at the cut")
        << QByteArray(126, 'u') + "\xc3\xa9tail" << false << QString(126, QLatin1Char('u'));
    QTest::newRow("a character that fits stays")
        << QByteArray(125, 'v') + "\xc3\xa9tail" << false << QString(125, QLatin1Char('v')) + QChar(0xe9);
}

void MainWindowTest::logCutsLines()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, formatted);
    QFETCH(QString, shown);
    const auto form = Fixture.MakeForm();
    if (formatted)
        form->LogPrintf("%s", text.constData());
    else
        form->LogLine(text.constData());
    QCOMPARE(StatusLines(*form).last(), shown);
}

void MainWindowTest::statisticsLabelsShowTheEngineFigures()
{
    const auto form = Fixture.MakeForm();
    // Latency in ms with thousands separators; throughput scaled as the chart's axis is.
    form->LatencyStats = {1234567, 100, 2147483647, 2};
    // An INT_MAX minimum means empty and shows as 0 B/s. 2542398 B/s is 2.54 MB/s and 41500 is
    // 41.5 kB/s, scaled by 1000.
    form->ThroughputStats = {2542398, INT_MAX, 41500, 0};
    form->ShowStatistics();
    QStringList texts;
    for (QLabel *label : StatisticsLabels(*form))
        texts.append(label->text());
    QCOMPARE(texts, QStringList({"1,234,567 ms", "100 ms", "2,147,483,647 ms", "2.54 MB/s", "0 B/s", "41.5 kB/s"}));
    // The widest figure fits its panel.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // The longest text, "2,147,483,647 ms", must end inside the panel and get at least its
    // preferred width.
    QVERIFY(form->LabelMaxLatency->geometry().right() < form->PanelLatency->width());
    QVERIFY(form->LabelMaxLatency->width() >= form->LabelMaxLatency->sizeHint().width());
}

void MainWindowTest::movingAverage_data()
{
    QTest::addColumn<QList<int>>("latencies");
    QTest::addColumn<QList<double>>("averages");

    // The average covers the last four results and leaves out the seed: 100, 200 and 300 make
    // three, so no point yet.
    QTest::newRow("fewer than four results after the seed: none") << QList<int>{100, 200, 300} << QList<double>{};
    // (100+200+300+400)/4 = 250.
    QTest::newRow("the fourth result gives the first point") << QList<int>{100, 200, 300, 400} << QList<double>{250};
    // The next point is (200+300+400+500)/4 = 350.
    QTest::newRow("the fifth result slides the window")
        << QList<int>{100, 200, 300, 400, 500} << QList<double>{250, 350};
    // (100-1+300+400)/4 = 199.75 and (-1+300+400+500)/4 = 299.75.
    QTest::newRow("an error sample enters as -1, fractions kept")
        << QList<int>{100, -1, 300, 400, 500} << QList<double>{199.75, 299.75};
}

void MainWindowTest::movingAverage()
{
    QFETCH(QList<int>, latencies);
    QFETCH(QList<double>, averages);
    const auto form = Fixture.MakeForm();
    for (int latency : latencies)
        form->AddChartSample(latency, latency * 10);

    // The seed's 0 first, then every latency in order.
    QCOMPARE(Values(*form, TSampleChart::SERIES_LATENCY), QList<double>{0.0} + QList<double>(latencies.begin(), latencies.end()));
    QCOMPARE(Values(*form, TSampleChart::SERIES_LATENCY_AVG), averages);
    QList<double> throughputAverages;
    for (double average : averages)
        throughputAverages.append(average * 10);
    QCOMPARE(Values(*form, TSampleChart::SERIES_THROUGHPUT_AVG), throughputAverages);
    // The seed counts as one sample.
    QCOMPARE(form->SampleCount, 1 + latencies.size());
}

void MainWindowTest::averagedViewAnd3D()
{
    const auto form = Fixture.MakeForm();
    TSampleChart *chart = form->ChartLatency;
    form->CheckBoxAverage->setChecked(true);
    // The raw lines stay for the first five samples after a reset; the sixth
    // switches, and the averaged lines then hold the points of samples 5 and 6.
    for (int sample = 2; sample <= 5; ++sample) {
        form->AddChartSample(sample, sample);
        QVERIFY(chart->IsSeriesActive(TSampleChart::SERIES_LATENCY));
        QVERIFY(!chart->IsSeriesActive(TSampleChart::SERIES_THROUGHPUT_AVG));
    }
    form->AddChartSample(6, 6);
    QVERIFY(!chart->IsSeriesActive(TSampleChart::SERIES_LATENCY));
    QVERIFY(!chart->IsSeriesActive(TSampleChart::SERIES_THROUGHPUT));
    QVERIFY(chart->IsSeriesActive(TSampleChart::SERIES_LATENCY_AVG));
    QVERIFY(chart->IsSeriesActive(TSampleChart::SERIES_THROUGHPUT_AVG));
    QCOMPARE(chart->SeriesData(TSampleChart::SERIES_LATENCY_AVG).Size(), size_t(2));

    // Unchecking brings the raw lines back at once, without waiting for a sample.
    form->CheckBoxAverage->setChecked(false);
    QVERIFY(chart->IsSeriesActive(TSampleChart::SERIES_LATENCY));
    QVERIFY(!chart->IsSeriesActive(TSampleChart::SERIES_LATENCY_AVG));
    form->CheckBoxAverage->setChecked(true);
    QVERIFY(chart->IsSeriesActive(TSampleChart::SERIES_LATENCY_AVG));

    form->CheckBox3D->setChecked(true);
    QVERIFY(chart->IsView3D());
    // A new sample must not reset the 3D view.
    form->AddChartSample(7, 7);
    QVERIFY(chart->IsView3D());
    form->CheckBox3D->setChecked(false);
    QVERIFY(!chart->IsView3D());
}

void MainWindowTest::axesGrowUntilClearAndErrorLabelsSurviveIt()
{
    const auto form = Fixture.MakeForm();
    form->AddChartSample(900, 50);
    form->AddChartSample(100, 4000);
    form->AddChartSample(120, 30);
    // The right axis follows latency (largest 900) and the left follows throughput (largest 4000);
    // neither shrinks while samples are added.
    QCOMPARE(form->ChartLatency->RightAxisMaximum(), 900.0);
    QCOMPARE(form->ChartLatency->LeftAxisMaximum(), 4000.0);

    form->OnConnectFailed();
    form->OnConnectFailed();
    form->OnHttpFailed();
    QCOMPARE(form->LabelErrorConnect->text(), QStringLiteral("2"));
    QCOMPARE(form->LabelErrorHttp->text(), QStringLiteral("1"));

    form->CmClear->click();
    // Clear leaves only the seed and zeroes both axes.
    QCOMPARE(form->SampleCount, 1);
    QCOMPARE(Values(*form, TSampleChart::SERIES_LATENCY), QList<double>{0.0});
    QCOMPARE(form->ChartLatency->RightAxisMaximum(), 0.0);
    QCOMPARE(form->ChartLatency->LeftAxisMaximum(), 0.0);
    // The counts start again; their labels keep the old figures until the next failure.
    QCOMPARE(form->ConnectErrorCount, 0);
    QCOMPARE(form->LabelErrorConnect->text(), QStringLiteral("2"));
    form->OnConnectFailed();
    // The label shows the new count, 1, not the 3 failures since start.
    QCOMPARE(form->LabelErrorConnect->text(), QStringLiteral("1"));
    QCOMPARE(form->LabelErrorHttp->text(), QStringLiteral("1"));
}

void MainWindowTest::tabOrderFollowsTheDesign()
{
    const auto form = Fixture.MakeForm();
    QStringList order;
    // Walks the focus chain once around from the status list, keeping only named widgets that
    // accept Tab and skipping Qt's internal "qt_" children.
    QWidget *widget = form->StatusList;
    do {
        const bool own = !widget->objectName().isEmpty() && !widget->objectName().startsWith(QLatin1String("qt_"));
        if (own && (widget->focusPolicy() & Qt::TabFocus))
            order.append(widget->objectName());
        widget = widget->nextInFocusChain();
    } while (widget != form->StatusList);
    QCOMPARE(order, QStringList({"StatusList", "EditUrl", "CmRun", "CmStop", "UpDownDelay", "CmClear", "CmHelp",
                                 "CheckBoxAverage", "CheckBox3D", "UpDownSlow", "CmExport"}));
    // The status list also has the focus when the window starts.
    QCOMPARE(form->focusWidget(), form->StatusList);
}

void MainWindowTest::keysRunStopAndHelp()
{
    // A 60-second delay unit keeps the delay timer running for the rest of the test.
    const auto form = Fixture.MakeForm(60000);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QString badUrl = QStringLiteral("Bad URL format: Please correct URL and try again");

    // Enter in either field runs; a refused URL shows that it did.
    form->EditUrl->setText(QStringLiteral("ftp://nothing.test/"));
    for (QWidget *field : std::initializer_list<QWidget *>{form->EditUrl, form->UpDownDelay}) {
        const int before = StatusLines(*form).size();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        // The first line logged after the key press is the refusal, for each of the two fields.
        QCOMPARE(StatusLines(*form).mid(before, 1), QStringList{badUrl});
    }

    // Escape stops a running cycle, and is quiet when nothing runs.
    form->EditUrl->setText(QStringLiteral("http://127.0.0.1:9/"));
    form->EditUrl->setFocus();
    // The keypad Enter must run just like Return.
    QTest::keyClick(form->EditUrl, Qt::Key_Enter);
    QVERIFY(form->DelayTimer->isActive());
    // Escape pressed on the list, not on the field that started the run.
    QTest::keyClick(form->StatusList, Qt::Key_Escape);
    QVERIFY(!form->DelayTimer->isActive());
    QVERIFY(!form->Running);
    QCOMPARE(StatusLines(*form).last(), QStringLiteral("Stopped by user request."));
    // A second Escape with nothing running must neither log nor open a box.
    QTest::keyClick(form->EditUrl, Qt::Key_Escape);
    QVERIFY(Fixture.Boxes.isEmpty());

    // F1 looks for the help page: it is opened, or a box says why not.
    QTest::keyClick(form->CheckBox3D, Qt::Key_F1);
    // Whether the help document is found depends on the working directory, so only the total of
    // one reaction is checked.
    QCOMPARE(Fixture.Opened.size() + Fixture.Boxes.size(), 1);

    for (QWidget *button : std::initializer_list<QWidget *>{form->CmRun, form->CmStop, form->CmHelp})
        QVERIFY(!button->toolTip().isEmpty());
    QVERIFY(form->CmStop->toolTip().contains(QStringLiteral("Esc")));
    QVERIFY(form->CmHelp->toolTip().contains(QStringLiteral("F1")));
}

void MainWindowTest::slowProbesAreCountedLoggedAndExported()
{
    const auto form = Fixture.MakeForm();
    // The threshold set on the spin box must reach the chart.
    form->UpDownSlow->setValue(100);
    QCOMPARE(form->ChartLatency->SlowThreshold(), 100);
    auto probe = [&form](int latency) {
        form->Latency = latency;
        form->Throughput = 2000;
        form->BodyRate = 2000;
        form->StatusCode = 200;
        form->BytesReceived = 512;
        form->BodyBytes = 512;
        // Records a successful probe with the fields set just above.
        form->OnProbeDone();
    };
    const int before = StatusLines(*form).size();
    // 50 ms is normal; 150 logs a slow probe and enters the slow state; 250 logs another slow
    // probe; 40 after the connect failure returns to normal.
    probe(50);
    probe(150);
    probe(250);
    form->StatusCode = 0;
    form->BodyBytes = 0;
    form->OnConnectFailed();
    probe(40);
    // Only 150 and 250 count as slow.
    QCOMPARE(form->LabelSlow->text(), QStringLiteral("2"));
    // Keeps only the slow-state lines that appeared after the start-up lines.
    const QStringList lines = StatusLines(*form).mid(before).filter(QRegularExpression(QStringLiteral("^(Slow|Probes)")));
    QCOMPARE(lines, QStringList({"Slow probe: latency 150 ms is above 100 ms", "Probes are slow: latency above 100 ms",
                                 "Slow probe: latency 250 ms is above 100 ms", "Probes are back to normal"}));

    // Export: a header and one row per probe since Clear, read back as written.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("probes.csv"));
    form->ExportTo(path);
    QFile csv(path);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = csv.readAll().split('\n');
    QCOMPARE(rows.size(), 7); // header, five probes, the empty rest after the last line end
    QCOMPARE(rows[0] + '\n', ProbeCsvHeader());
    // The first row must match the row formatter for the first record exactly.
    QCOMPARE(rows[1] + '\n', ProbeCsvRow(form->Records[0]));
    // Row 2 is the 150 ms probe and row 4 the connect failure, whose status and rates are empty.
    QVERIFY(rows[2].contains(",ok,200,150,2000,512"));
    QVERIFY(rows[4].contains(",connect_failed,,,,0"));
    // The status line is cut to the log's width, because the temporary path can be long.
    QCOMPARE(StatusLines(*form).last(), QStringLiteral("5 probes exported to %1").arg(path).left(TForm1::LOG_LINE_CHARS));

    const QString picture = dir.filePath(QStringLiteral("chart.png"));
    // A .png name exports the chart as a picture instead of CSV.
    form->ExportTo(picture);
    QImage image(picture);
    // The picture has the chart widget's size.
    QCOMPARE(image.size(), form->ChartLatency->size());

    // An unwritable path makes the export log a failure line instead.
    form->ExportTo(dir.filePath(QStringLiteral("missing/probes.csv")));
    QVERIFY(StatusLines(*form).last().startsWith(QStringLiteral("Export to ")));

    form->CmClear->click();
    QVERIFY(form->Records.empty());
}

void MainWindowTest::promotionRotatesAndOpensTheShownLink()
{
    const auto form = Fixture.MakeForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QString firstCaption = form->LabelAdvertDesc->GetCaption();
    const QString firstLink = form->LabelAdvertUrl->text();
    QVERIFY(firstCaption.contains(QLatin1String("<b>")));
    // The first entry is already shown at start-up, so the index points at the next one.
    QCOMPARE(form->AdvertIndex, 1);

    // Six different entries, then the first again.
    QStringList links{firstLink};
    for (int tick = 1; tick < TForm1::ADVERT_COUNT; ++tick) {
        form->TimerAdvertTimer();
        links.append(form->LabelAdvertUrl->text());
    }
    // All ADVERT_COUNT links differ from each other.
    QCOMPARE(links.removeDuplicates(), 0);
    form->TimerAdvertTimer();
    QCOMPARE(form->LabelAdvertDesc->GetCaption(), firstCaption);
    // After a full round the index is back where it began.
    QCOMPARE(form->AdvertIndex, 1);

    // The link opened is the one on screen: entry 3's.
    for (int tick = 1; tick <= 3; ++tick)
        form->TimerAdvertTimer();
    QTest::mouseClick(form->LabelAdvertUrl, Qt::LeftButton);
    QCOMPARE(Fixture.Opened, QStringList{QStringLiteral("http://") + links.at(3)});
}

void MainWindowTest::helpOpensTheDocumentOfTheStartDirectory()
{
    QTemporaryDir start;
    QFile document(start.filePath(QStringLiteral("larkmeter.html")));
    QVERIFY(document.open(QIODevice::WriteOnly));
    document.close();
    const QString previous = QDir::currentPath();
    // The form is built while the working directory holds the document.
    QVERIFY(QDir::setCurrent(start.path()));
    const auto form = Fixture.MakeForm();
    // Restored before the click, so the document's location must already be fixed when the window
    // is constructed.
    QVERIFY(QDir::setCurrent(previous));

    form->CmHelp->click();
    QCOMPARE(Fixture.Opened.size(), 1);
    QCOMPARE(QFileInfo(Fixture.Opened.first()).canonicalFilePath(), QFileInfo(document).canonicalFilePath());
    // A found document opens without any box.
    QVERIFY(Fixture.Boxes.isEmpty());
}

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
