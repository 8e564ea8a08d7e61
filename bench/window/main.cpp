// bench_window: how long the main window's thread is kept from its own work
// while a probe reads a reply that is hard on it.
//
//   header flood  a loopback server answers with 10 MB of one-byte header lines ("a" LF);
//   big body      a loopback server sends a 256 MiB body.
//
// The real main window probes each of them twice: once to the end of the reply,
// once with Stop pressed halfway through the time the first one took. A 10 ms timer on the
// window's thread records the longest gap between its ticks while the probe
// runs; the Stop is posted to the window's queue like a click, and the time
// from posting it to the end of its handling is reported.
// Goals: longest gap at most 50 ms; Stop handled within 50 ms.
//
// Build and run (a RelWithDebInfo build, the default preset):
//   QT_QPA_PLATFORM=offscreen build/bench/window/bench_window [--header-mb N] [--body-mib M]
// Exit code 0 when every goal is met, 1 when one is missed, 2 when the run could not be made.

#include "heartbeat.h"
#include "logmodel.h"
#include "messagebox.h"
#include "scriptedserver.h"
#include "unit1.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr double GAP_GOAL_MS = 50.0;
constexpr double STOP_GOAL_MS = 50.0;
constexpr int RUN_LIMIT_MS = 600000;
// A delay "second" long enough that no second probe starts during a run.
constexpr int NEVER_MS = 3600000;

enum : int { BENCH_PASS = 0, BENCH_FAIL = 1, BENCH_UNABLE = 2 };

struct TRunFigures
{
    bool Finished = false; // the probe ended within the run's limit
    double LongestGapMs = 0.0;
    double LongestGapCpuMs = 0.0; // what the window's thread ran within that gap
    double TotalMs = 0.0;
    double StopMs = -1.0; // from posting Stop to the end of its handling; -1 when it was not pressed
    QString LastResult;   // the newest line of the status list when the probe ended
};

std::string FloodReply(int headerMb)
{
    std::string reply = "HTTP/1.0 200 OK\r\n";
    const size_t lines = static_cast<size_t>(headerMb) * 1000 * 1000 / 2;
    reply.reserve(reply.size() + lines * 2 + 16);
    for (size_t i = 0; i < lines; ++i)
        reply += "a\n";
    return reply + "\r\nbody";
}

// One probe of url by the window; with stopAfterMs >= 0 Stop is posted that long after Run.
TRunFigures Probe(TForm1 &form, const std::string &url, int stopAfterMs)
{
    TRunFigures figures;
    QEventLoop loop;
    const auto start = std::chrono::steady_clock::now();
    bool stopPosted = false;
    THeartbeat heartbeat([&] {
        if (!form.Running || MsSince(start) > RUN_LIMIT_MS) {
            loop.quit();
            return;
        }
        if (stopAfterMs < 0 || stopPosted || MsSince(start) < stopAfterMs)
            return;
        stopPosted = true;
        const auto posted = std::chrono::steady_clock::now();
        QMetaObject::invokeMethod(
            &form,
            [&form, &figures, posted] {
                form.CmStop->click();
                figures.StopMs = MsSince(posted);
            },
            Qt::QueuedConnection);
    });
    form.EditUrl->setText(QString::fromStdString(url));
    form.CmRun->click();
    heartbeat.Start();
    loop.exec();
    heartbeat.Stop();
    figures.Finished = !form.Running;
    figures.TotalMs = MsSince(start);
    figures.LongestGapMs = heartbeat.LongestGapMs();
    figures.LongestGapCpuMs = heartbeat.LongestGapCpuMs();
    form.StatusLog->Flush();
    const int lines = form.StatusLog->Count();
    figures.LastResult = lines > 0 ? form.StatusLog->At(lines - 1).Shown : QString();
    if (form.Running)
        form.CmStop->click();
    return figures;
}

