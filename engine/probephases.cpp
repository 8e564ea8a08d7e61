#include "probephases.h"

#include <cstdio>

namespace {

struct TPhaseSpan
{
    const char *Name;
    TProbePhases::Moment To;
    TProbePhases::Moment From;
    TProbePhases::Moment FromWithoutIt; // where the span starts when From is a step the probe does not have
};

using M = TProbePhases::Moment;

const TPhaseSpan SPANS[TProbePhases::PHASE_COUNT] = {
    {"lookup", M::LOOKUP_DONE, M::START, M::START},
    {"connect", M::CONNECTED, M::LOOKUP_DONE, M::START},
    {"tls", M::TLS_DONE, M::CONNECTED, M::CONNECTED},
    {"request", M::REQUEST_SENT, M::TLS_DONE, M::CONNECTED},
    {"first byte", M::FIRST_BYTE, M::REQUEST_SENT, M::REQUEST_SENT},
    {"headers", M::HEADERS_END, M::FIRST_BYTE, M::FIRST_BYTE},
    {"body", M::CLOSED, M::HEADERS_END, M::HEADERS_END},
    {"total", M::CLOSED, M::START, M::START},
};

} // namespace

void TProbePhases::Begin(int64_t startNs)
{
    for (int64_t &at : At)
        at = ABSENT;
    At[START] = startNs;
}

void TProbePhases::Mark(Moment moment, int64_t ns)
{
    if (ns == ABSENT || At[moment] != ABSENT)
        return;
    At[moment] = ns;
    // A later moment proves the earlier ones done by then: the reply can
    // arrive on the reader before the window sees its last write return.
    for (int earlier = START + 1; earlier < moment; ++earlier) {
        if (At[earlier] > ns)
            At[earlier] = ns;
    }
}

int64_t TProbePhases::SinceStartUs(Moment moment) const
{
    if (!Has(START) || !Has(moment))
        return ABSENT;
    return (At[moment] - At[START]) / 1000;
}

int64_t TProbePhases::PhaseUs(Phase phase) const
{
    const TPhaseSpan &span = SPANS[phase];
    if (!Has(span.To))
        return ABSENT;
    const Moment from = Has(span.From) ? span.From : span.FromWithoutIt;
    if (!Has(from))
        return ABSENT;
    // A span never runs backwards, even where two threads stamped the same instant in the other order.
    const int64_t ns = At[span.To] - At[from];
    return ns > 0 ? ns / 1000 : 0;
}

const char *TProbePhases::PhaseName(Phase phase)
{
    return SPANS[phase].Name;
}

int TProbePhases::Format(char *text, int size) const
{
    if (size <= 0)
        return 0;
    text[0] = '\0';
    int length = 0;
    for (int phase = 0; phase < PHASE_COUNT; ++phase) {
        const int64_t us = PhaseUs(static_cast<Phase>(phase));
        if (us == ABSENT)
            continue;
        // Whole milliseconds from 100 ms up, where hundredths are noise, so that
        // even a slow probe's line fits a line of the status list.
        const double ms = static_cast<double>(us) / 1000.0;
        const int written = std::snprintf(text + length, static_cast<size_t>(size - length), "%s%s %.*f",
                                          length > 0 ? ", " : "", SPANS[phase].Name, ms < 100.0 ? 2 : 0, ms);
        if (written < 0 || written >= size - length) {
            text[length] = '\0'; // no half-written figure
            return length;
        }
        length += written;
    }
    return length;
}
