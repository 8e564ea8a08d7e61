// bench_probe: our probe engine against curl, on loopback servers that this program starts.
//
// Latency run: a server reads the request, holds back its answer for --delay-ms (the known
// delay), then sends the headers and a small body and closes. Each client fetches it --probes
// times, taking turns. Figures, as medians:
//   ours latency      engine's Latency: start of the probe (before the connect) to the first
//                     header line after the status line, in whole milliseconds;
//   curl starttransfer curl's time_starttransfer: start of the transfer to its first byte;
//   ours total        engine's EndTick - StartTick: start of the probe to the server's close;
//   curl total        curl's time_total.
// Goal: our median latency within 1 ms of curl's median time_starttransfer and of the delay.
//
// Throughput run: a server sends a --body-mib MiB body (256 by default); --runs runs of each
// client (9 by default), taking turns.
//   ours              body bytes / whole probe time from the engine's microsecond stamps,
//                     bytes per second;
//   curl              curl's speed_download, bytes per second.
// One unmeasured transfer of each client goes first: the first of a process and of a
// connection to the server runs cold, and our engine would always be the one to pay for it.
// Goals: our median at least 0.9 x curl's median and no run of ours below 0.7 x it; with
// --busy-core, where a spinning process that the bench starts keeps one core busy, a median
// of at least 0.8 x curl's (the slowest run is shown but has no goal there).
// With --url the throughput run alone goes against that URL, for example the loopback web
// server that bench/nginx/serve.sh starts (see README.md); both clients must get the same body.
//
// With --tls (TLS 1.3) or --tls12 every server is a TLS server with a certificate made at start-up,
// both clients fetch https://127.0.0.1:PORT/ and curl runs with -k. Each probe makes a full
// handshake, which both latency figures include; curl's handshake time is printed beside them.
// Over TLS only the throughput has a goal: each client negotiates a handshake of its own.
//
// Build and run (a RelWithDebInfo build; the figures of a Debug build mean little):
//   cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build --target bench_probe
//   build/bench/probe/bench_probe [--probes N] [--delay-ms D] [--body-mib M] [--runs N] [--skip-throughput]
//                                 [--tls | --tls12] [--url URL] [--busy-core]
//   build/bench/probe/bench_probe --phases [--probes N] [--delay-ms D] [--tls | --tls12]
// --phases compares each moment of a probe with curl's timings instead (phasebench.cpp).
// It needs curl on the PATH. Exit code 0 when every goal is met, 1 when one is missed, 2 when
// the run could not be made.

#include "benchoptions.h"
#include "benchserver.h"
#include "busycore.h"
#include "curlprobe.h"
#include "phasebench.h"
#include "probedriver.h"
#include "samples.h"

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr double MEDIAN_GOAL = 0.9;
constexpr double BUSY_MEDIAN_GOAL = 0.8;
constexpr double WORST_RUN_GOAL = 0.7;
constexpr int LATENCY_BODY_BYTES = 512;
constexpr double MIB = 1024.0 * 1024.0;

std::string ResponseHead(uint64_t bodyBytes)
{
    return TServerScript::Response("HTTP/1.0 200 OK", "",
                                   {"Server: bench", "Content-Type: text/plain",
                                    "Content-Length: " + std::to_string(bodyBytes)});
}

// Prints the verdict of one goal; returns whether it was met.
bool Verdict(bool met, const char *goal)
{
    std::printf("  %s  %s\n", met ? "PASS" : "FAIL", goal);
    return met;
}

// The session our engine made, as it logged it, once a run.
void PrintTlsOnce(const TProbeResult &probe, bool *shown)
{
    if (*shown || probe.Tls.isEmpty())
        return;
    std::printf("  ours: %s\n", qPrintable(probe.Tls));
    *shown = true;
}

void PrintRow(const char *name, const TSpread &ours, const TSpread &curl)
{
    std::printf("  %-28s %9.3f %9.3f %9.3f   %9.3f %9.3f %9.3f\n", name, ours.Median, ours.Minimum, ours.Maximum,
                curl.Median, curl.Minimum, curl.Maximum);
}