bool Verdict(bool met, const QString &goal)
{
    std::printf("  %s  %s\n", met ? "PASS" : "FAIL", qPrintable(goal));
    return met;
}

// Both runs of one reply: to its end, and with Stop pressed halfway through the
// time the first run took, so that it lands inside the reply on any machine.
int Measure(TForm1 &form, const char *name, TServerScript script)
{
    TScriptedServer server(std::move(script));
    if (!server.Start()) {
        std::printf("could not start the loopback server\n");
        return BENCH_UNABLE;
    }
    std::printf("\n%s (%s)\n", name, server.Url().c_str());
    const TRunFigures whole = Probe(form, server.Url(), -1);
    std::printf("  to the end: %.0f ms, longest gap %.1f ms (%.1f ms of it on the CPU), %d lines kept, last: \"%s\"\n",
                whole.TotalMs, whole.LongestGapMs, whole.LongestGapCpuMs, form.StatusLog->Count(),
                qPrintable(whole.LastResult));
    const int stopAfterMs = static_cast<int>(whole.TotalMs / 2);
    const TRunFigures stopped = Probe(form, server.Url(), stopAfterMs);
    std::printf("  Stop after %d ms: handled in %.1f ms, longest gap %.1f ms (%.1f ms on the CPU), last: \"%s\"\n",
                stopAfterMs, stopped.StopMs, stopped.LongestGapMs, stopped.LongestGapCpuMs,
                qPrintable(stopped.LastResult));
    if (!whole.Finished || !stopped.Finished) {
        std::printf("  a probe did not end within %d s\n", RUN_LIMIT_MS / 1000);
        return BENCH_UNABLE;
    }
    bool met = Verdict(whole.LongestGapMs <= GAP_GOAL_MS && stopped.LongestGapMs <= GAP_GOAL_MS,
                       QStringLiteral("longest gap of the window's 10 ms timer at most %1 ms").arg(GAP_GOAL_MS));
    if (stopped.StopMs < 0) {
        std::printf("  the reply ended before Stop was pressed; give it more bytes\n");
        return BENCH_UNABLE;
    }
    met = Verdict(stopped.StopMs <= STOP_GOAL_MS, QStringLiteral("Stop handled within %1 ms").arg(STOP_GOAL_MS)) && met;
    return met ? BENCH_PASS : BENCH_FAIL;
}

int ReadNumber(const QCommandLineParser &parser, const char *name, int fallback)
{
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    return ok && value > 0 ? value : fallback;
}

} // namespace

int main(int argc, char *argv[])
{
    // The window reads and writes its settings: keep them away from the user's.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{"header-mb", "Megabytes of one-byte header lines (10).", "N"},
                       {"body-mib", "Body size in MiB (256).", "M"}});
    parser.process(application);
    const int headerMb = ReadNumber(parser, "header-mb", 10);
    const int bodyMib = ReadNumber(parser, "body-mib", 256);
    Platform::SetMessageBoxPresenter([](QWidget *, const QString &text, const QString &) {
        std::printf("  (message box: %s)\n", qPrintable(text));
    });

    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("load average at the start: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    TForm1 form;
    form.DelayUnitMs = NEVER_MS;
    form.UpDownDelay->setValue(1);
    form.show();

    const uint64_t bodyBytes = static_cast<uint64_t>(bodyMib) * 1024 * 1024;
    const std::string bodyHead = TServerScript::Response("HTTP/1.0 200 OK", "", {"Content-Length: " + std::to_string(bodyBytes)});
    int result = Measure(form, "Header flood", TServerScript().ReadRequest().Send(FloodReply(headerMb)).Close());
    result = std::max(result, Measure(form, "Big body",
                                      TServerScript().ReadRequest().Send(bodyHead).SendFiller(bodyBytes).Close()));
    if (getloadavg(load, 3) == 3)
        std::printf("\nload average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("%s\n", result == BENCH_PASS ? "all goals met" : "goals missed or run incomplete");
    return result;
}
