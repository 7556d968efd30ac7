#pragma once
// What each action of the simulated PC costs in simulated time, after an
// 8 MHz PC/AT: an 8-bit ISA I/O cycle there takes about 0.75 to 1 us.
#include <cstdint>

#include "platform/at_timing.h"

namespace sim_timing {
inline constexpr std::uint64_t PORT_READ_NS = 1000;       // IN AL,DX plus the ISA read cycle
inline constexpr std::uint64_t PORT_WRITE_NS = 750;       // OUT DX,AL plus the ISA write cycle
inline constexpr std::uint64_t DELAY_LOOP_PASS_NS = AT_DELAY_LOOP_PASS_NS; // one pass of a LOOP countdown
inline constexpr std::uint64_t KEYBOARD_TEST_NS = 20000;  // int 16h function 01h, entry to return
inline constexpr std::uint64_t INTERRUPT_ENTRY_NS = 3000; // acknowledge cycles, pushes, vector fetch
inline constexpr std::uint64_t INTERRUPT_RETURN_NS = 2000;// IRET
// The simulated PC looks up from its work (pacing, screen, signals, front end) once per this much time.
inline constexpr std::uint64_t TICK_NS = 1'000'000;
}  // namespace sim_timing
