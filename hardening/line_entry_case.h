#pragma once
// One fuzz case whole, as the fuzz target and the replay test take it: byte 0
// picks the program whose console rules apply, the rest goes to check_line_entry.
#include <array>
#include <cstdint>
#include <span>

#include "hardening/line_entry_check.h"
#include "programs/program_settings.h"

inline const ProgramSettings& line_entry_program(std::uint8_t selector) {
    static const std::array<const ProgramSettings*, 4> programs = {&IOTEST1, &IOTEST2, &IOTEST3, &IOTEST4};
    return *programs[selector % programs.size()];
}

inline LineEntryReport check_line_entry_case(std::span<const std::uint8_t> input) {
    if (input.empty()) return {};
    return check_line_entry(input.subspan(1), line_entry_program(input[0]).console);
}
