/*
 * Carries interrupt edges to a program through a raw pseudo-terminal and brings its control words
 * back. on_line feeds level changes to m_irq and take_controls feeds it the words read from the
 * master; when either makes an event due, deliver writes the count to the master. Both hold
 * m_mutex across the state change and that write, so counts leave in the order they were taken.
 */
#include "cardsim/interrupt_device.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }
}  // namespace

std::variant<std::unique_ptr<InterruptDevice>, std::string> InterruptDevice::open(int irq_line) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master < 0) return system_error("cannot open a pseudo-terminal");
    const char* slave_name = ::grantpt(master) == 0 && ::unlockpt(master) == 0 ? ::ptsname(master) : nullptr;
    const int slave = slave_name ? ::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (slave < 0) {
        // Built before close, which may overwrite errno.
        const std::string error = system_error("cannot open a pseudo-terminal");
        ::close(master);
        return error;
    }
    // Raw mode passes binary words unaltered: a count of 3 holds the byte 0x03, which a cooked
    // terminal would take as Ctrl-C.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    const int kernel_irq = irq_line == 2 ? 9 : irq_line;
    return std::unique_ptr<InterruptDevice>(
        new InterruptDevice(master, slave, slave_name, "iotest_card_0x300_irq" + std::to_string(kernel_irq)));
}

// Keeping a slave descriptor here spares the master a hang-up when the program closes its own.
InterruptDevice::InterruptDevice(int master, int slave, std::string slave_path, std::string name)
    : m_master(master), m_slave(slave), m_slave_path(std::move(slave_path)), m_name(std::move(name)) {}

InterruptDevice::~InterruptDevice() {
    ::close(m_slave);
    ::close(m_master);
}

void InterruptDevice::on_line(bool level) {
    const std::lock_guard lock(m_mutex);
    if (const auto count = m_irq.on_line(level)) deliver(*count);
}

void InterruptDevice::take_controls() {
    char bytes[64];
    for (;;) {
        const ssize_t got = ::read(m_master, bytes, sizeof bytes);
        // The master is non-blocking, so an empty queue ends the loop instead of stalling the
        // caller.
        if (got <= 0) return;
        const std::lock_guard lock(m_mutex);
        m_control_bytes.append(bytes, static_cast<std::size_t>(got));
        // A read may end inside a word: 6 bytes give one word now and leave 2 for the next read.
        while (m_control_bytes.size() >= 4) {
            std::uint32_t word = 0;
            std::memcpy(&word, m_control_bytes.data(), 4);
            m_control_bytes.erase(0, 4);
            if (const auto count = m_irq.on_control(word)) deliver(*count);
        }
    }
}

void InterruptDevice::deliver(std::uint32_t count) {
    // Four bytes always fit: the program reads each count before it enables the next.
    [[maybe_unused]] const ssize_t written = ::write(m_master, &count, sizeof count);
}
