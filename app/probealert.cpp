#include "probealert.h"

TProbeAlert::Change TProbeAlert::ProbeSucceeded(int latencyMs)
{
    FailuresInARow = 0;
    return MoveTo(IsSlow(latencyMs) ? State::Slow : State::Normal);
}

TProbeAlert::Change TProbeAlert::ProbeFailed()
{
    // One failure in between is not yet a change: a single lost probe is common.
    if (++FailuresInARow < FAILURES_IN_A_ROW)
        return Change::None;
    return MoveTo(State::Failing);
}

void TProbeAlert::Reset()
{
    FailuresInARow = 0;
    Now = State::Normal;
}

TProbeAlert::Change TProbeAlert::MoveTo(State next)
{
    if (next == Now)
        return Change::None;
    Now = next;
    switch (next) {
    case State::Slow:
        return Change::TurnedSlow;
    case State::Failing:
        return Change::StartedFailing;
    case State::Normal:
        break;
    }
    return Change::Recovered;
}
