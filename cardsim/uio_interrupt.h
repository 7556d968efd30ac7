#pragma once
// The interrupt as a Linux UIO device with an edge-triggered ISA line shows it
// to user space: each interrupt counts one event and disables the line (the
// module's handler does so) until user space writes 1; an edge that comes
// while the line is disabled is remembered, once, and taken when it is
// enabled again (as the kernel's lazy disable does). Writing 0 disables it.
#include <cstdint>
#include <optional>

class UioInterrupt {
public:
    // The card's interrupt output changed: the new event count if an interrupt is taken now.
    std::optional<std::uint32_t> on_line(bool level);
    // A 4-byte control word from user space: the new event count if a remembered edge is taken now.
    std::optional<std::uint32_t> on_control(std::uint32_t value);
    std::uint32_t count() const { return m_count; }
    bool enabled() const { return m_enabled; }

private:
    std::optional<std::uint32_t> take();

    std::uint32_t m_count = 0;
    bool m_enabled = true;
    bool m_pending = false;
    bool m_level = false;
};
