#pragma once
// The card routines for a PC type P (Pc, or a back end's final class).
#include "card/card.h"
#include "platform/pc.h"

namespace card_detail {
// PUSHF on entry, POPF on return: the caller's flags, the interrupt flag among them, come back as they were.
template <class P>
class SavedFlags {
public:
    explicit SavedFlags(P& pc) : m_pc(pc), m_flags(pc.flags()) {}
    ~SavedFlags() { m_pc.set_flags(m_flags); }
    SavedFlags(const SavedFlags&) = delete;
    SavedFlags& operator=(const SavedFlags&) = delete;

private:
    P& m_pc;
    std::uint16_t m_flags;
};

inline constexpr unsigned START_SETTLE_PASSES = 25;
inline constexpr unsigned START_PULSE_PASSES = 7;

inline std::uint8_t low_byte(int value) { return static_cast<std::uint8_t>(value & 0xFF); }
// The channel in bits 3-1 of ADC_CTRL: (channel - 1) * 2, modulo 256.
inline std::uint8_t adc_channel_bits(std::int16_t channel) { return low_byte((channel - 1) * 2); }

// Steps 1 to 5 of a conversion: select, settle, start pulse, end of pulse. Returns ADC_CTRL as left.
template <class P>
std::uint8_t start_conversion(P& pc, std::int16_t channel) {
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
template <class P>
std::uint8_t read_low_byte(P& pc, std::uint8_t v) {
    v &= 0xFE;
    pc.out(ADC_CTRL, v);
    v &= 0xCE;
    pc.out(ADC_CTRL, v);
    const std::uint8_t low = pc.in(ADC_DATA);
    v |= 0xF0;
    pc.out(ADC_CTRL, v);
    return low;
}
}  // namespace card_detail

template <class P>
class CardOn final : public Card {
public:
    explicit CardOn(P& pc) : Card(pc), m_p(pc) {}

    void dac_write(std::int16_t channel, std::int16_t code) override {
        using namespace card_detail;
        P& pc = m_p;  // held in a register: the member would be reloaded after every access
        card_detail::SavedFlags<P> saved(pc);
        const std::uint8_t c = low_byte(channel - 1) & 0xCF;
        pc.out(DAC_CTRL, c);
        pc.out(DAC_DATA_LO, low_byte(code));
        pc.out(DAC_DATA_HI, low_byte(static_cast<std::uint16_t>(code) >> 8));
        pc.out(DAC_CTRL, c | 0x30);
        pc.out(DAC_CTRL, c | 0x20);
        pc.out(DAC_CTRL, c);
    }

    void adc_read(std::int16_t channel, std::uint16_t& result) override {
        using namespace card_detail;
        card_detail::SavedFlags<P> saved(m_p);
        std::uint8_t v = start_conversion(m_p, channel);
        std::uint8_t high = 0;
        // Bounded: with no card answering, ADC_DATA reads 0xFF for ever. The
        // result then keeps bit 15 set, as the last high byte read had it.
        unsigned passes = 0;
        do {
            v &= 0xCF;
            m_p.out(ADC_CTRL, v);
            high = m_p.in(ADC_DATA);
            v |= 0x71;
            m_p.out(ADC_CTRL, v);
            ++passes;
        } while ((high & 0x80) && passes < ADC_POLL_LIMIT);
        const std::uint8_t low = read_low_byte(m_p, v);
        result = static_cast<std::uint16_t>(high << 8 | low);
    }

    void adc_start(std::int16_t channel) override {
        card_detail::SavedFlags<P> saved(m_p);
        // Marked pending before the first port write, so the conversion's interrupt always finds the flag set.
        m_hand_off.adc_channel.store(static_cast<std::uint16_t>(channel));
        m_hand_off.adc_pending.store(CONVERSION_PENDING);
        card_detail::start_conversion(m_p, channel);
    }

    void adc_fetch(std::int16_t channel, std::uint16_t& result) override {
        using namespace card_detail;
        card_detail::SavedFlags<P> saved(m_p);
        std::uint8_t v = (adc_channel_bits(channel) | 0xF1) & 0xCF;
        m_p.out(ADC_CTRL, v);
        const std::uint8_t high = m_p.in(ADC_DATA);
        v |= 0x71;
        m_p.out(ADC_CTRL, v);
        const std::uint8_t low = read_low_byte(m_p, v);
        result = static_cast<std::uint16_t>(high << 8 | low);
    }

    void dio_write(std::int16_t dio_higher, std::int16_t dio_lower) override {
        using namespace card_detail;
        card_detail::SavedFlags<P> saved(m_p);
        m_p.out(DIO_HIGHER, low_byte(dio_higher));
        m_p.out(DIO_LOWER, low_byte(dio_lower));
    }

    void dio_read(std::uint16_t& dio_lower, std::uint16_t& dio_higher) override {
        card_detail::SavedFlags<P> saved(m_p);
        dio_higher = m_p.in(DIO_HIGHER);
        dio_lower = m_p.in(DIO_LOWER);
    }

    void card_irq_enable() override {
        card_detail::SavedFlags<P> saved(m_p);
        m_p.out(IRQ_ENABLE, 1);
    }

    void card_irq_disable() override {
        card_detail::SavedFlags<P> saved(m_p);
        m_p.out(IRQ_ENABLE, 0);
        m_p.out(ADC_CTRL, 0x71);
    }

private:
    P& m_p;
};
