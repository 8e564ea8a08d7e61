#pragma once

#include <cstdint>

namespace Platform {

// Milliseconds of a monotonic clock, wrapped to 32 bits. Differences of two
// ticks are taken as 32-bit signed differences, so wrap-around is harmless.
int32_t TickCount();

// Signed difference later - earlier, correct across the 32-bit wrap.
int32_t TickDiff(int32_t later, int32_t earlier);

} // namespace Platform
