/*
 * Simulates the converter, output latches, digital ports and interrupt output behind the card's
 * registers, on the time of a shared SimClock. A falling start bit samples the input and schedules
 * an end event; the result and the interrupt appear once that time is reached, through the event
 * or through an earlier port access. Inputs come from an attached world, a voltage or byte set
 * from outside, or the wiring, with faults applied on the way. Register accesses that depend on
 * the converter first finish a conversion that is due, so they act on its state as of now.
 */
#include "platform/sim/card_model.h"

#include <algorithm>
#include <cmath>

namespace {
// 4096 codes of 2.5 mV span 10.24 V, so a bipolar range starting at -5.12 V has 0 V at code 2048.
constexpr double VOLTS_PER_CODE = 0.0025;
constexpr std::uint16_t MAX_CODE = 4095;
constexpr std::uint8_t ADC_BYTE_SELECT_HIGH = 0x01;
constexpr std::uint8_t ADC_READ_STROBES = 0x30;
constexpr std::uint8_t ADC_START = 0x40;
constexpr std::uint8_t BUSY = 0x80;
constexpr std::uint16_t DIO_HIGHER_OFFSET = 6;
constexpr std::uint16_t DIO_LOWER_OFFSET = 7;

bool valid_channel(int channel) { return channel >= 1 && channel <= CardModel::CHANNELS; }
std::size_t channel_index(int channel) { return static_cast<std::size_t>(channel - 1); }
}  // namespace

CardModel::CardModel(SimClock& clock, Wiring wiring, const CardFaults& faults)
    : m_clock(clock), m_wiring(wiring), m_faults(faults), m_noise_state(faults.seed) {}

CardModel::~CardModel() {
    // The pending event holds a pointer to this card, so it must be withdrawn before the card goes
    // away. The clock has to outlive the card for this call.
    if (m_conversion_running) m_clock.cancel(m_end_event);
}

void CardModel::connect_irq_output(IrqOutput output, void* context) {
    m_irq_output_callback = output;
    m_irq_output_context = context;
}

void CardModel::latch_dac(std::uint8_t dac_ctrl) {
    const std::size_t index = dac_ctrl & 0x07u;
    const std::uint16_t code = static_cast<std::uint16_t>(m_dac_data_hi << 8 | m_dac_data_lo);
    const std::uint16_t before = m_dac_latched[index];
    // All 16 bits are stored and the top four are masked off on output. The store comes before the
    // report because report_latch works out the volts from the latch.
    m_dac_latched[index] = code;
    if (m_hooked) [[unlikely]] report_latch(static_cast<int>(index) + 1, before, code);
}

// A world gets every latch; an observer the latches that change the output.
void CardModel::report_latch(int channel, std::uint16_t before, std::uint16_t code) {
    if (m_world) m_world->put_analog_output(channel, dac_output_volts(channel));
    // Codes are compared after masking: going from 0x0123 to 0xF123 leaves the output alone and is
    // not reported to the observer.
    if (m_observer && (before & MAX_CODE) != (code & MAX_CODE)) m_observer->on_dac_output(m_clock.now_ns(), channel, code & MAX_CODE);
}

void CardModel::write_adc_ctrl(std::uint8_t value) {
    // A conversion whose time has come must deliver its result before this write can start
    // another, which would discard it.
    complete_conversion_if_due();
    const bool start = (m_adc_ctrl & ADC_START) && !(value & ADC_START);
    m_adc_ctrl = value;
    // The channel comes from the value that carries the falling edge: 0x1B has 101 in bits 3-1,
    // which is input 6.
    if (start) start_conversion(((value >> 1) & 0x07) + 1);
}

void CardModel::write_irq_enable(std::uint8_t value) {
    // Finishing first uses the old enable setting, so a conversion that ended while interrupts
    // were off raises nothing when they are turned on.
    complete_conversion_if_due();
    const bool enabled = (value & 0x01) != 0;
    if (enabled != m_irq_enabled && m_observer) m_observer->on_irq_enable(m_clock.now_ns(), enabled);
    m_irq_enabled = enabled;
    if (!m_irq_enabled) set_irq_output(false);
}

std::uint8_t CardModel::read_adc_data() {
    complete_conversion_if_due();
    // The converter drives the data lines only while the read strobe pair is 00.
    if (m_adc_ctrl & ADC_READ_STROBES) return NOT_DRIVEN;
    if (m_adc_ctrl & ADC_BYTE_SELECT_HIGH) {
        // While busy, the low four bits still belong to the previous result, since m_result
        // changes only at completion. A finished 0x0ABC reads as 0x0A here and 0xBC in the other
        // byte.
        return static_cast<std::uint8_t>((m_conversion_running ? BUSY : 0) | ((m_result >> 8) & 0x0F));
    }
    return static_cast<std::uint8_t>(m_result & 0xFF);
}

