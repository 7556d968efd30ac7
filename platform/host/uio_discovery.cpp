/*
 * Works out which UIO node and kernel IRQ to use. The search collects the numbered device folders
 * and takes the first whose name file carries the card's prefix and a valid IRQ; a node given by
 * the caller is kept as it is, and only its IRQ is looked up.
 */
#include "platform/host/uio_discovery.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>
#include <system_error>

namespace {
constexpr std::string_view CARD_NAME_PREFIX = "iotest_card_0x300_irq";

// The N of "uioN", or -1.
int uio_number(std::string_view name) {
    if (!name.starts_with("uio") || name.size() == 3) return -1;
    int number = -1;
    const auto result = std::from_chars(name.data() + 3, name.data() + name.size(), number);
    // The whole rest must be a number, so "uio3x" gives -1. A minus sign parses too, which is why
    // callers test for >= 0.
    return result.ec == std::errc{} && result.ptr == name.data() + name.size() ? number : -1;
}

// The kernel IRQ if the device folder's name is the card's.
std::optional<int> card_irq_of(const std::filesystem::path& device_dir) {
    std::ifstream file(device_dir / "name");
    std::string name;
    if (!std::getline(file, name) || !name.starts_with(CARD_NAME_PREFIX)) return std::nullopt;
    const std::string_view digits = std::string_view(name).substr(CARD_NAME_PREFIX.size());
    int irq = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), irq);
    // Refuses a missing number and trailing characters alike, so "..._irqX" is not taken as the
    // card.
    if (result.ec != std::errc{} || result.ptr != digits.data() + digits.size()) return std::nullopt;
    return irq;
}
}  // namespace

std::optional<UioDeviceInfo> find_card_uio_device(const std::string& class_dir) {
    std::map<int, std::filesystem::path> devices;  // in numeric order
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(class_dir, error)) {
        const int number = uio_number(entry.path().filename().string());
        // Directory order is unspecified; the integer key puts 2 before 10, where text order would
        // not.
        if (number >= 0) devices[number] = entry.path();
    }
    for (const auto& [number, dir] : devices) {
        if (auto irq = card_irq_of(dir)) return UioDeviceInfo{"/dev/uio" + std::to_string(number), *irq};
    }
    return std::nullopt;
}

UioDeviceInfo named_uio_device(const std::string& node, const std::string& class_dir) {
    const std::string name = std::filesystem::path(node).filename().string();
    std::optional<int> irq;
    if (uio_number(name) >= 0) irq = card_irq_of(std::filesystem::path(class_dir) / name);
    return UioDeviceInfo{node, irq.value_or(DEFAULT_KERNEL_IRQ)};
}

int pic_line_of_kernel_irq(int kernel_irq) {
    if (kernel_irq == 9) return 2;
    if (kernel_irq >= 2 && kernel_irq <= 7) return kernel_irq;
    return -1;
}
