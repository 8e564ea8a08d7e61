#pragma once

#include "headlessoptions.h"
#include "probemetrics.h"
#include "probereport.h"

#include <QFile>
#include <QObject>

#include <cstdio>
#include <memory>
#include <vector>

class TMetricsServer;
class TProbeTarget;
class TStopSignals;
struct TProbeResult;

// Exit codes of a run without a window.
enum : int { HEADLESS_NO_FAILURE = 0, HEADLESS_SOME_FAILED = 1, HEADLESS_BAD_USAGE = 2 };

// One run without a window: a probe cycle per URL, a line per probe on out,
// the CSV file and the metrics endpoint, then a summary per URL when every
// cycle has its count or a stop signal comes.
class THeadlessRun final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(THeadlessRun)
public:
    THeadlessRun(const THeadlessOptions &options, std::FILE *out, std::FILE *err);
    ~THeadlessRun() override;

    // Opens the CSV file and the endpoint and schedules the first probes;
    // false (after saying why on err) when one of them cannot be had.
    bool Start();

Q_SIGNALS:
    // After the summaries; exitCode is one of the HEADLESS_ codes.
    void Finished(int exitCode);

private:
    void OnProbeFinished(size_t index, const TProbeResult &result);
    void OnCycleEnded();
    void OnUrlRefused(const QString &url);
    void Finish();
    void Write(std::FILE *stream, const QByteArray &text);

    const THeadlessOptions Options;
    std::FILE *const Out;
    std::FILE *const Err;
    std::vector<std::unique_ptr<TProbeTarget>> Targets;
    std::vector<TUrlSummary> Summaries; // one per target, same order
    TProbeMetrics Metrics;
    std::unique_ptr<TMetricsServer> Server;
    std::unique_ptr<TStopSignals> StopSignals;
    QFile Csv;
    size_t CyclesRunning = 0;
    bool AnyFailure = false;
    bool UrlRefused = false;
    bool Finishing = false;
};

// True when the arguments ask for a run without a window (--headless).
bool IsHeadlessRun(int argc, char **argv);
// The program's entry for --headless: needs no display.
int RunHeadless(int argc, char **argv, const char *version);
