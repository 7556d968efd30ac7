#pragma once
// Timings of the 8 MHz PC/AT the programs were written for, which every PC
// they run on keeps to at least.
#include <cstdint>

// One pass of a LOOP countdown. The card's settling times are counted in these.
inline constexpr std::uint64_t AT_DELAY_LOOP_PASS_NS = 1000;
