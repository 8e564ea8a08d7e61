/*
 * Keeps one core busy by running a second copy of this executable with --spin. main must check
 * IsSpinner first, and that copy then calls Spin, which never returns. The destructor kills the
 * copy and waits for it.
 */
#include "busycore.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstring>

namespace {

const char *const SPIN_ARGUMENT = "--spin";

} // namespace

TBusyCore::TBusyCore()
    : Spinner(new QProcess)
{
    Spinner->start(QCoreApplication::applicationFilePath(), {SPIN_ARGUMENT});
    Spinner->waitForStarted();
}

TBusyCore::~TBusyCore()
{
    Spinner->kill();
    Spinner->waitForFinished();
}

bool TBusyCore::Running() const
{
    return Spinner->state() == QProcess::Running;
}

bool TBusyCore::IsSpinner(int argc, char *argv[])
{
    return argc == 2 && std::strcmp(argv[1], SPIN_ARGUMENT) == 0;
}

void TBusyCore::Spin()
{
    // volatile keeps the endless increment from being optimised away.
    volatile unsigned long turns = 0;
    for (;;)
        turns = turns + 1;
}
