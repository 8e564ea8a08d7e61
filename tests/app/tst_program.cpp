// The built program in a real X server: start it on settings prepared for a
// loopback server, press Run with the keyboard, let it probe, raise the delay,
// close the window as a window manager would, and read the saved settings.

#include "scriptedserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int START_TIMEOUT_MS = 15000;
constexpr int PROBES_TIMEOUT_MS = 30000;

// The close request a window manager sends for the close button.
bool SendDeleteWindow(const QByteArray &display, xcb_window_t window)
{
    xcb_connection_t *connection = xcb_connect(display.constData(), nullptr);
    bool ok = xcb_connection_has_error(connection) == 0;
    if (ok) {
        const auto atom = [connection](const char *name) {
            xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
            const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            std::free(reply);
            return result;
        };
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        // Checked: the answer means the server has taken the request. A plain
        // send followed at once by the disconnect was lost now and then.
        xcb_generic_error_t *error = xcb_request_check(
            connection, xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                               reinterpret_cast<const char *>(&event)));
        ok = error == nullptr;
        std::free(error);
    }
    xcb_disconnect(connection);
    return ok;
}

} // namespace

class ProgramTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void probesAndSavesTheSettingsOnClose();
    void withoutADisplayOnlyOurMessage_data();
    void withoutADisplayOnlyOurMessage();

private:
    // Runs xdotool on the test's display; false when it failed. output may be null.
    bool XdoTool(const QStringList &arguments, QByteArray *output = nullptr);

    QProcess XServer;
    QByteArray Display;
};

void ProgramTest::initTestCase()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs Xvfb and xdotool");
    // The server picks a free display and writes its number to our pipe. No
    // key repeats: a busy machine must not turn one press into two.
    XServer.start(xvfb, {"-displayfd", "1", "-screen", "0", "800x700x24", "-nolisten", "tcp", "-ardelay", "600000"});
    QVERIFY(XServer.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(XServer.canReadLine(), START_TIMEOUT_MS);
    Display = ':' + XServer.readLine().trimmed();
}

void ProgramTest::cleanupTestCase()
{
    XServer.terminate();
    XServer.waitForFinished();
}

bool ProgramTest::XdoTool(const QStringList &arguments, QByteArray *output)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(Display));
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(START_TIMEOUT_MS) || tool.exitCode() != 0) {
        tool.kill();
        tool.waitForFinished();
        return false;
    }
    if (output)
        *output = tool.readAllStandardOutput();
    return true;
}

void ProgramTest::probesAndSavesTheSettingsOnClose()
{
    TServerScript script;
    script.ReadRequest().Send(TServerScript::Response("HTTP/1.0 200 OK", "pong")).Close();
    TScriptedServer server(script);
    QVERIFY(server.Start());

    // Settings of an earlier run: the loopback server, one second apart.
    QTemporaryDir config;
    QVERIFY(config.isValid());
    const QString store = config.filePath(QStringLiteral("Fenwold/vodarada.conf"));
    QVERIFY(QDir().mkpath(QFileInfo(store).absolutePath()));
    {
        QSettings earlier(store, QSettings::IniFormat);
        earlier.setValue(QStringLiteral("url"), QString::fromStdString(server.Url()));
        earlier.setValue(QStringLiteral("delay"), 1);
    }

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM")); // the tests' offscreen choice is not the program's
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(Display));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(config.path());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(VORN_PROGRAM_PATH), {});
    QVERIFY(program.waitForStarted());

    QByteArray found;
    QVERIFY2(XdoTool({"search", "--sync", "--onlyvisible", "--name", "^VornLarkmeter$"}, &found), "the window did not appear");
    const QString window = QString::fromLatin1(found.split('\n').first());
    // The status list has the focus first: a tab reaches the URL, and Enter there runs.
    QVERIFY(XdoTool({"windowfocus", "--sync", window}));
    QVERIFY(XdoTool({"key", "Tab", "Return"}));
    QTRY_VERIFY_WITH_TIMEOUT(server.Connections() >= 3, PROBES_TIMEOUT_MS);
    QCOMPARE(QByteArray::fromStdString(server.LastRequest()).left(16), QByteArray("GET / HTTP/1.0\r\n"));

    // Run, Stop, then the delay; raise it, so that the save shows.
    QVERIFY(XdoTool({"key", "Tab", "Tab", "Tab", "Up"}));
    QVERIFY(SendDeleteWindow(Display, window.toUInt()));
    QVERIFY(program.waitForFinished(START_TIMEOUT_MS));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    QSettings saved(store, QSettings::IniFormat);
    QCOMPARE(saved.value(QStringLiteral("url")).toString(), QString::fromStdString(server.Url()));
    QCOMPARE(saved.value(QStringLiteral("delay")).toInt(), 2);
}

void ProgramTest::withoutADisplayOnlyOurMessage_data()
{
    QTest::addColumn<QString>("display");
    QTest::newRow("no display named: told before Qt starts") << QString();
    QTest::newRow("a display that is not there: Qt's own advice left out") << QStringLiteral(":65000");
}

void ProgramTest::withoutADisplayOnlyOurMessage()
{
    QFETCH(QString, display);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VORN_PROGRAM_PATH), {});
    QVERIFY(program.waitForFinished(START_TIMEOUT_MS));
    QCOMPARE(program.exitCode(), 1);
    QCOMPARE(program.readAllStandardError(),
             QByteArray("VornLarkmeter cannot open its window: no usable display. "
                        "Start it in a desktop session, or in a virtual X server with xvfb-run.\n"));
}

QTEST_GUILESS_MAIN(ProgramTest)
#include "tst_program.moc"
