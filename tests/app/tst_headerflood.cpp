// A reply of many short header lines: the window takes them a slice at a
// time and its status list still ends with the newest 500 lines.

#include "appfixture.h"
#include "scriptedserver.h"
#include "unit1.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>

#include <string>

namespace {

constexpr int HEADER_LINES = 20000;
// A delay "second" that never passes within a test.
constexpr int NEVER_MS = 600000;

std::string FloodReply()
{
    std::string reply = "HTTP/1.0 200 OK\r\n";
    for (int i = 0; i < HEADER_LINES; ++i)
        reply += "h" + std::to_string(i) + "\r\n";
    return reply + "\r\nbody";
}

} // namespace

class HeaderFloodTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(Fixture.UseTemporaryConfigRoot()); }
    void init() { QVERIFY(Fixture.Reset()); }
    void floodKeepsTheNewestLines();

private:
    TAppFixture Fixture;
};

void HeaderFloodTest::floodKeepsTheNewestLines()
{
    TScriptedServer server(TServerScript().ReadRequest().Send(FloodReply()).Close());
    QVERIFY(server.Start());
    const auto form = Fixture.MakeForm(NEVER_MS);
    form->EditUrl->setText(QString::fromStdString(server.Url()));
    form->UpDownDelay->setValue(1);
    form->CmRun->click();
    QTRY_COMPARE_WITH_TIMEOUT(StatusLines(*form).last(), QStringLiteral("Waiting for 1 second delay..."), 60000);

    const QStringList lines = StatusLines(*form);
    QCOMPARE(lines.size(), TForm1::LOG_LINES);
    const qsizetype close = lines.indexOf(QStringLiteral("-- close --"));
    QVERIFY(close > 2);
    QCOMPARE(lines.mid(close - 2, 2), QStringList({"h19998", "h19999"}));
    // After the events that the close's drain ate, the probe is measured.
    QVERIFY(lines.indexOf(QRegularExpression("^4 bytes received, .*"), close) > close);
    QCOMPARE(form->BodyBytes, 4);
}

QTEST_MAIN(HeaderFloodTest)
#include "tst_headerflood.moc"
