#pragma once

#include <cstdint>

// The moments of one probe, in nanoseconds of Platform::ClockNs, each taken on
// the thread where it happened. A moment the probe did not reach, or a step it
// does not have (no lookup for an address, no TLS for http), is absent.
struct TProbePhases
{
    enum Moment : int {
        START,        // the probe's StartTick
        LOOKUP_DONE,  // the host name resolved (connector)
        CONNECTED,    // the TCP connection is up (connector)
        TLS_DONE,     // the handshake is done (connector)
        REQUEST_SENT, // the last byte of the request was written (window)
        FIRST_BYTE,   // the first byte of the reply arrived (reader)
        FIRST_HEADER, // the first header line arrived: the latency point (reader)
        HEADERS_END,  // the empty line that ends the headers arrived (reader)
        CLOSED,       // the peer's close or the last failure was seen (reader)
        MOMENT_COUNT
    };

    // The spans shown in the log: each from the moment before it to its own.
    enum Phase : int { LOOKUP, CONNECT, TLS, REQUEST, WAIT_FIRST_BYTE, HEADERS, BODY, TOTAL, PHASE_COUNT };

    static constexpr int64_t ABSENT = -1;

    int64_t At[MOMENT_COUNT] = {ABSENT, ABSENT, ABSENT, ABSENT, ABSENT, ABSENT, ABSENT, ABSENT, ABSENT};

    // Absent everywhere but START.
    void Begin(int64_t startNs);
    bool Has(Moment moment) const { return At[moment] != ABSENT; }
    // Keeps the first stamp: later arrivals do not move a moment. Earlier
    // moments stamped after ns are pulled back to it.
    void Mark(Moment moment, int64_t ns);
    // Microseconds from START to the moment; ABSENT when either is absent.
    int64_t SinceStartUs(Moment moment) const;
    // Microseconds of a span; ABSENT when the probe did not go through it.
    int64_t PhaseUs(Phase phase) const;
    static const char *PhaseName(Phase phase);

    // "lookup 0.41, connect 0.09, ..., total 62.75": the present spans in
    // milliseconds, absent ones left out. Returns the length written.
    int Format(char *text, int size) const;
};
