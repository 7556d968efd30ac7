#pragma once
// The PC's interrupt services as a program uses them to hook a hardware
// interrupt: the DOS vector services (int 21h functions 35h and 25h) and the
// 8259's mask register and end-of-interrupt command, each a byte-wide access
// to the controller's ports. Code that hooks an interrupt is handed these
// instead of the whole PC; the card's ports stay with the card routines.
#include <cstdint>

#include "platform/interrupt_vector.h"

class Pc;

inline constexpr std::uint16_t PIC_CMD_PORT = 0x20;
inline constexpr std::uint16_t PIC_MASK_PORT = 0x21;  // bit n set: IRQ n disabled
inline constexpr std::uint8_t PIC_EOI = 0x20;         // non-specific end of interrupt
// The 8259 serves IRQ 0 to 7 on vectors 8 to 15.
inline constexpr std::uint8_t IRQ_VECTOR_BASE = 8;

class InterruptServices {
public:
    explicit InterruptServices(Pc& pc);

    InterruptVector dos_get_vector(std::uint8_t number) const;        // int 21h function 35h
    void dos_set_vector(std::uint8_t number, InterruptVector vector);  // int 21h function 25h

    std::uint8_t read_pic_mask();              // in from PIC_MASK_PORT
    void write_pic_mask(std::uint8_t mask);    // out to PIC_MASK_PORT
    void send_end_of_interrupt();              // PIC_EOI out to PIC_CMD_PORT
    // False where no driver brings the card's interrupt to the program.
    bool card_interrupt_connected() const;

private:
    Pc& m_pc;
};
