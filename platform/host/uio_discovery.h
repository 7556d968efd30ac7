#pragma once
// Finding the card's interrupt device: the UIO device whose name
// /sys/class/uio/uioN/name begins with "iotest_card_0x300_irq", the lowest N
// first; its node is /dev/uioN. The number after "_irq" is the kernel's IRQ.
#include <optional>
#include <string>

struct UioDeviceInfo {
    std::string node;  // /dev/uioN
    int kernel_irq = 3;
};

inline constexpr const char* UIO_CLASS_DIR = "/sys/class/uio";
inline constexpr int DEFAULT_KERNEL_IRQ = 3;

std::optional<UioDeviceInfo> find_card_uio_device(const std::string& class_dir = UIO_CLASS_DIR);

// --irq-device=PATH: the IRQ from the sysfs name of the node's uioN if it is
// the card's, else DEFAULT_KERNEL_IRQ.
UioDeviceInfo named_uio_device(const std::string& node, const std::string& class_dir = UIO_CLASS_DIR);

// The program's 8259 line for a kernel IRQ: 9 is line 2 (the AT's
// redirection), 2 to 7 themselves; -1 for a line the first 8259 does not have.
int pic_line_of_kernel_irq(int kernel_irq);
