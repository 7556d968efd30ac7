#pragma once
// Key storms: one program on the headless console, unpaced, takes a long
// stream of random keys from a fixed seed (digits, letters, Enter, Backspace,
// F1..F10, Shift+F1..F8, Alt+letters, arrows), with a watchdog on the simulated
// time between two keys taken. A fixed sequence then leaves every screen and
// chooses "0". Each end of the program must find exit status 0, the card at
// rest, the interrupt vectors as they were at the start and the card's
// interrupt output off.
#include <cstdint>
#include <map>
#include <string>

#include "platform/sim/machine_config.h"
#include "programs/program_settings.h"

struct KeyStormOptions {
    std::uint64_t seed = 1;
    std::uint64_t keys = 100'000;  // random keys, before the fixed way out
    CardPresence card = CardPresence::sim;
    // A program that takes no key for this long, in simulated time after the key
    // was offered, hangs.
    std::uint64_t watchdog_ns = 250'000'000;
};

struct KeyStormReport {
    std::string failure;          // empty when every run ended as it must
    std::uint64_t keys_taken = 0; // random and fixed keys the program took
    unsigned runs = 0;            // program runs: a storm key may end one early ("0" after a test in iotest3)
    std::uint64_t simulated_ns = 0;
    std::uint64_t longest_wait_ns = 0;  // longest time an offered key waited to be taken
    double wall_seconds = 0.0;
    // How often each screen came up while keys were taken ("menu", "panel", "square wave" ...).
    std::map<std::string, unsigned> screens_entered;
};

KeyStormReport run_key_storm(const ProgramSettings& program, const KeyStormOptions& options);