void CardModel::start_conversion(int channel) {
    // A start during a conversion abandons it: its sampled code is overwritten and does not reach
    // m_result.
    if (m_conversion_running) m_clock.cancel(m_end_event);
    set_irq_output(false);
    // The input is sampled at the start pulse and held while the converter works;
    // a device's reading takes its own time, and the conversion at least that long.
    std::uint64_t duration_ns = m_conversion_time_ns;
    if (m_world) {
        std::uint64_t took_ns = 0;
        // A world's reading is only quantised; the analog input faults and the noise belong to the
        // other branch.
        m_sampled_code = input_code(channel, m_world->read_analog_input(channel, took_ns));
        duration_ns = std::max(duration_ns, took_ns);
    } else {
        m_sampled_code = with_noise(channel, analog_input_code(channel));
    }
    m_converting_channel = channel;
    m_conversion_running = true;
    m_conversion_end_ns = m_clock.now_ns() + duration_ns;
    m_end_event = m_clock.schedule_at(m_conversion_end_ns, &CardModel::on_conversion_end, this);
    ++m_conversions_started;
    if (m_observer) m_observer->on_conversion(m_clock.now_ns(), channel, true);
}

// A uniform error within +-LSB from the seeded sequence (splitmix64), so a seed repeats a run.
std::uint16_t CardModel::with_noise(int channel, std::uint16_t code) {
    const unsigned lsb = m_faults.ain_noise[channel_index(channel)];
    // Returning before the generator is stepped keeps inputs without noise from shifting the
    // sequence that noisy inputs see.
    if (lsb == 0 || m_faults.ain_stuck[channel_index(channel)]) return code;
    std::uint64_t z = (m_noise_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // For lsb 3 the remainder is 0..6, so the error runs from -3 to 3. The sum is clamped
    // afterwards, so codes near 0 or 4095 stay within 12 bits.
    const long error = static_cast<long>(z % (2 * lsb + 1)) - static_cast<long>(lsb);
    return static_cast<std::uint16_t>(std::clamp(code + error, 0L, long{MAX_CODE}));
}

void CardModel::on_conversion_end(void* context) {
    CardModel& card = *static_cast<CardModel*>(context);
    // The event has just fired, so its id is cleared to keep the completion from cancelling it.
    card.m_end_event = 0;
    card.complete_conversion_if_due();
}

// The conversion ends at its time whether the clock event or a port access comes first.
void CardModel::complete_conversion_if_due() {
    if (!m_conversion_running || m_clock.now_ns() < m_conversion_end_ns) return;
    if (m_end_event != 0) m_clock.cancel(m_end_event);
    m_end_event = 0;
    m_conversion_running = false;
    m_result = m_sampled_code;
    // The observer gets the scheduled end time, which may lie before now when a port access
    // completes the conversion.
    if (m_observer) m_observer->on_conversion(m_conversion_end_ns, m_converting_channel, false);
    if (m_irq_enabled) set_irq_output(true);
}

void CardModel::set_irq_output(bool level) {
    // Only changes pass, so the observer and the callback see edges, not repeated levels.
    if (m_irq_output == level) return;
    m_irq_output = level;
    if (m_observer) m_observer->on_irq_output(m_clock.now_ns(), level);
    // The irq_none fault cuts the connection outside the card: irq_output() and the observer still
    // follow the level.
    if (m_irq_output_callback && !m_faults.irq_none) m_irq_output_callback(m_irq_output_context, level);
}

void CardModel::set_input_volts(int channel, std::optional<double> volts) {
    if (valid_channel(channel)) m_input_driven[channel_index(channel)] = volts;
}

void CardModel::set_digital_input(std::uint16_t port, std::optional<std::uint8_t> value) {
    // Only the low three bits of the port count: 6 or 0x306 selects the higher port and any other
    // value the lower one.
    m_digital_in_driven[port_index(port)] = value;
}

std::uint16_t CardModel::dac_latched_code(int channel) const { return valid_channel(channel) ? m_dac_latched[channel_index(channel)] : 0; }

std::uint16_t CardModel::dac_output_code(int channel) const { return dac_latched_code(channel) & MAX_CODE; }

double CardModel::dac_output_volts(int channel) const {
    if (valid_channel(channel) && m_faults.aout_dead[channel_index(channel)]) return 0.0;
    return dac_output_code(channel) * VOLTS_PER_CODE + range_low_volts(channel);
}

std::uint8_t CardModel::digital_output(std::uint16_t port) const { return static_cast<std::uint8_t>(m_digital_out[port_index(port)]); }

std::uint8_t CardModel::digital_input(std::uint16_t port) const {
    if (!m_faults.any_digital()) [[likely]] return wired_digital_input(port);
    // A short may join bits of different ports, such as 2 and 10, so both ports are assembled into
    // one word, higher port in bits 15-8, before the faults are applied.
    const std::uint16_t wired = static_cast<std::uint16_t>(wired_digital_input(DIO_HIGHER_OFFSET) << 8 | wired_digital_input(DIO_LOWER_OFFSET));
    const std::uint16_t bits = m_faults.digital_bits(wired);
    return static_cast<std::uint8_t>(port_index(port) == 0 ? bits >> 8 : bits & 0xFF);
}

// What the wiring (or a drive from outside) puts on a digital input port.
std::uint8_t CardModel::wired_digital_input(std::uint16_t port) const {
    const std::size_t index = port_index(port);
    // An attached world takes precedence over a byte driven from outside, which in turn takes
    // precedence over the wiring.
    if (m_world) return static_cast<std::uint8_t>(index == 0 ? m_world_digital_input >> 8 : m_world_digital_input & 0xFF);
    if (m_digital_in_driven[index]) return *m_digital_in_driven[index];
    return m_wiring == Wiring::loopback ? static_cast<std::uint8_t>(m_digital_out[index]) : OPEN_DIGITAL_INPUT;
}

void CardModel::report_digital_output(std::uint16_t offset, std::uint8_t value) {
    if (m_world) {
        const std::uint16_t bits = static_cast<std::uint16_t>(m_digital_out[0] << 8 | m_digital_out[1]);
        m_world->put_digital_output(bits, port_index(offset) == 0 ? 0xFF00 : 0x00FF);
    }
    if (m_observer) m_observer->on_digital_output(m_clock.now_ns(), static_cast<std::uint16_t>(BASE_PORT + (offset & 7)), value);
}

std::uint8_t CardModel::read_world_digital_input(std::uint16_t offset) {
    const std::uint16_t wanted = port_index(offset) == 0 ? 0xFF00 : 0x00FF;
    const std::uint16_t read = m_world->read_digital_input(wanted);
    // Only the half asked for is replaced. With 0x1234 stored and 0xAB00 read for the higher port,
    // the word becomes 0xAB34, and digital_input then applies the faults to it.
    m_world_digital_input = static_cast<std::uint16_t>((m_world_digital_input & ~wanted) | (read & wanted));
    return digital_input(offset);
}

std::optional<double> CardModel::input_volts(int channel) const {
    std::optional<double> volts = m_input_driven[channel_index(channel)];
    // ain_source holds a channel number counted from 1, so crossed wires simply name another
    // output. With open wiring the result stays empty. The channel must already be in 1..8.
    if (!volts && m_wiring == Wiring::loopback) volts = dac_output_volts(m_faults.ain_source[channel_index(channel)]);
    return volts;
}

// The converter's code for a voltage: quantised by the input's own range (the same as
// the output's on this card), nearest, clamped; nothing connected gives the open level.
std::uint16_t CardModel::input_code(int channel, std::optional<double> volts) {
    if (!volts || !std::isfinite(*volts)) return open_input_code(channel);
    // 5.0 V on input 6 gives 2000 steps; 9.0 V on input 1 gives 14.12 / 0.0025 = 5648, clamped to
    // 4095. Clamping as a double keeps the conversion to 16 bits in range, and NaN or infinity has
    // already left as the open level.
    const double steps = std::round((*volts - range_low_volts(channel)) / VOLTS_PER_CODE);
    return static_cast<std::uint16_t>(std::clamp(steps, 0.0, double{MAX_CODE}));
}

std::uint16_t CardModel::analog_input_code(int channel) const {
    if (!valid_channel(channel)) return 0;
    const std::uint16_t code = input_code(channel, input_volts(channel));
    return m_faults.any() ? m_faults.analog_code(channel, code) : code;
}

// The running flag stays set until something completes the conversion, so the time is compared as
// well; a peek must not complete it itself.
bool CardModel::converting() const { return m_conversion_running && m_clock.now_ns() < m_conversion_end_ns; }

std::uint16_t CardModel::open_input_code(int channel) { return channel <= 4 ? 2048 : 0; }

double CardModel::range_low_volts(int channel) { return channel <= 4 ? -5.12 : 0.0; }

double CardModel::range_high_volts(int channel) { return range_low_volts(channel) + MAX_CODE * VOLTS_PER_CODE; }
