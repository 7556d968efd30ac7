#pragma once
// A front end with no terminal, for tests: keys are scripted in advance and
// handed out in simulated time; the screen is read back from the Pc itself.
// Deterministic: it never looks at real time.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <optional>
#include <string_view>

#include "platform/frontend.h"

// The program waits for a key and the script has none left.
struct ScriptExhausted : std::exception {
    const char* what() const noexcept override { return "the program waits for a key and the key script is empty"; }
};

class HeadlessFrontend final : public Frontend {
public:
    // Printable characters (UTF-8, shown in code page 437) as their keys; '\r' or '\n' is
    // Enter (13), '\b' Backspace (8), '\t' Tab (9), '\x1b' Esc (27). Each key comes gap_ns
    // after the one before it was taken.
    void type(std::string_view utf8_text, std::uint64_t gap_ns = 0);
    // The key becomes available delay_ns of simulated time after the previous key was
    // taken (or after the script start, simulated time 0).
    void press(PcKey key, std::uint64_t delay_ns = 0);
    std::size_t keys_left() const { return m_script.size(); }

    std::optional<PcKey> poll_key(std::uint64_t now_ns) override;
    // Simulated time to the next scripted key's availability (at least 1 us).
    std::uint64_t wait_for_key(std::uint64_t now_ns) override;
    void present(const TextScreen& screen) override;

private:
    struct ScriptedKey {
        PcKey key;
        std::uint64_t delay_ns = 0;
    };

    std::uint64_t next_available_ns() const { return m_last_taken_ns + m_script.front().delay_ns; }

    std::deque<ScriptedKey> m_script;
    std::uint64_t m_last_taken_ns = 0;
};
