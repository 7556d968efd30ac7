#pragma once
// Shows the supervised program the interrupt device where a program looks
// for the real one, in a mount namespace of its own (called in the child
// before exec): /sys/class/uio/uio0/name holds the device's name and
// /dev/uio0 is the device (the file at device_path, bound there). The
// other entries of /sys/class and /dev stay as they were: each folder is a
// fresh tmpfs whose entries are bound to the old ones (symbolic links copied;
// /dev/ptmx becomes a link to pts/ptmx, so new pseudo-terminals still work).
// Needs CAP_SYS_ADMIN; the error says what was refused, and then nothing has changed.
#include <optional>
#include <string>

std::optional<std::string> show_uio_device(const std::string& device_path, const std::string& name);