int RunLatency(const TBenchOptions &options, TProbeDriver &driver)
{
    const TBenchServer server = StartBenchServer(TServerScript()
                                                     .ReadRequest()
                                                     .Pause(options.DelayMs)
                                                     .Send(ResponseHead(LATENCY_BODY_BYTES))
                                                     .SendFiller(LATENCY_BODY_BYTES),
                                                 options.Transport);
    if (!server.Server) {
        std::printf("could not start the loopback server\n");
        return BENCH_UNABLE;
    }
    const std::string &url = server.Url;
    const int timeoutMs = options.DelayMs + 30000;
    std::printf("Latency over %s: %d probes of each client, %s, headers held back %d ms\n",
                TransportName(options.Transport), options.Probes, url.c_str(), options.DelayMs);
    std::vector<double> ourLatency, ourTotal, curlStart, curlTotal, curlHandshake;
    bool tlsShown = false;
    int ourFailures = 0;
    int curlFailures = 0;
    for (int i = 0; i < options.Probes; ++i) {
        const TProbeResult ours = driver.Probe(url, timeoutMs);
        if (ours.Measured && ours.LatencyMs >= 0 && ours.BodyBytes == LATENCY_BODY_BYTES) {
            ourLatency.push_back(ours.LatencyMs);
            ourTotal.push_back(ours.TotalMs);
            PrintTlsOnce(ours, &tlsShown);
        } else {
            ++ourFailures;
        }
        const TCurlResult curl = RunCurl(url, timeoutMs);
        if (curl.Ok && curl.HttpCode == 200 && curl.BodyBytes == LATENCY_BODY_BYTES) {
            curlStart.push_back(curl.StartTransferSeconds * 1000.0);
            curlTotal.push_back(curl.TotalSeconds * 1000.0);
            curlHandshake.push_back(curl.HandshakeSeconds * 1000.0);
        } else {
            ++curlFailures;
            if (!curl.Ok && curlFailures == 1)
                std::printf("  curl: %s\n", qPrintable(curl.Error));
        }
    }
    if (ourLatency.empty() || curlStart.empty()) {
        std::printf("  no probe of %s succeeded\n", ourLatency.empty() ? "ours" : "curl");
        return BENCH_UNABLE;
    }
    const TSpread latency = Summarise(ourLatency);
    const TSpread start = Summarise(curlStart);
    std::printf("  %-28s %9s %9s %9s   %9s %9s %9s\n", "ms", "ours med", "min", "max", "curl med", "min", "max");
    PrintRow("latency / time_starttransfer", latency, start);
    PrintRow("total / time_total", Summarise(ourTotal), Summarise(curlTotal));
    // Our latency includes the handshake, so over TLS the delay it is held to includes curl's handshake time.
    const bool tls = options.Transport != TTransport::PLAIN;
    const TSpread handshake = Summarise(curlHandshake);
    if (tls)
        std::printf("  curl's TLS handshake (time_appconnect - time_connect): median %.3f, min %.3f, max %.3f ms\n",
                    handshake.Median, handshake.Minimum, handshake.Maximum);
    const double expected = options.DelayMs + (tls ? handshake.Median : 0.0);
    const double fromCurl = latency.Median - start.Median;
    const double fromDelay = latency.Median - expected;
    std::printf("  known delay %d ms%s = %.3f ms; our median latency - curl's = %+.3f ms, - that = %+.3f ms\n",
                options.DelayMs, tls ? " + curl's handshake" : "", expected, fromCurl, fromDelay);
    std::printf("  failed probes: ours %d, curl %d\n", ourFailures, curlFailures);
    bool met = Verdict(ourFailures == 0 && curlFailures == 0, "every probe of both clients succeeded");
    if (tls) {
        // Each client negotiates its own handshake, so only throughput has a goal over TLS.
        std::printf("  (over TLS the latency figures are for information)\n");
        return met ? BENCH_PASS : BENCH_FAIL;
    }
    met = Verdict(std::fabs(fromCurl) <= 1.0, "median latency within 1 ms of curl's time_starttransfer") && met;
    met = Verdict(std::fabs(fromDelay) <= 1.0, "median latency within 1 ms of the known delay") && met;
    return met ? BENCH_PASS : BENCH_FAIL;
}

// Median and worst run of ours against curl's median, with one core busy or not.
bool ThroughputVerdicts(const std::vector<double> &ours, const std::vector<double> &curls, bool busyCore)
{
    const TSpread our = Summarise(ours);
    const TSpread curl = Summarise(curls);
    const double curlMedian = curl.Median;
    std::printf("  median: ours %.0f B/s (%.2f MiB/s), curl %.0f B/s (%.2f MiB/s), ours / curl = %.4f\n", our.Median,
                our.Median / MIB, curlMedian, curlMedian / MIB, our.Median / curlMedian);
    // curl's own slowest run tells how much of a slow run is the machine's.
    std::printf("  slowest of ours / curl's median = %.4f (curl's slowest / its median = %.4f)\n",
                our.Minimum / curlMedian, curl.Minimum / curlMedian);
    const double goal = busyCore ? BUSY_MEDIAN_GOAL : MEDIAN_GOAL;
    char text[96];
    std::snprintf(text, sizeof text, "median throughput at least %.1f x curl's%s", goal,
                  busyCore ? " with a core busy" : "");
    bool met = Verdict(our.Median >= goal * curlMedian, text);
    // With a core taken, where the scheduler puts each run decides it, for curl as much as for us.
    if (busyCore)
        return met;
    std::snprintf(text, sizeof text, "no run below %.1f x curl's median", WORST_RUN_GOAL);
    return Verdict(our.Minimum >= WORST_RUN_GOAL * curlMedian, text) && met;
}

