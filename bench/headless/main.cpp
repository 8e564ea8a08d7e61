// bench_headless: one headless process probing many loopback targets.
//
// Starts --targets scripted servers on 127.0.0.1 (each answers 200 with a
// 512-byte body), runs "vornlarkmeter --headless --delay D --csv FILE URL..."
// for --seconds, then stops it with SIGINT. Figures:
//   CPU     the process's user+system time over the whole run, in % of one core;
//   RSS     the highest resident memory seen (VmHWM), MB;
//   late    for each URL, how far each probe start (CSV time) falls behind its
//           beat: start_k - (k * D + the URL's earliest phase), ms; max and p99;
//   probes  how many started, how many failed.
// Beside them, how late this bench's own 10 ms wake-ups were over the same
// time: on a loaded machine that part of the lateness is not the program's.
// Goals (100 targets, 1 s, 2 minutes): CPU <= 5 %, RSS <= 100 MB, no start more than 50 ms late.
//
//   build/bench/headless/bench_headless [--targets 100] [--seconds 120] [--delay 1]
// Exit code 0 when every goal is met, 1 when one is missed, 2 when the run could not be made.

#include "scriptedserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

enum : int { BENCH_PASS = 0, BENCH_FAIL = 1, BENCH_UNABLE = 2 };

constexpr double CPU_GOAL_PERCENT = 5.0;
constexpr double RSS_GOAL_MB = 100.0;
constexpr double LATE_GOAL_MS = 50.0;

// User plus system time of a running process, in seconds; -1 when unreadable.
double CpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1.0;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1.0;
    return (fields[11].toDouble() + fields[12].toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The highest resident memory so far, in MB; -1 when unreadable.
double PeakRssMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1.0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1.0;
}

struct TLateness
{
    std::vector<double> LateMs;
    int Probes = 0;
    int Failed = 0;
};

// Reads the CSV rows and measures each start against its URL's beat.
TLateness MeasureLateness(const QString &csvPath, double delayMs)
{
    TLateness result;
    QFile csv(csvPath);
    if (!csv.open(QIODevice::ReadOnly))
        return result;
    QHash<QByteArray, std::vector<qint64>> starts;
    csv.readLine(); // header
    while (!csv.atEnd()) {
        const QList<QByteArray> fields = csv.readLine().trimmed().split(',');
        if (fields.size() < 3)
            continue;
        const QDateTime time = QDateTime::fromString(QString::fromLatin1(fields[0]), Qt::ISODateWithMs);
        starts[fields[1]].push_back(time.toMSecsSinceEpoch());
        ++result.Probes;
        result.Failed += fields[2] == "ok" ? 0 : 1;
    }
    for (const std::vector<qint64> &times : std::as_const(starts)) {
        double phase = 1e300;
        for (size_t k = 0; k < times.size(); ++k)
            phase = std::min(phase, static_cast<double>(times[k]) - static_cast<double>(k) * delayMs);
        for (size_t k = 0; k < times.size(); ++k)
            result.LateMs.push_back(static_cast<double>(times[k]) - static_cast<double>(k) * delayMs - phase);
    }
    std::sort(result.LateMs.begin(), result.LateMs.end());
    return result;
}

QByteArray LoadAverage()
{
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    return loadavg.open(QIODevice::ReadOnly) ? loadavg.readAll().split(' ').first() : QByteArray("?");
}

