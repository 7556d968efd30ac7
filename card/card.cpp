#include "card/card.h"

#include "platform/pc.h"

namespace {
// PUSHF on entry, POPF on return: the caller's flags, the interrupt flag among them, come back as they were.
class SavedFlags {
public:
    explicit SavedFlags(Pc& pc) : m_pc(pc), m_flags(pc.flags()) {}
    ~SavedFlags() { m_pc.set_flags(m_flags); }
    SavedFlags(const SavedFlags&) = delete;
    SavedFlags& operator=(const SavedFlags&) = delete;

private:
    Pc& m_pc;
    std::uint16_t m_flags;
};

constexpr unsigned START_SETTLE_PASSES = 25;
constexpr unsigned START_PULSE_PASSES = 7;

std::uint8_t low_byte(int value) { return static_cast<std::uint8_t>(value & 0xFF); }
// The channel in bits 3-1 of ADC_CTRL: (channel - 1) * 2, modulo 256.
std::uint8_t adc_channel_bits(std::int16_t channel) { return low_byte((channel - 1) * 2); }

// Steps 1 to 5 of a conversion: select, settle, start pulse, end of pulse. Returns ADC_CTRL as left.
std::uint8_t start_conversion(Pc& pc, std::int16_t channel) {
    std::uint8_t v = adc_channel_bits(channel) | 0xF1;
    pc.out(ADC_CTRL, v);
    pc.delay_loop(START_SETTLE_PASSES);
    v &= 0x1F;
    pc.out(ADC_CTRL, v);  // the start pulse
    pc.delay_loop(START_PULSE_PASSES);
    v |= 0x71;
    pc.out(ADC_CTRL, v);
    return v;
}

// Reads the low byte and leaves ADC_CTRL at its resting value (the last three writes of adc_read and adc_fetch).
std::uint8_t read_low_byte(Pc& pc, std::uint8_t v) {
    v &= 0xFE;
    pc.out(ADC_CTRL, v);
    v &= 0xCE;
    pc.out(ADC_CTRL, v);
    const std::uint8_t low = pc.in(ADC_DATA);
    v |= 0xF0;
    pc.out(ADC_CTRL, v);
    return low;
}
}  // namespace

Card::Card(Pc& pc) : m_pc(pc) {}

void Card::dac_write(std::int16_t channel, std::int16_t code) {
    Pc& pc = m_pc;  // held in a register: the member would be reloaded after every access
    SavedFlags saved(pc);
    const std::uint8_t c = low_byte(channel - 1) & 0xCF;
    pc.out(DAC_CTRL, c);
    pc.out(DAC_DATA_LO, low_byte(code));
    pc.out(DAC_DATA_HI, low_byte(static_cast<std::uint16_t>(code) >> 8));
    pc.out(DAC_CTRL, c | 0x30);
    pc.out(DAC_CTRL, c | 0x20);
    pc.out(DAC_CTRL, c);
}

void Card::adc_read(std::int16_t channel, std::uint16_t& result) {
    SavedFlags saved(m_pc);
    std::uint8_t v = start_conversion(m_pc, channel);
    std::uint8_t high = 0;
    // Bounded: with no card answering, ADC_DATA reads 0xFF for ever. The
    // result then keeps bit 15 set, as the last high byte read had it.
    unsigned passes = 0;
    do {
        v &= 0xCF;
        m_pc.out(ADC_CTRL, v);
        high = m_pc.in(ADC_DATA);
        v |= 0x71;
        m_pc.out(ADC_CTRL, v);
        ++passes;
    } while ((high & 0x80) && passes < ADC_POLL_LIMIT);
    const std::uint8_t low = read_low_byte(m_pc, v);
    result = static_cast<std::uint16_t>(high << 8 | low);
}

void Card::adc_start(std::int16_t channel) {
    SavedFlags saved(m_pc);
    // Marked pending before the first port write, so the conversion's interrupt always finds the flag set.
    m_hand_off.adc_channel.store(static_cast<std::uint16_t>(channel));
    m_hand_off.adc_pending.store(CONVERSION_PENDING);
    start_conversion(m_pc, channel);
}

void Card::adc_fetch(std::int16_t channel, std::uint16_t& result) {
    SavedFlags saved(m_pc);
    std::uint8_t v = (adc_channel_bits(channel) | 0xF1) & 0xCF;
    m_pc.out(ADC_CTRL, v);
    const std::uint8_t high = m_pc.in(ADC_DATA);
    v |= 0x71;
    m_pc.out(ADC_CTRL, v);
    const std::uint8_t low = read_low_byte(m_pc, v);
    result = static_cast<std::uint16_t>(high << 8 | low);
}

void Card::dio_write(std::int16_t dio_higher, std::int16_t dio_lower) {
    SavedFlags saved(m_pc);
    m_pc.out(DIO_HIGHER, low_byte(dio_higher));
    m_pc.out(DIO_LOWER, low_byte(dio_lower));
}

void Card::dio_read(std::uint16_t& dio_lower, std::uint16_t& dio_higher) {
    SavedFlags saved(m_pc);
    dio_higher = m_pc.in(DIO_HIGHER);
    dio_lower = m_pc.in(DIO_LOWER);
}

void Card::card_irq_enable() {
    SavedFlags saved(m_pc);
    m_pc.out(IRQ_ENABLE, 1);
}

void Card::card_irq_disable() {
    SavedFlags saved(m_pc);
    m_pc.out(IRQ_ENABLE, 0);
    m_pc.out(ADC_CTRL, 0x71);
}

void Card::adc_peek(std::uint16_t& result, std::uint16_t& pending) const {
    // The flag first: a result read after seeing it clear is the one it announced.
    pending = m_hand_off.adc_pending.load();
    result = m_hand_off.adc_result.load();
}

void Card::set_cursor_shape(std::uint8_t start, std::uint8_t end) { m_pc.bios_set_cursor_type(start, end); }

void Card::cursor_hide() { set_cursor_shape(31, 31); }

void Card::cursor_show() { set_cursor_shape(7, 9); }
