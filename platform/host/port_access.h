#pragma once
// Access to the card's eight ports for this process (ioperm, never iopl),
// and the checks before it, each failure one line a user can act on.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::uint16_t CARD_PORT_BASE = 0x300;
inline constexpr unsigned CARD_PORT_COUNT = 8;
// The project's own interrupt driver: its claim on the ports is expected.
inline constexpr std::string_view OWN_DRIVER_NAME = "iotest_uio";

// What the checks read and call; tests put files and a fake ioperm in.
struct PortAccessSystem {
    std::string ioports_path = "/proc/ioports";
    std::string lockdown_path = "/sys/kernel/security/lockdown";
    // ioperm(from, count, on): 0, or the errno it failed with.
    int (*ioperm)(unsigned long from, unsigned long count, int on) = nullptr;  // nullptr: the system's
};

// The driver (other than the project's own) that has claimed any of the
// card's ports in /proc/ioports' text, or none.
std::optional<std::string> other_claim_on_card_ports(std::string_view ioports_text);

// Whether the kernel's lockdown (as in /sys/kernel/security/lockdown's text) forbids port access.
bool lockdown_forbids_ports(std::string_view lockdown_text);

// Grants this process the card's ports. On failure, the one line to show
// (program_path names the executable for the setcap hint).
std::optional<std::string> acquire_card_ports(const PortAccessSystem& system, std::string_view program_path);
