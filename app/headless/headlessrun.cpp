/*
 * Drives a run without a window. RunHeadless makes an offscreen QApplication, parses the arguments
 * and hands the options to a THeadlessRun, whose Finished signal ends the event loop with the exit
 * code. Start opens the CSV file and the metrics endpoint, then makes one TProbeTarget per URL.
 * Each finished probe updates that URL's TUrlSummary, the shared TProbeMetrics, the out stream and
 * the CSV. Finish acts once, whether reached from the last ended cycle, a refused URL or a stop
 * signal: it ends every target, prints the summaries and emits Finished on a later turn of the
 * loop.
 */
#include "headlessrun.h"

#include "metricsserver.h"
#include "probetarget.h"
#include "stopsignals.h"

#include <QApplication>
#include <QTimer>

#include <cstring>

// Metrics is built from the whole URL list, so every URL shows in a scrape with zero counters
// before its first probe.
THeadlessRun::THeadlessRun(const THeadlessOptions &options, std::FILE *out, std::FILE *err)
    : Options(options)
    , Out(out)
    , Err(err)
    , Metrics(options.Urls)
{
}

THeadlessRun::~THeadlessRun() = default;

// On false no probe has been scheduled, and RunHeadless returns without entering the event loop.
bool THeadlessRun::Start()
{
    if (!Options.CsvPath.isEmpty()) {
        Csv.setFileName(Options.CsvPath);
        // Truncate starts the file afresh each run; the header is flushed at once, so the file has
        // its header even if the run stops before any probe.
        if (!Csv.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            Write(Err, "cannot write " + Options.CsvPath.toUtf8() + ": " + Csv.errorString().toUtf8() + '\n');
            return false;
        }
        Csv.write(ProbeCsvHeader());
        Csv.flush();
    }
    if (Options.Metrics) {
        // The renderer captures this; Server is owned by the run and destroyed with it, so the
        // callback never outlives Metrics.
        Server = std::make_unique<TMetricsServer>([this] { return Metrics.Render(); });
        const quint16 port = Server->Listen(Options.MetricsAddress, Options.MetricsPort);
        // 0 can only mean failure, because a request for port 0 that succeeds returns the port
        // actually chosen.
        if (port == 0) {
            Write(Err, "cannot listen on " + Options.MetricsAddress.toString().toUtf8() + ':'
                           + QByteArray::number(Options.MetricsPort) + '\n');
            return false;
        }
        const QString host = Options.MetricsAddress.protocol() == QAbstractSocket::IPv6Protocol
            ? QLatin1Char('[') + Options.MetricsAddress.toString() + QLatin1Char(']')
            : Options.MetricsAddress.toString();
        Write(Err, "metrics at http://" + host.toUtf8() + ':' + QByteArray::number(port) + "/metrics\n");
    }
    // A stop request calls Finish directly, which ignores it once finishing has begun.
    StopSignals = std::make_unique<TStopSignals>();
    connect(StopSignals.get(), &TStopSignals::StopRequested, this, &THeadlessRun::Finish);

    Write(Out, ProbeLineHeader());
    const int count = static_cast<int>(Options.Urls.size());
    for (int i = 0; i < count; ++i) {
        auto target = std::make_unique<TProbeTarget>(Options.Urls[i], Options.DelayMs, Options.Count);
        // index is the target's place in both Targets and Summaries, captured by value so that
        // each lambda feeds its own summary.
        const size_t index = Targets.size();
        connect(target.get(), &TProbeTarget::ProbeFinished, this,
                [this, index](const TProbeResult &result) { OnProbeFinished(index, result); });
        connect(target.get(), &TProbeTarget::CycleEnded, this, &THeadlessRun::OnCycleEnded);
        connect(target.get(), &TProbeTarget::UrlRefused, this, &THeadlessRun::OnUrlRefused);
        // Spread the first starts over one delay so that the URLs take turns.
        target->Begin(static_cast<int>(static_cast<qint64>(Options.DelayMs) * i / count));
        // The start offset above is DelayMs * i / count, computed in qint64 to avoid int overflow:
        // with 30000 ms and 3 URLs the first probes start at 0, 10000 and 20000 ms.
        Targets.push_back(std::move(target));
    }
    // One summary per target, addressed by the index captured above.
    Summaries.resize(Targets.size());
    // OnCycleEnded counts this down, and the run finishes when it reaches zero.
    CyclesRunning = Targets.size();
    return true;
}

