#pragma once
// The interrupt device offered to the supervised program: a pseudo-terminal
// in raw mode whose slave the program opens as /dev/uio0 (see uio_namespace.h).
// An interrupt writes the 4-byte event count to the master, so the program's
// 4-byte read() blocks until one comes, poll() shows it, O_NONBLOCK gives
// EAGAIN; the program's 4-byte writes arrive at the master as control words
// (1 enables, 0 disables).
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "cardsim/uio_interrupt.h"

class InterruptDevice {
public:
    // irq_line: the card's jumper, 2..7; the device's name carries the kernel's IRQ number (2 is 9 on an AT).
    static std::variant<std::unique_ptr<InterruptDevice>, std::string> open(int irq_line);
    ~InterruptDevice();
    InterruptDevice(const InterruptDevice&) = delete;
    InterruptDevice& operator=(const InterruptDevice&) = delete;

    // What /sys/class/uio/uio0/name holds, without its newline.
    const std::string& name() const { return m_name; }
    // The slave's path, e.g. /dev/pts/4.
    const std::string& slave_path() const { return m_slave_path; }
    int master_fd() const { return m_master; }
    // The card's interrupt output changed.
    void on_line(bool level);
    // Takes the control words the program has written (the master is readable).
    void take_controls();

private:
    InterruptDevice(int master, int slave, std::string slave_path, std::string name);
    void deliver(std::uint32_t count);

    int m_master = -1;
    int m_slave = -1;
    std::string m_slave_path;
    std::string m_name;
    std::mutex m_mutex;
    UioInterrupt m_irq;
    std::string m_control_bytes;  // a control word that arrived in parts
};
