#pragma once
// The simulated AD/DA/IO card at ports 0x300-0x307, reached by offset from its base
// (the PC decodes these ports itself, see SimPc::attach_card):
//   0 DAC_DATA_LO  write  low byte of the DAC code
//   1 DAC_DATA_HI  write  high byte of the DAC code (bits 11-8 used)
//   2 DAC_CTRL     write  bits 2-0 select DAC 1..8; bits 5-4 load strobe: 11 -> 10 latches the code
//   3 ADC_CTRL     write  bit 0 byte select, bits 3-1 input 1..8, bits 5-4 read strobe (00 = read),
//                         bit 6 start (a fall 1 -> 0 starts a conversion)
//   4 ADC_DATA     read   bit 0 of ADC_CTRL 1: busy (bit 7) and bits 11-8; 0: bits 7-0
//   5 IRQ_ENABLE   write  bit 0: interrupt output at conversion end on / off
//   6 DIO_HIGHER   write and read   7 DIO_LOWER  write and read
// Other bits are not decoded. Unused directions read 0xFF and ignore writes.
// Power-on: every register and DAC latch 0, no conversion, interrupt output off.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/sim/card_faults.h"
#include "platform/sim/card_world.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/wiring.h"

// Sees the card's outputs change (a waveform trace). Every call has a default doing nothing.
class CardModelObserver {
public:
    virtual ~CardModelObserver() = default;
    virtual void on_dac_output(std::uint64_t /*time_ns*/, int /*channel*/, std::uint16_t /*code*/) {}
    virtual void on_digital_output(std::uint64_t /*time_ns*/, std::uint16_t /*port*/, std::uint8_t /*value*/) {}
    virtual void on_conversion(std::uint64_t /*time_ns*/, int /*channel*/, bool /*busy*/) {}
    virtual void on_irq_output(std::uint64_t /*time_ns*/, bool /*level*/) {}
    virtual void on_irq_enable(std::uint64_t /*time_ns*/, bool /*enabled*/) {}
};

class CardModel {
public:
    static constexpr std::uint16_t BASE_PORT = 0x300;
    static constexpr std::uint64_t DEFAULT_CONVERSION_TIME_NS = 25'000;
    static constexpr int CHANNELS = 8;
    using IrqOutput = void (*)(void* context, bool level);

    CardModel(SimClock& clock, Wiring wiring, const CardFaults& faults = {});
    ~CardModel();
    CardModel(const CardModel&) = delete;
    CardModel& operator=(const CardModel&) = delete;

    // Bus side: one register access by its offset from BASE_PORT.
    std::uint8_t read(std::uint16_t offset);
    void write(std::uint16_t offset, std::uint8_t value);
    // The interrupt output, wired to one line of the 8259 by the jumper.
    void connect_irq_output(IrqOutput output, void* context);

    // Set-up for tests and traces.
    void set_conversion_time_ns(std::uint64_t ns) { m_conversion_time_ns = ns; }
    std::uint64_t conversion_time_ns() const { return m_conversion_time_ns; }
    void set_observer(CardModelObserver* observer) {
        m_observer = observer;
        m_hooked = m_observer || m_world;
    }
    // Outputs and inputs go to a real device instead of the wiring (nullptr: back to the wiring).
    // A conversion then lasts at least as long as the device's reading took.
    void set_world(CardWorld* world) {
        m_world = world;
        m_hooked = m_observer || m_world;
    }
    // Drives an analog input (1..8) with a voltage from outside, or back to the wiring.
    void set_input_volts(int channel, std::optional<double> volts);
    // Drives a digital input port (0x306 / 0x307, or offset 6 / 7) from outside, or back to the wiring.
    void set_digital_input(std::uint16_t port, std::optional<std::uint8_t> value);

    // Peeks: no side effects. Channels 1..8.
    std::uint16_t dac_latched_code(int channel) const;  // the 16 bits latched
    std::uint16_t dac_output_code(int channel) const;   // the 12 bits that drive the output
    double dac_output_volts(int channel) const;
    std::uint8_t digital_output(std::uint16_t port) const;  // last written to 0x306 / 0x307
    std::uint8_t digital_input(std::uint16_t port) const;   // what a read of 0x306 / 0x307 gives
    std::uint16_t analog_input_code(int channel) const;     // what a conversion would sample now (before noise)
    std::uint8_t adc_ctrl() const { return static_cast<std::uint8_t>(m_adc_ctrl); }
    bool converting() const;
    bool irq_enabled() const { return m_irq_enabled; }
    bool irq_output() const { return m_irq_output; }
    unsigned conversions_started() const { return m_conversions_started; }

