#pragma once
// The PC as the programs see it: byte-wide ports, the processor flags, a
// counted delay loop, the BIOS cursor-type and keyboard services, the DOS
// interrupt-vector services, and the text screen. The layers above use only
// the "program side" below and never learn that the PC is simulated.
//
// This PC is simulated: every port access, delay-loop pass and keyboard test
// advances a simulated clock in nanoseconds (costs of an 8 MHz PC/AT, see
// README), devices claim ports on a bus, an 8259 receives the card's
// interrupt, and a pending, unmasked interrupt is taken between two port
// accesses while the interrupt flag is set.
#include <cstdint>
#include <memory>

#include "platform/frontend.h"
#include "platform/interrupt_vector.h"
#include "platform/pc_key.h"
#include "platform/text_screen.h"

class PortBus;
class Pic8259;
class SimClock;
class PortTrace;

enum class Pace {
    real_time,  // simulated time never runs ahead of real time (--speed=at)
    unpaced,    // as fast as the host allows (--speed=max)
};

class Pc {
public:
    explicit Pc(Pace pace);
    ~Pc();
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;

    // ---- Program side ----
    std::uint8_t in(std::uint16_t port);
    void out(std::uint16_t port, std::uint8_t value);

    static constexpr std::uint16_t INTERRUPT_FLAG = 0x0200;
    std::uint16_t flags() const;
    void set_flags(std::uint16_t flags);  // setting IF may let a pending interrupt in at once

    // A tight countdown loop of the given number of passes (LOOP instruction).
    void delay_loop(unsigned iterations);

    // BIOS int 10h function 01h.
    void bios_set_cursor_type(std::uint8_t start, std::uint8_t end);
    // BIOS int 16h function 01h: is a key in the type-ahead buffer? Costs simulated time.
    bool bios_key_available();
    // BIOS int 16h function 00h: waits for a key and takes it.
    PcKey bios_read_key();

    // DOS int 21h functions 35h and 25h.
    InterruptVector dos_get_vector(std::uint8_t number) const;
    void dos_set_vector(std::uint8_t number, InterruptVector vector);

    TextScreen& screen();
    const TextScreen& screen() const;

    // ---- Simulator side (machine set-up, tests, traces) ----
    // The screen and keyboard's other end; must be attached before the program runs.
    void attach_frontend(Frontend& frontend);
    std::uint64_t now_ns() const;
    PortBus& bus();
    Pic8259& pic();
    SimClock& clock();
    // Every port access, interrupt entry and return goes to the trace while one is set.
    void set_port_trace(PortTrace* trace);
    // Interrupts that reached the default handler of a vector.
    unsigned unexpected_interrupts() const;
    // Shows the screen on the front end now (before a wait, after a key).
    void present();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
