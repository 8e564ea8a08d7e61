// Where a probe's time goes, our engine against curl (bench_probe --phases).
//
// The server reads the request, holds back its headers for --delay-ms (the known delay, 50 ms
// by default), then sends the headers and a paced body: PACED_PIECES pieces PACE_MS apart, and
// closes. Both clients fetch http(s)://localhost:PORT/ --probes times (30 by default), taking
// turns, so that both pay a name lookup. For each moment the medians, in ms since the start
// of the probe:
//   lookup       ours: the connector's lookup done        curl: time_namelookup
//   connect      ours: the TCP connection up              curl: time_connect
//   tls          ours: the handshake done                 curl: time_appconnect
//   first byte   ours: the reader got the first byte      curl: time_starttransfer
//   total        ours: the reader saw the close           curl: time_total
// Goal: each of our medians within 0.3 ms of curl's. Each curl run fetches twice in one process
// and reports the second fetch, as our long-running engine has the TLS library's caches warm; a
// cold curl spends about a millisecond more on its first handshake. On a busy machine run it
// as `chrt -f 20 bench_probe --phases`, so that compilers do not stand between a wake-up and
// its stamp.

#include "phasebench.h"

#include "benchserver.h"
#include "curlprobe.h"
#include "probedriver.h"
#include "samples.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int PACED_PIECES = 8;
constexpr int PIECE_BYTES = 4096;
constexpr int PACE_MS = 2;
constexpr double GOAL_MS = 0.3;

TServerScript PacedScript(int delayMs)
{
    TServerScript script;
    script.ReadRequest().Pause(delayMs).Send(TServerScript::Response(
        "HTTP/1.0 200 OK", "", {"Server: bench", "Content-Length: " + std::to_string(PACED_PIECES * PIECE_BYTES)}));
    for (int piece = 0; piece < PACED_PIECES; ++piece)
        script.Pause(PACE_MS).SendFiller(PIECE_BYTES);
    return script;
}

// One compared moment, with the figures of both clients in ms since the start of each probe.
struct TMoment
{
    const char *Name;
    TProbePhases::Moment Ours;
    double TCurlResult::*Curl;
    bool TlsOnly;
    std::vector<double> OursMs;
    std::vector<double> CurlMs;
};

} // namespace

int RunPhases(const TBenchOptions &options, TProbeDriver &driver)
{
    const TTransport transport = options.Transport;
    const TBenchServer server = StartBenchServer(PacedScript(options.DelayMs), transport);
    if (!server.Server) {
        std::printf("could not start the loopback server\n");
        return BENCH_UNABLE;
    }
    const bool tls = transport != TTransport::PLAIN;
    const std::string url = (tls ? "https://localhost:" : "http://localhost:") + std::to_string(server.Server->Port()) + "/";
    std::printf("Phases over %s: %d probes of each client, %s, headers held back %d ms, %d pieces %d ms apart\n",
                TransportName(transport), options.Probes, url.c_str(), options.DelayMs, PACED_PIECES, PACE_MS);
    using M = TProbePhases;
    std::vector<TMoment> moments = {
        {"lookup / time_namelookup", M::LOOKUP_DONE, &TCurlResult::NameLookupSeconds, false, {}, {}},
        {"connect / time_connect", M::CONNECTED, &TCurlResult::ConnectSeconds, false, {}, {}},
        {"tls / time_appconnect", M::TLS_DONE, &TCurlResult::AppConnectSeconds, true, {}, {}},
        {"first byte / time_starttransfer", M::FIRST_BYTE, &TCurlResult::StartTransferSeconds, false, {}, {}},
        {"total / time_total", M::CLOSED, &TCurlResult::TotalSeconds, false, {}, {}},
    };
    std::vector<double> ourLatency;
    int failures = 0;
    const int timeoutMs = options.DelayMs + 30000;
    for (int i = 0; i < options.Probes; ++i) {
        const TProbeResult ours = driver.Probe(url, timeoutMs);
        const TCurlResult curl = RunCurl(url, timeoutMs, true);
        if (!ours.Measured || !curl.Ok || curl.HttpCode != 200) {
            ++failures;
            if (!curl.Ok)
                std::printf("  curl: %s\n", qPrintable(curl.Error));
            continue;
        }
        ourLatency.push_back(ours.LatencyMs);
        for (TMoment &moment : moments) {
            const int64_t us = ours.Phases.SinceStartUs(moment.Ours);
            if (us != M::ABSENT)
                moment.OursMs.push_back(static_cast<double>(us) / 1000.0);
            moment.CurlMs.push_back(curl.*moment.Curl * 1000.0);
        }
    }
    std::printf("  %-32s %9s %9s %9s   %9s %9s %9s   %8s\n", "ms since the start", "ours med", "min", "max",
                "curl med", "min", "max", "ours-curl");
    bool met = true;
    for (const TMoment &moment : moments) {
        if (moment.TlsOnly && !tls)
            continue;
        if (moment.OursMs.empty() || moment.CurlMs.empty()) {
            std::printf("  %-32s no figures\n", moment.Name);
            met = false;
            continue;
        }
        const TSpread ours = Summarise(moment.OursMs);
        const TSpread curl = Summarise(moment.CurlMs);
        const double gap = ours.Median - curl.Median;
        std::printf("  %-32s %9.3f %9.3f %9.3f   %9.3f %9.3f %9.3f   %+8.3f %s\n", moment.Name, ours.Median,
                    ours.Minimum, ours.Maximum, curl.Median, curl.Minimum, curl.Maximum, gap,
                    std::fabs(gap) <= GOAL_MS ? "PASS" : "FAIL");
        met = met && std::fabs(gap) <= GOAL_MS;
    }
    if (!ourLatency.empty())
        std::printf("  our whole-millisecond latency (first header line): median %.0f ms\n", Summarise(ourLatency).Median);
    std::printf("  failed probes: %d\n", failures);
    return met && failures == 0 ? BENCH_PASS : BENCH_FAIL;
}

