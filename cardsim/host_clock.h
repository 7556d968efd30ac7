#pragma once
// Host time in ns since the supervised program started: the card's time base.
#include <chrono>
#include <cstdint>

class HostClock {
public:
    void start() { m_start = std::chrono::steady_clock::now(); }
    std::uint64_t now_ns() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_start).count());
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};