// Our server with a body of --body-mib MiB, or the URL the user gave.
int RunThroughput(const TBenchOptions &options, TProbeDriver &driver)
{
    const bool ownServer = options.Url.isEmpty();
    const uint64_t bodyBytes = ownServer ? static_cast<uint64_t>(options.BodyMib) * 1024 * 1024 : 0;
    TBenchServer server;
    std::string url = options.Url.toStdString();
    if (ownServer) {
        server = StartBenchServer(TServerScript().ReadRequest().Send(ResponseHead(bodyBytes)).SendFiller(bodyBytes),
                                  options.Transport);
        if (!server.Server) {
            std::printf("could not start the loopback server\n");
            return BENCH_UNABLE;
        }
        url = server.Url;
    }
    // Gives up below about half a MiB per second.
    const int timeoutMs = 120000 + options.BodyMib * 2000;
    std::printf("\nThroughput: %d runs of each client, taking turns, %s", options.Runs, url.c_str());
    if (ownServer)
        std::printf(" over %s, a %d MiB body", TransportName(options.Transport), options.BodyMib);
    std::printf("%s\n", options.BusyCore ? ", one core kept busy" : "");
    driver.Probe(url, timeoutMs);
    RunCurl(url, timeoutMs);
    std::vector<double> ours, curls;
    bool tlsShown = false;
    for (int run = 1; run <= options.Runs; ++run) {
        const TProbeResult our = driver.Probe(url, timeoutMs);
        const TCurlResult curl = RunCurl(url, timeoutMs);
        const bool curlOk = curl.Ok && curl.HttpCode / 100 == 2 && (!ownServer || curl.BodyBytes == double(bodyBytes));
        // Against another server both clients must have received the same body.
        const uint64_t expected = ownServer ? bodyBytes : static_cast<uint64_t>(curl.BodyBytes);
        const bool ourOk = our.Measured && our.BodyBytes > 0 && (!curlOk || static_cast<uint64_t>(our.BodyBytes) == expected);
        std::printf("  run %d: ours ", run);
        if (ourOk) {
            ours.push_back(static_cast<double>(our.Throughput));
            std::printf("%9.2f MiB/s in %6d ms, %d chunks, %d read notices", our.Throughput / MIB, our.TotalMs,
                        our.BodyChunks, our.ReadEvents);
        } else {
            std::printf("failed (%lld bytes)", static_cast<long long>(our.BodyBytes));
        }
        if (curlOk) {
            curls.push_back(curl.BytesPerSecond);
            std::printf("; curl %9.2f MiB/s in %8.3f s\n", curl.BytesPerSecond / MIB, curl.TotalSeconds);
        } else {
            std::printf("; curl failed: %s\n", curl.Ok ? "short body or status" : qPrintable(curl.Error));
        }
        PrintTlsOnce(our, &tlsShown);
    }
    if (ours.empty() || curls.empty()) {
        std::printf("  no run of %s succeeded\n", ours.empty() ? "ours" : "curl");
        return BENCH_UNABLE;
    }
    bool met = Verdict(ours.size() == size_t(options.Runs) && curls.size() == size_t(options.Runs),
                       "every run of both clients received the whole body and gave a rate");
    met = ThroughputVerdicts(ours, curls, options.BusyCore) && met;
    return met ? BENCH_PASS : BENCH_FAIL;
}

void PrintLoad(const char *when)
{
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

} // namespace

int main(int argc, char *argv[])
{
    if (TBusyCore::IsSpinner(argc, argv))
        TBusyCore::Spin();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    TBenchOptions options;
    QString error;
    if (ParseBenchOptions(QApplication::arguments(), &options, &error) != 0) {
        std::fprintf(stderr, "bench_probe: %s\n", qPrintable(error));
        return BENCH_UNABLE;
    }
    std::unique_ptr<TBusyCore> busyCore;
    if (options.BusyCore) {
        busyCore = std::make_unique<TBusyCore>();
        if (!busyCore->Running()) {
            std::fprintf(stderr, "bench_probe: the spinning process could not be started\n");
            return BENCH_UNABLE;
        }
    }
    PrintLoad("at the start");
    TProbeDriver driver;
    if (options.Phases)
        return RunPhases(options, driver);
    // A URL of the user's has no known delay to hold our latency to.
    int result = options.Url.isEmpty() ? RunLatency(options, driver) : BENCH_PASS;
    if (!options.SkipThroughput || !options.Url.isEmpty())
        result = std::max(result, RunThroughput(options, driver));
    PrintLoad("at the end");
    std::printf("\n%s\n", result == BENCH_PASS ? "all goals met" : "goals missed or run incomplete");
    return result;
}
