#pragma once
// What the PC's screen and keyboard are attached to: a real terminal, or a
// headless script for tests. The simulated PC asks it for keys at most about
// once a millisecond and hands it the screen to show.
#include <cstdint>
#include <optional>

#include "platform/pc_key.h"
#include "platform/text_screen.h"

class Frontend {
public:
    virtual ~Frontend() = default;

    // A key typed by now (simulated time now_ns), if any. Never blocks.
    virtual std::optional<PcKey> poll_key(std::uint64_t now_ns) = 0;
    // The program waits for a key: block until a key may be there, at most a
    // few milliseconds. Returns the simulated time that should pass meanwhile, in ns.
    virtual std::uint64_t wait_for_key(std::uint64_t now_ns) = 0;
    // Show the screen as it is now. Cheap when nothing changed since the last call.
    virtual void present(const TextScreen& screen) = 0;
};
