#pragma once

#include "probephases.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>

class TBenchEngine;

// The figures our engine gives for one probe.
struct TProbeResult
{
    bool Measured = false; // ended through the server's close and was measured
    int LatencyMs = -1;
    int TotalMs = 0;
    int64_t Throughput = 0; // body bytes per second from the engine's start and close stamps
    int64_t BodyBytes = 0;
    int BodyChunks = 0; // pieces the engine took the body in
    int ReadEvents = 0; // read notices the engine got from the socket's reader; one may cover many receives
    QString Tls;        // the engine's line on the TLS session: protocol, cipher, certificate; empty without TLS
    TProbePhases Phases; // where the probe's time went
};

// Runs our engine one probe at a time, each in an event loop that ends with the probe.
class TProbeDriver final
{
public:
    TProbeDriver();
    ~TProbeDriver();
    TProbeDriver(const TProbeDriver &) = delete;
    TProbeDriver &operator=(const TProbeDriver &) = delete;

    TProbeResult Probe(const std::string &url, int timeoutMs);

private:
    std::unique_ptr<TBenchEngine> Engine;
};
