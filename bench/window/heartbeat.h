#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// A 10 ms timer on the window's thread that records the longest gap between
// its ticks: how long the thread was kept from its own work.
class THeartbeat final : public QObject
{
public:
    static constexpr int PERIOD_MS = 10;

    explicit THeartbeat(std::function<void()> onTick);
    void Start();
    void Stop();
    double LongestGapMs() const { return Longest; }
    // CPU time the window's thread had within that longest gap: far below the
    // gap, the thread was waiting for a core, not working.
    double LongestGapCpuMs() const { return LongestCpu; }

private:
    void Tick();

    QTimer Timer;
    std::function<void()> OnTick;
    std::chrono::steady_clock::time_point Last;
    double LastCpu = 0.0;
    double Longest = 0.0;
    double LongestCpu = 0.0;
};

// Milliseconds since since, with fractions.
double MsSince(std::chrono::steady_clock::time_point since);
// CPU time of the calling thread, in milliseconds.
double ThreadCpuMs();
