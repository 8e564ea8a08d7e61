#include "headlessrun.h"
#include "sslclient.h"
#include "unit1.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char NO_DISPLAY[] = "VornLarkmeter cannot open its window: no usable display. "
                              "Start it in a desktop session, or in a virtual X server with xvfb-run.\n";

// Qt's start-up messages wait here: when the platform plugin gives up, its own
// advice is left out and only ours is shown.
QStringList &StartupMessages()
{
    static QStringList messages;
    return messages;
}

void StartupMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtFatalMsg) {
        StartupMessages().append(qFormatLogMessage(type, context, text));
        return;
    }
    std::fputs(NO_DISPLAY, stderr);
    std::_Exit(1);
}

// Checked before Qt starts its platform plugin. A platform the user named
// (offscreen, vnc, ...) is left to Qt.
bool DisplayNamed(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0)
            return true;
    }
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

// Without --headless the arguments go to Qt only.
int main(int argc, char *argv[])
{
    const TSslStartup tls;
    if (IsHeadlessRun(argc, argv))
        return RunHeadless(argc, argv, PROGRAM_VERSION);
    if (!DisplayNamed(argc, argv)) {
        std::fputs(NO_DISPLAY, stderr);
        return 1;
    }
    const QtMessageHandler previous = qInstallMessageHandler(StartupMessage);
    QApplication application(argc, argv);
    qInstallMessageHandler(previous);
    QGuiApplication::setDesktopFileName(QStringLiteral("vornlarkmeter")); // the desktop's name and icon for the window
    for (const QString &message : StartupMessages())
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    StartupMessages().clear();

    // Declared after the application: it is destroyed first, and saves the settings then.
    TForm1 form;
    form.show();
    QApplication::exec();
    return 0;
}
