#pragma once

#include <cstdint>

namespace Platform {

// Nanoseconds of the monotonic clock behind every tick and phase stamp. Any
// thread may read it.
int64_t ClockNs();

// Tests put a clock of their own in place (it must be callable from any
// thread); nullptr puts the system's back. Returns the one it replaces.
using TClockSource = int64_t (*)();
TClockSource SetClockSource(TClockSource source);

// Milliseconds of ClockNs, wrapped to 32 bits. Differences of two ticks are
// taken as 32-bit signed differences, so wrap-around is harmless.
int32_t TickCount();
int32_t TickFromNs(int64_t ns);

// Signed difference later - earlier, correct across the 32-bit wrap.
int32_t TickDiff(int32_t later, int32_t earlier);

} // namespace Platform
