/*
 * Bridges SIGINT and SIGTERM to the event loop through one file-scope pipe. The handler writes the
 * signal number as a byte, and a QSocketNotifier on the read end calls TakeSignal, which emits
 * StopRequested for each byte read. The destructor restores both default handlers before closing
 * the pipe.
 */
#include "stopsignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Written by the signal handler, read by the watcher's thread: [0] read end, [1] write end.
int SignalPipe[2] = {-1, -1};

void OnStopSignal(int signalNumber)
{
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = write(SignalPipe[1], &byte, 1);
}

} // namespace

TStopSignals::TStopSignals(QObject *parent)
    : QObject(parent)
{
    // Both ends are non-blocking: when the pipe is full, the handler's byte is dropped rather than
    // blocking inside the handler, and an empty pipe ends TakeSignal's loop. Any failure here
    // leaves Notifier null.
    if (pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGINT, &action, nullptr) != 0 || sigaction(SIGTERM, &action, nullptr) != 0)
        return;
    Notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, this);
    connect(Notifier, &QSocketNotifier::activated, this, &TStopSignals::TakeSignal);
}

TStopSignals::~TStopSignals()
{
    // Defaults go back first, so no late signal writes to a descriptor that is being closed.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    for (int &fd : SignalPipe) {
        if (fd != -1)
            close(fd);
        fd = -1;
    }
}

void TStopSignals::TakeSignal()
{
    unsigned char byte = 0;
    // Drains every byte present, so signals that arrived together each give one emission.
    while (read(SignalPipe[0], &byte, 1) == 1)
        Q_EMIT StopRequested(byte);
}
