/*
 * Keeps the clock source in an atomic function pointer, so tests can swap it while other threads
 * read it, and derives wrapping 32-bit millisecond ticks from it.
 */
#include "tick.h"

#include <atomic>
#include <chrono>

namespace Platform {

namespace {

int64_t SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<TClockSource> Source{SteadyNs};

} // namespace

int64_t ClockNs()
{
    return Source.load(std::memory_order_relaxed)();
}

TClockSource SetClockSource(TClockSource source)
{
    // nullptr selects the steady clock again, so the pointer stored is never null.
    return Source.exchange(source != nullptr ? source : SteadyNs);
}

int32_t TickFromNs(int64_t ns)
{
    // Divides down to milliseconds and keeps the low 32 bits: 4294967301 ms gives tick 5.
    return static_cast<int32_t>(static_cast<uint32_t>(ns / 1000000));
}

int32_t TickCount()
{
    return TickFromNs(ClockNs());
}

int32_t TickDiff(int32_t later, int32_t earlier)
{
    // The unsigned subtraction wraps instead of overflowing: later -2147483647 and earlier
    // 2147483647 give 2.
    return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}

} // namespace Platform
