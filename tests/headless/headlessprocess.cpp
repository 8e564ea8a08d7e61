/*
 * Runs the built program with --headless as a child process and keeps everything it writes to
 * stdout and stderr in two buffers that only grow. Gather moves whatever the child has written so
 * far into those buffers. Out, Err and Finish call it before answering, and the wait loops call it
 * on every pass until their condition holds, the deadline passes or the child exits. ProbeLines
 * reads only what has already been gathered. The destructor kills a child that is still running.
 */
#include "headlessprocess.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <cctype>
#include <csignal>

THeadlessProcess::~THeadlessProcess()
{
    // Only a running child is killed. The wait keeps the child from outliving the test by more
    // than five seconds.
    if (Process.state() != QProcess::NotRunning) {
        Process.kill();
        Process.waitForFinished(5000);
    }
}

bool THeadlessProcess::Start(const QStringList &arguments)
{
    // The program path comes from a build-time macro, and "--headless" always comes before the
    // caller's arguments.
    Process.start(QStringLiteral(VORN_PROGRAM_PATH), QStringList{QStringLiteral("--headless")} + arguments);
    return Process.waitForStarted(10000);
}

void THeadlessProcess::Gather()
{
    OutText += Process.readAllStandardOutput();
    ErrText += Process.readAllStandardError();
}

bool THeadlessProcess::WaitForProbeLines(int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        Gather();
        if (ProbeLines().size() >= count)
            return true;
        if (deadline.hasExpired() || Process.state() == QProcess::NotRunning)
            return false;
        // The wait is at least 1 ms, so an almost-expired deadline never becomes a zero or
        // negative timeout, which would mean waiting with no limit.
        Process.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
}

quint16 THeadlessProcess::WaitForMetricsPort(int timeoutMs)
{
    // The static expression is compiled once. Each pass matches the whole of stderr so far, and
    // the digits after the last colon before "/metrics" are taken as the port.
    static const QRegularExpression where(QStringLiteral("metrics at http://[^ ]*:(\\d+)/metrics"));
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        Gather();
        const QRegularExpressionMatch match = where.match(QString::fromUtf8(ErrText));
        if (match.hasMatch())
            return static_cast<quint16>(match.captured(1).toUInt());
        if (deadline.hasExpired() || Process.state() == QProcess::NotRunning)
            return 0;
        Process.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
}

void THeadlessProcess::Signal(int signalNumber)
{
    ::kill(static_cast<pid_t>(Process.processId()), signalNumber);
}

int THeadlessProcess::Finish(int timeoutMs)
{
    // A child that has not exited within the timeout gives -1 and keeps running until the
    // destructor kills it.
    if (!Process.waitForFinished(timeoutMs))
        return -1;
    Gather();
    // A crash also gives -1, so -1 can mean either a hang or a crash.
    return Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1;
}

QByteArray THeadlessProcess::Out()
{
    Gather();
    return OutText;
}

QByteArray THeadlessProcess::Err()
{
    Gather();
    return ErrText;
}

QList<QByteArray> THeadlessProcess::ProbeLines()
{
    QList<QByteArray> lines;
    for (const QByteArray &line : OutText.split('\n')) {
        // A probe line starts with its ISO-8601 time.
        if (line.size() > 4 && std::isdigit(static_cast<unsigned char>(line[0])) && line[4] == '-')
            lines.append(line);
    }
    return lines;
}
