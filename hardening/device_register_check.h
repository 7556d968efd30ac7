#pragma once
// The simulated card and the 8259 under arbitrary port traffic: a byte stream
// becomes port writes and reads, clock advances, IF changes and other devices'
// IRQ lines, on a simulated PC built as the programs get it (SimMachine), with
// a handler on every IRQ vector. A model of the registers as the card's and
// the 8259's headers describe them is kept beside the devices, and after every
// access and every operation they must agree:
// - ADC_DATA's high byte shows busy from a conversion's start until its
//   conversion time has passed, and not a nanosecond longer; the other reads
//   give what the register map says (0xFF where nothing drives the bus, the
//   digital outputs back through the wiring).
// - The card's interrupt request stands from a conversion's end while
//   IRQ_ENABLE is on, until the next start, IRQ_ENABLE off, or its delivery.
// - The 8259: the mask reads back what was written; IRR holds exactly the
//   requests that stand and were not taken (a withdrawn one goes away); ISR
//   follows deliveries and EOIs; a request is delivered only while its line is
//   unmasked, IF is set and nothing of equal or higher priority is in service,
//   and one that may be delivered is not left waiting.
//
// Input layout: byte 0 sets the machine up (bits 0-2: the card's IRQ line
// 2..7; bit 3: open wiring; bit 4: a port trace, so that accesses take the
// PC's traced path). Then one operation a byte, some with one argument byte,
// chosen by bits 0-2 of the operation byte (the rest is its parameter p):
//   0 write card register p & 7 (argument: value)    1 read card register p & 7
//   2 write 0x20 + (p & 1) (argument: value)          3 read 0x20 + (p & 1)
//   4 delay loop of argument x 4^(p & 3) passes       5 IF on (p & 1) or off
//   6 another device's IRQ line p & 7 high (p & 8) or low (not the card's)
//   7 the handler sends the non-specific EOI (p & 1) or not
#include <cstdint>
#include <span>
#include <string>

struct DeviceRegisterReport {
    std::string failure;            // empty when every property held
    unsigned operations = 0;
    unsigned conversions = 0;       // conversions started
    unsigned busy_reads = 0;        // high-byte reads checked against a conversion's time
    unsigned done_reads = 0;        // of them, after a conversion had ended
    unsigned card_interrupts = 0;   // the card's requests delivered
    unsigned other_interrupts = 0;  // other lines' requests delivered
    unsigned withdrawn = 0;         // requests withdrawn before they were taken
};

DeviceRegisterReport check_device_registers(std::span<const std::uint8_t> input);