    // Level of an open (unwired) input: analog inputs see 0 V, digital inputs float high.
    static std::uint16_t open_input_code(int channel);
    static constexpr std::uint8_t OPEN_DIGITAL_INPUT = 0xFF;
    static double range_low_volts(int channel);   // -5.12 V for 1..4, 0 V for 5..8
    static double range_high_volts(int channel);  // code 4095: 5.1175 V for 1..4, 10.2375 V for 5..8

private:
    void write_dac_ctrl(std::uint8_t value);
    void latch_dac(std::uint8_t dac_ctrl);
    void write_digital_output(std::uint16_t offset, std::uint8_t value);
    void write_adc_ctrl(std::uint8_t value);
    void write_irq_enable(std::uint8_t value);
    std::uint8_t read_adc_data();
    void start_conversion(int channel);
    void complete_conversion_if_due();
    static void on_conversion_end(void* context);
    std::uint16_t with_noise(int channel, std::uint16_t code);
    std::uint8_t wired_digital_input(std::uint16_t port) const;
    std::optional<double> input_volts(int channel) const;
    static std::uint16_t input_code(int channel, std::optional<double> volts);
    void report_latch(int channel, std::uint16_t before, std::uint16_t code);
    void report_digital_output(std::uint16_t offset, std::uint8_t value);
    std::uint8_t read_world_digital_input(std::uint16_t offset);
    void set_irq_output(bool level);
    static std::size_t port_index(std::uint16_t port) { return (port & 7) == 6 ? 0 : 1; }
    static constexpr std::uint8_t NOT_DRIVEN = 0xFF;
    static constexpr std::uint8_t DAC_STROBES = 0x30;
    static constexpr std::uint8_t DAC_STROBE_LOAD = 0x20;

    SimClock& m_clock;
    Wiring m_wiring;
    // An observer or a world is set: the one test on the hot paths (DAC latches, digital writes).
    bool m_hooked = false;
    CardModelObserver* m_observer = nullptr;
    IrqOutput m_irq_output_callback = nullptr;
    void* m_irq_output_context = nullptr;

    // Registers are kept in 16-bit fields: a byte store may alias anything in
    // C++, which would make the compiler reload the PC's clock after each one.
    std::uint16_t m_dac_data_lo = 0;
    std::uint16_t m_dac_data_hi = 0;
    std::uint16_t m_dac_ctrl = 0;
    std::array<std::uint16_t, CHANNELS> m_dac_latched{};
    std::uint16_t m_adc_ctrl = 0;
    std::array<std::uint16_t, 2> m_digital_out{};
    std::array<std::optional<std::uint8_t>, 2> m_digital_in_driven{};
    std::array<std::optional<double>, CHANNELS> m_input_driven{};
    std::uint16_t m_world_digital_input = 0;  // the device's input bits at the last read

    std::uint64_t m_conversion_time_ns = DEFAULT_CONVERSION_TIME_NS;
    bool m_conversion_running = false;
    std::uint64_t m_conversion_end_ns = 0;
    std::uint16_t m_sampled_code = 0;
    int m_converting_channel = 1;
    std::uint16_t m_result = 0;
    SimClock::EventId m_end_event = 0;
    unsigned m_conversions_started = 0;
    bool m_irq_enabled = false;
    bool m_irq_output = false;
    // Consulted only by conversions, digital reads and the interrupt output: after the hot registers.
    CardFaults m_faults;
    std::uint64_t m_noise_state;
    CardWorld* m_world = nullptr;  // consulted at latches, conversions and digital accesses
};

// The register writes that carry DAC and digital data are inline: the PC
// decodes the card's ports itself (see SimPc::attach_card), so a dac_write costs
// no call per access.
inline std::uint8_t CardModel::read(std::uint16_t offset) {
    switch (offset & 7) {
    case 4: return read_adc_data();
    case 6:
    case 7: return m_world ? read_world_digital_input(offset) : digital_input(offset);
    default: return NOT_DRIVEN;
    }
}

inline void CardModel::write(std::uint16_t offset, std::uint8_t value) {
    switch (offset & 7) {
    case 0: m_dac_data_lo = value; break;
    case 1: m_dac_data_hi = value; break;
    case 2: write_dac_ctrl(value); break;
    case 3: write_adc_ctrl(value); break;
    case 5: write_irq_enable(value); break;
    case 6:
    case 7: write_digital_output(offset, value); break;
    default: break;  // ADC_DATA is read-only
    }
}

inline void CardModel::write_dac_ctrl(std::uint8_t value) {
    // The code is latched when the strobe pair goes from 11 to 10.
    const bool latch = (m_dac_ctrl & DAC_STROBES) == DAC_STROBES && (value & DAC_STROBES) == DAC_STROBE_LOAD;
    m_dac_ctrl = value;
    if (latch) latch_dac(value);
}

inline void CardModel::write_digital_output(std::uint16_t offset, std::uint8_t value) {
    m_digital_out[port_index(offset)] = value;
    if (m_hooked) [[unlikely]] report_digital_output(offset, value);
}
