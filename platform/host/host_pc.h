#pragma once
// The PC the programs run on when the card is in this machine: its ports
// through a port primitive (the real instructions), time from the host's
// monotonic clock. The processor's interrupt flag, the 8259 and the DOS
// vector table are the program's own: accesses to 0x20 and 0x21 are served
// by the model and never reach the machine's controller. The card's
// interrupt comes from an interrupt device (a UIO device, or the card model
// that serves the ports); it is taken on the program's flow,
// between two port accesses (checked every few accesses, at each delay loop
// and keyboard test), while IF is set and its line is unmasked. The
// end-of-interrupt for that line enables the device again.
#include <array>
#include <cstdint>
#include <optional>

#include "platform/host/host_clock.h"
#include "platform/host/port_io.h"
#include "platform/host/interrupt_device.h"
#include "platform/pc.h"
#include "platform/pic8259.h"
#include "platform/port_trace.h"

class HostPc final : public Pc {
public:
    // interrupt: nullptr when no interrupt device was found; irq_line: the 8259 line it raises (0..7).
    HostPc(PortIo& ports, InterruptDevice* interrupt, int irq_line);

    std::uint8_t in(std::uint16_t port) override;
    void out(std::uint16_t port, std::uint8_t value) override;
    std::uint16_t flags() const override { return m_flags; }
    void set_flags(std::uint16_t flags) override;
    void delay_loop(unsigned iterations) override;  // busy-waits, at least the AT's time
    void bios_set_cursor_type(std::uint8_t start, std::uint8_t end) override;
    bool bios_key_available() override;
    PcKey bios_read_key() override;  // blocks
    InterruptVector dos_get_vector(std::uint8_t number) const override;
    void dos_set_vector(std::uint8_t number, InterruptVector vector) override;
    TextScreen& screen() override { return m_screen; }
    const TextScreen& screen() const override { return m_screen; }
    void attach_frontend(Frontend& frontend) override { m_frontend = &frontend; }

    // Every port access, interrupt entry and return goes to the trace while one is set (t: ns since start).
    void set_port_trace(PortTrace* trace) { m_trace = trace; }
    bool card_interrupt_connected() const override { return m_interrupt != nullptr; }
    std::uint64_t now_ns() const { return m_clock.now_ns(); }
    const Pic8259& pic() const { return m_pic; }
    unsigned unexpected_interrupts() const { return m_unexpected_interrupts; }
    // Looks at the interrupt device now, and takes what is pending and allowed.
    void check_interrupt();

    // The device is looked at once per this many port accesses (a poll costs
    // a system call; a real ISA access about 1 us).
    static constexpr unsigned ACCESSES_PER_CHECK = 256;

private:
    static constexpr std::uint16_t PIC_BASE = 0x20;
    bool is_pic_port(std::uint16_t port) const { return (port & 0xFFFE) == PIC_BASE; }
    void after_access();
    void write_pic(std::uint16_t port, std::uint8_t value);
    void take_pending_interrupts();
    void take_interrupt();
    void present_if_due();
    static void default_interrupt_handler(void* context);

    PortIo& m_ports;
    PortTrace* m_trace = nullptr;
    unsigned m_accesses_until_check = ACCESSES_PER_CHECK;
    std::uint16_t m_flags = 0x0002 | INTERRUPT_FLAG;
    HostClock m_clock;
    InterruptDevice* m_interrupt;
    int m_irq_line;
    Pic8259 m_pic;
    std::array<InterruptVector, 256> m_vectors{};
    unsigned m_unexpected_interrupts = 0;
    TextScreen m_screen;
    Frontend* m_frontend = nullptr;
    std::optional<PcKey> m_key;
    std::uint64_t m_last_present_ns = 0;
    // Keyboard tests in a row with nothing between them: the program waits for a key.
    unsigned m_idle_key_tests = 0;
    std::uint64_t m_last_key_test_generation = 0;
    bool m_accessed_since_key_test = false;
};
