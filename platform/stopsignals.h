#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a Qt signal on the thread that made it.
// The handler only writes one byte to a pipe (all it may safely do); the
// pipe's read end wakes the event loop. One watcher per process.
class TStopSignals final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TStopSignals)
public:
    explicit TStopSignals(QObject *parent = nullptr);
    ~TStopSignals() override;

    // False when the pipe or the handlers could not be set up.
    bool IsWatching() const { return Notifier != nullptr; }

Q_SIGNALS:
    void StopRequested(int signalNumber);

private:
    void TakeSignal();

    QSocketNotifier *Notifier = nullptr;
};
