#include "headlessrun.h"
#include "unit1.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Qt gives up when it finds no display to open the window on; say so
// plainly and leave with a failure code instead of aborting.
void StartupMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const QByteArray message = qFormatLogMessage(type, context, text).toLocal8Bit();
    std::fprintf(stderr, "%s\n", message.constData());
    if (type != QtFatalMsg)
        return;
    std::fprintf(stderr, "VornLarkmeter cannot open its window: no usable display. "
                         "Start it in a desktop session, or in a virtual X server with xvfb-run.\n");
    std::_Exit(1);
}

} // namespace

// Without --headless the arguments go to Qt only.
int main(int argc, char *argv[])
{
    if (IsHeadlessRun(argc, argv))
        return RunHeadless(argc, argv, PROGRAM_VERSION);
    const QtMessageHandler previous = qInstallMessageHandler(StartupMessage);
    QApplication application(argc, argv);
    qInstallMessageHandler(previous);

    // Declared after the application: it is destroyed first, and saves the settings then.
    TForm1 form;
    form.show();
    QApplication::exec();
    return 0;
}
