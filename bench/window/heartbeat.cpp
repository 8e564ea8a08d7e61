#include "heartbeat.h"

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
    Last = std::chrono::steady_clock::now();
    Timer.start();
}

void THeartbeat::Stop()
{
    Timer.stop();
}

void THeartbeat::Tick()
{
    Longest = std::max(Longest, MsSince(Last));
    Last = std::chrono::steady_clock::now();
    OnTick();
}

double MsSince(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}
