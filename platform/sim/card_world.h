#pragma once
// What the card's outputs drive and its inputs see when that is a real
// device instead of the simulated wiring (a DAQ card behind a driver). The
// card model keeps the register protocol; the world only moves voltages and bits.
#include <cstdint>
#include <optional>

class CardWorld {
public:
    virtual ~CardWorld() = default;
    // Output channel 1..8 now drives volts (at every DAC latch).
    virtual void put_analog_output(int channel, double volts) = 0;
    // The voltage on input channel 1..8 (nullopt: nothing connected); took_ns: how long reading it took.
    virtual std::optional<double> read_analog_input(int channel, std::uint64_t& took_ns) = 0;
    // The 16 output bits (0x306 << 8 | 0x307) after a write; mask: the bits that write set.
    virtual void put_digital_output(std::uint16_t bits, std::uint16_t mask) = 0;
    // The 16 input bits as 0x306 << 8 | 0x307; only those in wanted need be read (one port's).
    virtual std::uint16_t read_digital_input(std::uint16_t wanted) = 0;
};
