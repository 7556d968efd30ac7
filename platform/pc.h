#pragma once
// The PC as the programs see it: byte-wide ports, the processor flags, a
// counted delay loop, the BIOS cursor-type and keyboard services, the DOS
// interrupt-vector services, and the text screen. The layers above use only
// this and never learn which PC they run on: the simulated one
// (platform/sim/sim_pc.h) or the host's own ports (platform/host/host_pc.h).
//
// Each back end is a final class, so the card routines, the one hot path,
// are built for each of them and call its port accesses inline; everything
// else goes through these virtual calls.
#include <cstdint>

#include "platform/frontend.h"
#include "platform/interrupt_vector.h"
#include "platform/pc_key.h"
#include "platform/text_screen.h"

class Pc {
public:
    Pc() = default;
    virtual ~Pc() = default;
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;

    virtual std::uint8_t in(std::uint16_t port) = 0;
    virtual void out(std::uint16_t port, std::uint8_t value) = 0;

    static constexpr std::uint16_t INTERRUPT_FLAG = 0x0200;
    virtual std::uint16_t flags() const = 0;
    virtual void set_flags(std::uint16_t flags) = 0;  // setting IF may let a pending interrupt in at once

    // A tight countdown loop of the given number of passes (LOOP instruction):
    // never shorter than the same passes on an 8 MHz AT.
    virtual void delay_loop(unsigned iterations) = 0;

    // BIOS int 10h function 01h.
    virtual void bios_set_cursor_type(std::uint8_t start, std::uint8_t end) = 0;
    // BIOS int 16h function 01h: is a key in the type-ahead buffer?
    virtual bool bios_key_available() = 0;
    // BIOS int 16h function 00h: waits for a key and takes it.
    virtual PcKey bios_read_key() = 0;

    // DOS int 21h functions 35h and 25h.
    virtual InterruptVector dos_get_vector(std::uint8_t number) const = 0;
    virtual void dos_set_vector(std::uint8_t number, InterruptVector vector) = 0;

    virtual TextScreen& screen() = 0;
    virtual const TextScreen& screen() const = 0;

    // Whether the card's interrupt can reach the program at all (the host PC
    // without an interrupt driver: no).
    virtual bool card_interrupt_connected() const { return true; }

    // Machine set-up: the screen and keyboard's other end; must be attached before the program runs.
    virtual void attach_frontend(Frontend& frontend) = 0;
};
