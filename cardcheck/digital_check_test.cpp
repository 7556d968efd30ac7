#include "cardcheck/digital_check.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
// The check's patterns read back through a wiring given as a function of the written word.
std::vector<DigitalSample> through(const std::function<std::uint16_t(std::uint16_t)>& wiring) {
    std::vector<DigitalSample> samples;
    for (std::uint16_t pattern : digital_check_patterns()) samples.push_back({pattern, wiring(pattern)});
    return samples;
}

// Wirings the simulated card's faults cannot make: the two ports' bytes crossed, or one bit moved.
TEST(DigitalCheck, CrossedBytesAndAMovedBitAreNamed) {
    const DigitalResult crossed = analyse_digital(through([](std::uint16_t w) { return static_cast<std::uint16_t>(w << 8 | w >> 8); }));
    EXPECT_FALSE(crossed.passed);
    EXPECT_TRUE(crossed.crossed_bytes);
    EXPECT_EQ(crossed.findings, std::vector<std::string>{"bytes crossed (0x306 arrives at 0x307 and 0x307 at 0x306)"});

    // Bit 2 arrives at bit 5, and bit 5 at bit 2.
    const auto swap_2_5 = [](std::uint16_t w) {
        const unsigned b2 = (w >> 2) & 1u, b5 = (w >> 5) & 1u;
        return static_cast<std::uint16_t>((w & ~0x24u) | b2 << 5 | b5 << 2);
    };
    const DigitalResult moved = analyse_digital(through(swap_2_5));
    EXPECT_FALSE(moved.passed);
    EXPECT_FALSE(moved.crossed_bytes);
    EXPECT_EQ(moved.findings, (std::vector<std::string>{"bit 2 arrives at bit 5", "bit 5 arrives at bit 2"}));

    const DigitalResult healthy = analyse_digital(through([](std::uint16_t w) { return w; }));
    EXPECT_TRUE(healthy.passed);
    EXPECT_TRUE(healthy.findings.empty());
    EXPECT_EQ(healthy.patterns, 36);
}
}  // namespace
