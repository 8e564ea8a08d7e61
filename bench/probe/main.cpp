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
// Throughput run: a server sends a --body-mib MiB body (256 by default); 5 runs of each client.
//   ours              engine's Throughput: body bytes / whole probe time, bytes per second;
//   curl              curl's speed_download, bytes per second.
// Goal: our median at least half of curl's median.
//
// With --tls (TLS 1.3) or --tls12 every server is a TLS server with a certificate made at start-up,
// both clients fetch https://127.0.0.1:PORT/ and curl runs with -k. Each probe makes a full
// handshake, which both latency figures include; curl's handshake time is printed beside them.
// Over TLS only the throughput has a goal: each client negotiates a handshake of its own.
//
// Build and run (a RelWithDebInfo build; the figures of a Debug build mean little):
//   cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build --target bench_probe
//   build/bench/probe/bench_probe [--probes N] [--delay-ms D] [--body-mib M] [--skip-throughput] [--tls | --tls12]
// It needs curl on the PATH. Exit code 0 when every goal is met, 1 when one is missed, 2 when
// the run could not be made.

#include "benchoptions.h"
#include "benchserver.h"
#include "curlprobe.h"
#include "probedriver.h"
#include "samples.h"

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int THROUGHPUT_RUNS = 5;
constexpr int LATENCY_BODY_BYTES = 512;
constexpr double MIB = 1024.0 * 1024.0;

enum : int { BENCH_PASS = 0, BENCH_FAIL = 1, BENCH_UNABLE = 2 };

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

int RunThroughput(const TBenchOptions &options, TProbeDriver &driver)
{
    const uint64_t bodyBytes = static_cast<uint64_t>(options.BodyMib) * 1024 * 1024;
    const TBenchServer server = StartBenchServer(
        TServerScript().ReadRequest().Send(ResponseHead(bodyBytes)).SendFiller(bodyBytes), options.Transport);
    if (!server.Server) {
        std::printf("could not start the loopback server\n");
        return BENCH_UNABLE;
    }
    const std::string &url = server.Url;
    // Gives up below about half a MiB per second.
    const int timeoutMs = 120000 + options.BodyMib * 2000;
    std::printf("\nThroughput over %s: %d runs of each client, %s, a %d MiB body\n", TransportName(options.Transport),
                THROUGHPUT_RUNS, url.c_str(), options.BodyMib);
    std::vector<double> ours, curls;
    bool tlsShown = false;
    for (int run = 1; run <= THROUGHPUT_RUNS; ++run) {
        const TProbeResult our = driver.Probe(url, timeoutMs);
        const TCurlResult curl = RunCurl(url, timeoutMs);
        std::printf("  run %d: ours ", run);
        if (our.Measured && static_cast<uint64_t>(our.BodyBytes) == bodyBytes && our.Throughput < 0) {
            // More than 2 GiB/s does not fit the engine's 32-bit Throughput.
            std::printf("Throughput overflowed to %d in %d ms", our.Throughput, our.TotalMs);
        } else if (our.Measured && static_cast<uint64_t>(our.BodyBytes) == bodyBytes) {
            ours.push_back(our.Throughput);
            std::printf("%9.2f MiB/s in %6d ms, %d chunks, %d reads", our.Throughput / MIB, our.TotalMs,
                        our.BodyChunks, our.ReadEvents);
        } else {
            std::printf("failed (%d bytes)", our.BodyBytes);
        }
        if (curl.Ok && curl.BodyBytes == static_cast<double>(bodyBytes)) {
            curls.push_back(curl.BytesPerSecond);
            std::printf("; curl %9.2f MiB/s in %8.3f s\n", curl.BytesPerSecond / MIB, curl.TotalSeconds);
        } else {
            std::printf("; curl failed: %s\n", curl.Ok ? "short body" : qPrintable(curl.Error));
        }
        PrintTlsOnce(our, &tlsShown);
    }
    if (ours.empty() || curls.empty()) {
        std::printf("  no run of %s succeeded\n", ours.empty() ? "ours" : "curl");
        return BENCH_UNABLE;
    }
    const double ourMedian = Summarise(ours).Median;
    const double curlMedian = Summarise(curls).Median;
    std::printf("  median: ours %.0f B/s (%.2f MiB/s), curl %.0f B/s (%.2f MiB/s), ours / curl = %.4f\n", ourMedian,
                ourMedian / MIB, curlMedian, curlMedian / MIB, ourMedian / curlMedian);
    bool met = Verdict(ours.size() == THROUGHPUT_RUNS && curls.size() == THROUGHPUT_RUNS,
                       "every run of both clients received the whole body and gave a rate");
    met = Verdict(ourMedian >= curlMedian / 2.0, "median throughput at least half of curl's") && met;
    return met ? BENCH_PASS : BENCH_FAIL;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    TBenchOptions options;
    QString error;
    if (ParseBenchOptions(QApplication::arguments(), &options, &error) != 0) {
        std::fprintf(stderr, "bench_probe: %s\n", qPrintable(error));
        return BENCH_UNABLE;
    }
    TProbeDriver driver;
    int result = RunLatency(options, driver);
    if (!options.SkipThroughput)
        result = std::max(result, RunThroughput(options, driver));
    std::printf("\n%s\n", result == BENCH_PASS ? "all goals met" : "goals missed or run incomplete");
    return result;
}
