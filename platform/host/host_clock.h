#pragma once
// The host's monotonic clock, in ns since the clock was made.
#include <chrono>
#include <cstdint>

class HostClock {
public:
    std::uint64_t now_ns() const {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - m_start).count());
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point m_start = Clock::now();
};