// Flushes after every write, so lines reach a pipe or file as they happen instead of when a buffer
// fills.
void THeadlessRun::Write(std::FILE *stream, const QByteArray &text)
{
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stream);
    std::fflush(stream);
}

void THeadlessRun::OnProbeFinished(size_t index, const TProbeResult &result)
{
    const ProbeRecord &record = result.Record;
    // One failed probe of any URL is enough for exit code 1.
    AnyFailure = AnyFailure || record.Outcome != ProbeOutcome::Ok;
    Summaries[index].Add(record);
    Metrics.Add(result);
    Write(Out, ProbeLine(record));
    if (Csv.isOpen()) {
        Csv.write(ProbeCsvRow(record));
        Csv.flush();
    }
}

// Without --count the cycles may not end, leaving a stop signal or a refused URL to call Finish.
void THeadlessRun::OnCycleEnded()
{
    if (--CyclesRunning == 0)
        Finish();
}

// Gives exit code 2 even after probes have run, because Finish checks UrlRefused first.
void THeadlessRun::OnUrlRefused(const QString &url)
{
    Write(Err, "Bad URL format: " + url.toUtf8() + '\n');
    UrlRefused = true;
    Finish();
}

void THeadlessRun::Finish()
{
    // Stops a second call, for example a stop signal after the last cycle ended, from ending
    // targets again and repeating the summaries.
    if (Finishing)
        return;
    Finishing = true;
    for (const auto &target : Targets)
        target->End();
    // Each target also serves as the engine whose latency figures the summary reads.
    for (size_t i = 0; i < Targets.size(); ++i)
        Write(Out, '\n' + Summaries[i].Text(Targets[i]->Url(), *Targets[i]));
    // A refused URL gives 2; otherwise 1 if any probe failed, else 0.
    const int code = UrlRefused ? HEADLESS_BAD_USAGE : AnyFailure ? HEADLESS_SOME_FAILED : HEADLESS_NO_FAILURE;
    // Let the hook that got here return before anything is torn down.
    QTimer::singleShot(0, this, [this, code] { Q_EMIT Finished(code); });
}

namespace {

// While QApplication starts, lets only critical and fatal messages through to stderr; debug, info
// and warnings are dropped.
void DropStartupNotes(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

} // namespace

// Scans the raw arguments before any QApplication exists, and matches only the exact spelling
// "--headless".
bool IsHeadlessRun(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0)
            return true;
    }
    return false;
}

int RunHeadless(int argc, char **argv, const char *version)
{
    // The engine is a widget class, so Qt's widget layer must exist; the
    // offscreen platform gives it one without a display, and nothing is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform's start-up notes (no runtime directory and the
    // like) concern windows we never show; keep them off the output.
    const QtMessageHandler previous = qInstallMessageHandler(DropStartupNotes);
    // QApplication keeps a reference to argc, which lives for this whole function.
    QApplication application(argc, argv);
    // The previous handler is restored before any run output, so later messages take their usual
    // route.
    qInstallMessageHandler(previous);

    THeadlessOptions options;
    QString message;
    switch (ParseHeadlessArguments(QCoreApplication::arguments(), QString::fromLatin1(version), &options, &message)) {
    case THeadlessParse::DONE:
        std::fputs(message.toLocal8Bit().constData(), stdout);
        return HEADLESS_NO_FAILURE;
    case THeadlessParse::BAD_USAGE:
        // The reason is followed by a hint on its own line.
        std::fprintf(stderr, "%s\nTry --headless --help.\n", message.toLocal8Bit().constData());
        return HEADLESS_BAD_USAGE;
    case THeadlessParse::RUN:
        break;
    }
    THeadlessRun run(options, stdout, stderr);
    // Finish emits Finished from a queued call, so exit is reached from inside the loop that exec
    // runs.
    QObject::connect(&run, &THeadlessRun::Finished, &application, &QCoreApplication::exit);
    // Start has already said why on stderr; exec is never entered.
    if (!run.Start())
        return HEADLESS_BAD_USAGE;
    // Returns the code that Finished passed to exit.
    return QApplication::exec();
}
