#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// The built program run with --headless, its output gathered as it comes.
class THeadlessProcess
{
public:
    THeadlessProcess() = default;
    ~THeadlessProcess();
    THeadlessProcess(const THeadlessProcess &) = delete;
    THeadlessProcess &operator=(const THeadlessProcess &) = delete;

    // Starts "vornlarkmeter --headless arguments..."; false when it did not start.
    bool Start(const QStringList &arguments);
    // Waits until the program has printed at least count probe lines.
    bool WaitForProbeLines(int count, int timeoutMs = 30000);
    // Waits until the program tells where /metrics is; 0 when it did not.
    quint16 WaitForMetricsPort(int timeoutMs = 15000);
    void Signal(int signalNumber);
    // Waits for the end; the exit code, or -1 when it crashed or hung.
    int Finish(int timeoutMs = 30000);

    QByteArray Out();
    QByteArray Err();
    // Lines of stdout that report a probe (not the header, not the summary).
    QList<QByteArray> ProbeLines();

private:
    void Gather();

    QProcess Process;
    QByteArray OutText;
    QByteArray ErrText;
};