bool Verdict(bool met, const char *goal)
{
    std::printf("  %-44s %s\n", goal, met ? "met" : "MISSED");
    return met;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("One headless process probing many loopback targets."));
    parser.addHelpOption();
    const QCommandLineOption targetsOption(QStringLiteral("targets"), QStringLiteral("Targets (default 100)."),
                                           QStringLiteral("N"), QStringLiteral("100"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Run time (default 120)."),
                                           QStringLiteral("S"), QStringLiteral("120"));
    const QCommandLineOption delayOption(QStringLiteral("delay"), QStringLiteral("Seconds between starts (default 1)."),
                                         QStringLiteral("D"), QStringLiteral("1"));
    parser.addOptions({targetsOption, secondsOption, delayOption});
    parser.process(application);
    const int targets = parser.value(targetsOption).toInt();
    const int seconds = parser.value(secondsOption).toInt();
    const double delay = parser.value(delayOption).toDouble();
    if (targets < 1 || seconds < 1 || delay <= 0.0) {
        std::fprintf(stderr, "targets, seconds and delay must be above 0\n");
        return BENCH_UNABLE;
    }

    const std::string body(512, 'b');
    std::vector<std::unique_ptr<TScriptedServer>> servers;
    QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--delay"), QString::number(delay)};
    QTemporaryDir dir;
    const QString csvPath = dir.filePath(QStringLiteral("probes.csv"));
    arguments << QStringLiteral("--csv") << csvPath;
    for (int i = 0; i < targets; ++i) {
        servers.push_back(std::make_unique<TScriptedServer>(
            TServerScript().ReadRequest().Send(TServerScript::Response("HTTP/1.0 200 OK", body)).Close()));
        if (!servers.back()->Start()) {
            std::fprintf(stderr, "cannot start loopback server %d\n", i);
            return BENCH_UNABLE;
        }
        arguments << QString::fromStdString(servers.back()->Url());
    }

    QProcess program;
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer wall;
    program.start(QStringLiteral(VORN_PROGRAM_PATH), arguments);
    if (!program.waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start %s\n", VORN_PROGRAM_PATH);
        return BENCH_UNABLE;
    }
    wall.start();
    const qint64 pid = program.processId();
    std::printf("bench_headless: %d targets, one start per %.3g s each, %d s\n", targets, delay, seconds);
    // Meanwhile this process wakes every 10 ms and notes how late it woke: the
    // machine's own scheduling delay, beside which the program's is read.
    std::vector<double> ownLateMs;
    timespec beat{};
    clock_gettime(CLOCK_MONOTONIC, &beat);
    while (wall.elapsed() < seconds * 1000LL && program.state() == QProcess::Running) {
        beat.tv_nsec += 10'000'000;
        if (beat.tv_nsec >= 1'000'000'000) {
            beat.tv_nsec -= 1'000'000'000;
            ++beat.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &beat, nullptr);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        ownLateMs.push_back(static_cast<double>(now.tv_sec - beat.tv_sec) * 1e3
                            + static_cast<double>(now.tv_nsec - beat.tv_nsec) / 1e6);
    }
    std::sort(ownLateMs.begin(), ownLateMs.end());
    const double cpu = CpuSeconds(pid);
    const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
    const double rss = PeakRssMb(pid);
    ::kill(static_cast<pid_t>(pid), SIGINT);
    if (!program.waitForFinished(30000) || cpu < 0.0 || rss < 0.0) {
        std::fprintf(stderr, "the program ended early or did not stop\n");
        return BENCH_UNABLE;
    }

    const TLateness late = MeasureLateness(csvPath, delay * 1000.0);
    if (late.LateMs.empty()) {
        std::fprintf(stderr, "no probe was recorded\n");
        return BENCH_UNABLE;
    }
    const double cpuPercent = 100.0 * cpu / elapsed;
    const double lateMax = late.LateMs.back();
    const double lateP99 = late.LateMs[static_cast<size_t>(0.99 * static_cast<double>(late.LateMs.size() - 1))];
    std::printf("  probes %d (%d failed) over %.1f s\n", late.Probes, late.Failed, elapsed);
    std::printf("  CPU %.2f %% of one core (%.2f s)\n", cpuPercent, cpu);
    std::printf("  peak RSS %.1f MB\n", rss);
    std::printf("  start late: p99 %.0f ms, max %.0f ms\n", lateP99, lateMax);
    if (!ownLateMs.empty()) {
        std::printf("  (this machine's own wake-ups meanwhile: p99 %.1f ms, max %.1f ms late; load %s)\n",
                    ownLateMs[static_cast<size_t>(0.99 * static_cast<double>(ownLateMs.size() - 1))], ownLateMs.back(),
                    LoadAverage().constData());
    }
    bool met = Verdict(cpuPercent <= CPU_GOAL_PERCENT, "CPU <= 5 % of one core");
    met = Verdict(rss <= RSS_GOAL_MB, "peak RSS <= 100 MB") && met;
    met = Verdict(lateMax <= LATE_GOAL_MS, "no probe start more than 50 ms late") && met;
    met = Verdict(late.Failed == 0, "no probe failed") && met;
    return met ? BENCH_PASS : BENCH_FAIL;
}
