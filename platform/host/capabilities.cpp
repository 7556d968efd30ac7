/*
 * Strips the process of its Linux capabilities and reads the resulting sets back from a /proc
 * status text. The order of the drop matters: the bounding set goes before the capset call,
 * because capset also takes away the CAP_SETPCAP that the bounding drop needs.
 */
#include "platform/host/capabilities.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

std::optional<std::string> drop_all_capabilities() {
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    // Dropping from the bounding set needs CAP_SETPCAP: done where it is held, harmless where not.
    for (int capability = 0; capability <= 63; ++capability) {
        // EINVAL marks the first number this kernel doesn't know and ends the loop; a refusal with
        // EPERM is passed over.
        if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 && errno == EINVAL) break;
    }
    // Version 3 splits each 64-bit set over two data elements; left zeroed, they ask for empty
    // sets. Pid 0 means the caller.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capset, &header, data) != 0) {
        return std::string("--card=ports: cannot give up the capabilities: ") + std::strerror(errno);
    }
    return std::nullopt;
}

std::optional<CapabilitySets> current_capabilities(const std::string& status_path) {
    std::ifstream status(status_path);
    CapabilitySets sets;
    bool effective = false, permitted = false;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("CapEff:")) {
            sets.effective = std::strtoull(line.c_str() + 7, nullptr, 16);
            effective = true;
        } else if (line.starts_with("CapPrm:")) {
            sets.permitted = std::strtoull(line.c_str() + 7, nullptr, 16);
            permitted = true;
        }
    }
    // A file that can't be opened yields no lines, so it ends here too.
    if (!effective || !permitted) return std::nullopt;
    return sets;
}
