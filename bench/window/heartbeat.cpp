/*
 * A precise Qt timer calls Tick every PERIOD_MS; Tick takes the wall time since the previous tick
 * and the thread's CPU time over the same span, keeps that pair for the longest gap, then runs the
 * caller's callback. Start resets the records and the stamps.
 */
#include "heartbeat.h"

#include <ctime>

THeartbeat::THeartbeat(std::function<void()> onTick)
    : OnTick(std::move(onTick))
{
    Timer.setTimerType(Qt::PreciseTimer);
    Timer.setInterval(PERIOD_MS);
    connect(&Timer, &QTimer::timeout, this, &THeartbeat::Tick);
}

void THeartbeat::Start()
{
    Longest = 0.0;
    LongestCpu = 0.0;
    Last = std::chrono::steady_clock::now();
    LastCpu = ThreadCpuMs();
    Timer.start();
}

void THeartbeat::Stop()
{
    Timer.stop();
}

void THeartbeat::Tick()
{
    const double gap = MsSince(Last);
    const double cpu = ThreadCpuMs();
    if (gap > Longest) {
        Longest = gap;
        LongestCpu = cpu - LastCpu;
    }
    // Stamped before OnTick, so the callback's own run counts toward the next gap.
    Last = std::chrono::steady_clock::now();
    LastCpu = cpu;
    OnTick();
}

double MsSince(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}
