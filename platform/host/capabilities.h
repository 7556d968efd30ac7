#pragma once
// Least privilege: once the card's ports are granted, the process gives up
// every capability (the granted ports stay usable), so terminal, option and
// file handling run unprivileged.
#include <cstdint>
#include <optional>
#include <string>

// Empties the effective, permitted, inheritable and ambient sets (and the
// bounding set as far as allowed). On failure, the one line to show.
std::optional<std::string> drop_all_capabilities();

struct CapabilitySets {
    std::uint64_t effective = 0;
    std::uint64_t permitted = 0;
};
// This process's sets as /proc/self/status shows them (CapEff, CapPrm); nullopt if unreadable.
std::optional<CapabilitySets> current_capabilities(const std::string& status_path = "/proc/self/status");
