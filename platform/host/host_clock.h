#pragma once
// The host's monotonic clock, in ns since the clock was made.
#include <cstdint>
#include <ctime>

class HostClock {
public:
    HostClock() : m_start_ns(monotonic_ns()) {}
    std::uint64_t now_ns() const { return monotonic_ns() - m_start_ns; }

private:
    static std::uint64_t monotonic_ns() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
    }
    std::uint64_t m_start_ns;
};
