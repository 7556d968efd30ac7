// libFuzzer target: arbitrary bytes as keys to read_int and read_real under
// each program's console rules. A broken property aborts, so libFuzzer keeps
// the input as a crash artifact.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "hardening/line_entry_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const LineEntryReport report = check_line_entry_case(std::span<const std::uint8_t>(data, size));
    if (!report.failure.empty()) {
        std::fprintf(stderr, "line entry (%s): %s\n", std::string(line_entry_program(data[0]).name).c_str(),
                     report.failure.c_str());
        std::abort();
    }
    return 0;
}
