/*
 * Runs the key storm over all four programs, with the simulated card and with none, and once more
 * with a bound so tight that a hang must be reported. The two long storms check the failure text,
 * the number of keys taken and how often each screen came up.
 */
#include "hardening/key_storm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// make test's storm; make soak sets IOTEST_STORM_KEYS for a longer one.
std::uint64_t storm_keys(std::uint64_t default_keys) {
    const char* text = std::getenv("IOTEST_STORM_KEYS");
    return text ? std::strtoull(text, nullptr, 10) : default_keys;
}

void report(const ProgramSettings& program, const char* card, const KeyStormReport& r) {
    std::printf("key storm %s (card %s): %llu keys in %.2f s, %.0f keys/s, %u runs, %.1f s simulated, "
                "longest wait of a key %.2f ms\n",
                std::string(program.name).c_str(), card, static_cast<unsigned long long>(r.keys_taken), r.wall_seconds,
                static_cast<double>(r.keys_taken) / r.wall_seconds, r.runs, static_cast<double>(r.simulated_ns) * 1e-9,
                static_cast<double>(r.longest_wait_ns) * 1e-6);
    for (const auto& [screen, count] : r.screens_entered) std::printf("  %-24s %u\n", screen.c_str(), count);
}

// Every screen a program has came up in the storm, many times.
void expect_every_screen(const ProgramSettings& program, const KeyStormReport& r, unsigned at_least) {
    // The names must match those that note_screen counts under; a name it does not know is never
    // found and counts as 0.
    std::vector<std::string> screens = {"menu", "output channel prompt", "square wave", "sine wave", "single output",
                                        "input channel prompt", "single input", "panel", "panel digital prompt",
                                        "panel analog prompt"};
    if (program.menu.offers_item_6) screens.push_back("interrupt line prompt");
    for (const std::string& screen : screens) {
        const auto found = r.screens_entered.find(screen);
        EXPECT_GE(found == r.screens_entered.end() ? 0u : found->second, at_least) << screen;
    }
}

class KeyStorm : public testing::TestWithParam<const ProgramSettings*> {};

TEST_P(KeyStorm, EveryRunEndsWithTheCardAtRestAndTheVectorsGivenBack) {
    KeyStormOptions options;
    // Gives a program the same stream in each test run, and programs whose names end differently
    // another one: a name ending in '3' gives 0x5eed0033.
    options.seed = 0x5eed0000 + static_cast<std::uint64_t>(GetParam()->name.back());
    options.keys = storm_keys(100'000);
    const KeyStormReport r = run_key_storm(*GetParam(), options);
    report(*GetParam(), "sim", r);
    EXPECT_EQ(r.failure, "");
    // Not an equality, since the keys of the way out come on top of the random ones.
    EXPECT_GE(r.keys_taken, options.keys);
    // 100,000 keys ask for 50 visits to each screen, and a longer storm asks for more in
    // proportion.
    expect_every_screen(*GetParam(), r, static_cast<unsigned>(options.keys / 2000));
}

TEST_P(KeyStorm, AbsentCardHangsNoScreen) {
    KeyStormOptions options;
    options.seed = 0xab5e0000 + static_cast<std::uint64_t>(GetParam()->name.back());
    // A fifth of the keys, as the default 20,000 still ask for 10 visits to each screen.
    options.keys = storm_keys(100'000) / 5;
    options.card = CardPresence::absent;
    const KeyStormReport r = run_key_storm(*GetParam(), options);
    report(*GetParam(), "absent", r);
    EXPECT_EQ(r.failure, "");
    EXPECT_GE(r.keys_taken, options.keys);
    expect_every_screen(*GetParam(), r, static_cast<unsigned>(options.keys / 2000));
}

// The watchdog speaks up: with a bound no program can keep, the storm reports a hang.
TEST_P(KeyStorm, WatchdogReportsAKeyLeftWaiting) {
    KeyStormOptions options;
    options.keys = 1000;
    // One microsecond, against 250 ms by default.
    options.watchdog_ns = 1000;
    const KeyStormReport r = run_key_storm(*GetParam(), options);
    EXPECT_NE(r.failure.find("no key taken for"), std::string::npos) << r.failure;
}

INSTANTIATE_TEST_SUITE_P(Programs, KeyStorm, testing::Values(&IOTEST1, &IOTEST2, &IOTEST3, &IOTEST4),
                         [](const auto& case_info) { return std::string(case_info.param->name); });

}  // namespace
