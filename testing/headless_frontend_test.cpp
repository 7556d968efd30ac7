/*
 * Checks the key script's timing and its text conversion by passing in chosen simulated times.
 */
#include "testing/headless_frontend.h"

#include <gtest/gtest.h>

namespace {

TEST(HeadlessFrontend, KeysComeTheirDelayAfterThePreviousWasTaken) {
    HeadlessFrontend keys;
    keys.press(pc_keys::ch('a'), 10'000);
    keys.press(pc_keys::f(1), 50'000);
    EXPECT_FALSE(keys.poll_key(9'999));
    // The key is due at 10,000, so 6,000 ns remain at 4,000.
    EXPECT_EQ(keys.wait_for_key(4'000), 6'000u);
    EXPECT_EQ(keys.poll_key(10'000), pc_keys::ch('a'));
    // The second key counts from when the first was taken, not from the script start.
    EXPECT_FALSE(keys.poll_key(59'999));
    EXPECT_EQ(keys.wait_for_key(50'000), 10'000u);
    EXPECT_EQ(keys.poll_key(60'000), pc_keys::f(1));
    EXPECT_EQ(keys.keys_left(), 0u);
    EXPECT_THROW(keys.wait_for_key(70'000), ScriptExhausted);
}

TEST(HeadlessFrontend, WaitIsAtLeastOneMicrosecond) {
    HeadlessFrontend keys;
    keys.press(pc_keys::ch('x'));
    // With no delay the key is due since time 0; the wait of 0 is raised to the minimum.
    EXPECT_EQ(keys.wait_for_key(50), 1000u);
}

TEST(HeadlessFrontend, TypedTextBecomesKeys) {
    HeadlessFrontend keys;
    // The two UTF-8 bytes of ü become the single code page 437 byte 0x81, and '\n' and '\r' give
    // one Enter each.
    keys.type("1ü\n\r\b", 10);
    const PcKey expected[] = {pc_keys::ch('1'), PcKey{0x81, 0}, pc_keys::ch(13), pc_keys::ch(13), pc_keys::ch(8)};
    std::uint64_t now = 0;
    for (const PcKey& key : expected) {
        now += 10;
        EXPECT_EQ(keys.poll_key(now), key);
    }
    EXPECT_FALSE(keys.poll_key(now + 100));
}

}  // namespace
