/*
 * Plays a queue of scripted keys against the simulated time that callers pass in. Each key taken
 * sets the moment from which the next key's delay counts.
 */
#include "testing/headless_frontend.h"

#include <algorithm>
#include <string>

namespace {

constexpr std::uint64_t MIN_WAIT_NS = 1000;

}  // namespace

void HeadlessFrontend::type(std::string_view utf8_text, std::uint64_t gap_ns) {
    for (const char c : utf8_to_cp437(utf8_text)) {
        auto code = static_cast<std::uint8_t>(c);
        if (c == '\n' || c == '\r') code = pc_keys::ENTER;
        press(PcKey{code, 0}, gap_ns);
    }
}

void HeadlessFrontend::press(PcKey key, std::uint64_t delay_ns) { m_script.push_back(ScriptedKey{key, delay_ns}); }

std::optional<PcKey> HeadlessFrontend::poll_key(std::uint64_t now_ns) {
    // The empty test must come first, because next_available_ns reads the front of the queue.
    if (m_script.empty() || now_ns < next_available_ns()) return std::nullopt;
    const PcKey key = m_script.front().key;
    m_script.pop_front();
    m_last_taken_ns = now_ns;
    return key;
}

std::uint64_t HeadlessFrontend::wait_for_key(std::uint64_t now_ns) {
    if (m_script.empty()) throw ScriptExhausted{};
    const std::uint64_t available_ns = next_available_ns();
    // The comparison keeps the unsigned difference from wrapping; a key already due still gives
    // 1000 ns rather than 0.
    return std::max(available_ns > now_ns ? available_ns - now_ns : 0, MIN_WAIT_NS);
}

void HeadlessFrontend::present(const TextScreen&) {}
