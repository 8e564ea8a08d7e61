#pragma once

// Watches the probes' outcomes for the changes a user wants to hear about:
// probes turning slow, probes failing again and again, and the return to
// normal. Each change is told once, not on every probe.
class TProbeAlert final
{
public:
    static constexpr int FAILURES_IN_A_ROW = 3;

    enum class State { Normal, Slow, Failing };
    enum class Change { None, TurnedSlow, StartedFailing, Recovered };

    // 0 turns the slow check off.
    void SetSlowThreshold(int ms) { SlowThresholdMs = ms; }
    int SlowThreshold() const { return SlowThresholdMs; }
    State Current() const { return Now; }
    bool IsSlow(int latencyMs) const { return SlowThresholdMs > 0 && latencyMs > SlowThresholdMs; }

    Change ProbeSucceeded(int latencyMs);
    Change ProbeFailed();
    void Reset();

private:
    Change MoveTo(State next);

    int SlowThresholdMs = 0;
    int FailuresInARow = 0;
    State Now = State::Normal;
};
