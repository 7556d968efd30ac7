/*
 * Decides whether this process can have the card's ports, and asks the kernel for them.
 * acquire_card_ports goes from the build, to claims by other drivers, to the ioperm call, and
 * stops at the first refusal. The lockdown text is read only after an EPERM, to choose the
 * message. The two text checks take strings rather than paths, so they work on any text handed to
 * them.
 */
#include "platform/host/port_access.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/host/port_io.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif

namespace {
constexpr std::string_view PREFIX = "--card=ports: ";

// A file that can't be opened gives an empty text, in which the checks find neither a claim nor a
// lockdown.
std::string read_file(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

struct IoportsEntry {
    std::size_t depth = 0;
    unsigned long first = 0;
    unsigned long last = 0;
    std::string name;
};

// "  0300-0307 : name", nested entries indented by two spaces more than their parent's.
std::optional<IoportsEntry> parse_ioports_line(std::string_view line) {
    IoportsEntry entry;
    // Depth is the count of leading spaces; it is only compared with the next entry's.
    entry.depth = line.find_first_not_of(' ');
    if (entry.depth == std::string_view::npos) return std::nullopt;
    const std::string text(line.substr(entry.depth));
    const std::size_t dash = text.find('-');
    const std::size_t colon = text.find(" : ");
    if (dash == std::string::npos || colon == std::string::npos || dash > colon) return std::nullopt;
    char* end = nullptr;
    entry.first = std::strtoul(text.c_str(), &end, 16);
    // Each number must end exactly at its separator, or the line is rejected. In "0300-0307 :
    // iotest_uio" the dash is at 4, the separator at 9, and the name starts at 12.
    if (end != text.c_str() + dash) return std::nullopt;
    entry.last = std::strtoul(text.c_str() + dash + 1, &end, 16);
    if (end != text.c_str() + colon) return std::nullopt;
    entry.name = text.substr(colon + 3);
    return entry;
}

// Hands the errno back as the result, the same contract as PortAccessSystem::ioperm, so either can
// be called in one expression.
int system_ioperm(unsigned long from, unsigned long count, int on) {
#if defined(__x86_64__) || defined(__i386__)
    return ::ioperm(from, count, on) == 0 ? 0 : errno;
#else
    (void)from, (void)count, (void)on;
    return ENOSYS;
#endif
}
}  // namespace

std::optional<std::string> other_claim_on_card_ports(std::string_view ioports_text) {
    std::vector<IoportsEntry> entries;
    std::istringstream lines{std::string(ioports_text)};
    for (std::string line; std::getline(lines, line);) {
        if (auto entry = parse_ioports_line(line)) entries.push_back(*entry);
    }
    // The last port is inclusive, like the ranges in the text: 0x300 + 8 - 1 = 0x307.
    const unsigned long card_last = CARD_PORT_BASE + CARD_PORT_COUNT - 1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const IoportsEntry& entry = entries[i];
        // 02f8-02ff ends just below the card and 0308-030f starts just above it, so both are
        // skipped; 0307-0307 overlaps.
        if (entry.last < CARD_PORT_BASE || entry.first > card_last) continue;
        // A range with entries nested in it is a bus's window, not a driver's claim.
        const bool has_children = i + 1 < entries.size() && entries[i + 1].depth > entry.depth;
        // Nested entries directly follow their parent, so looking at the next one is enough. A
        // parent 0300-0307 with a child 0300-0303 is passed over, and the child is reported on its
        // own turn.
        if (has_children || entry.name == OWN_DRIVER_NAME) continue;
        return entry.name;
    }
    return std::nullopt;
}

// The brackets mark the mode in force; the bare words are only the other choices on offer.
bool lockdown_forbids_ports(std::string_view lockdown_text) {
    return lockdown_text.find("[integrity]") != std::string_view::npos ||
           lockdown_text.find("[confidentiality]") != std::string_view::npos;
}

std::optional<std::string> acquire_card_ports(const PortAccessSystem& system, std::string_view program_path) {
    // A supplied ioperm gets past this check on any processor.
    if (!port_instructions_built() && !system.ioperm) {
        return std::string(PREFIX) + "this build is for a processor without port instructions; port access needs an x86 build";
    }
    // Has to come before ioperm, which would grant the ports even while a driver holds them.
    if (auto driver = other_claim_on_card_ports(read_file(system.ioports_path))) {
        return std::string(PREFIX) + "ports 0x300-0x307 are claimed by the driver '" + *driver +
               "' (see /proc/ioports); unload it first";
    }
    const int error = (system.ioperm ? system.ioperm : &system_ioperm)(CARD_PORT_BASE, CARD_PORT_COUNT, 1);
    if (error == 0) return std::nullopt;
    // EPERM alone doesn't tell a lockdown from a missing capability; the lockdown text decides
    // which advice is shown.
    if (error == EPERM && lockdown_forbids_ports(read_file(system.lockdown_path))) {
        return std::string(PREFIX) + "the kernel's lockdown (Secure Boot) forbids port access; turn Secure Boot off or boot with lockdown=none";
    }
    if (error == EPERM) {
        return std::string(PREFIX) + "port access refused; run as root or give the program CAP_SYS_RAWIO: setcap cap_sys_rawio+ep " +
               std::string(program_path);
    }
    if (error == ENOSYS) {
        return std::string(PREFIX) + "port access is not available on this system (ioperm: " + std::strerror(error) +
               "), for instance in a container or a virtual machine without it";
    }
    return std::string(PREFIX) + "ioperm(0x300, 8) failed: " + std::strerror(error);
}
