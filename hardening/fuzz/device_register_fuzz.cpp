// libFuzzer target: arbitrary bytes as port traffic, clock advances and
// interrupt lines on the simulated card and 8259 (see device_register_check.h).
// A broken property aborts, so libFuzzer keeps the input as a crash artifact.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "hardening/device_register_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const DeviceRegisterReport report = check_device_registers(std::span<const std::uint8_t>(data, size));
    if (!report.failure.empty()) {
        std::fprintf(stderr, "device registers: %s\n", report.failure.c_str());
        std::abort();
    }
    return 0;
}
