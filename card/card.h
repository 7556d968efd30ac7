#pragma once
// The card routines: the only code that touches the AD/DA/IO card's ports.
// Each routine is a fixed sequence of byte accesses; none checks its
// arguments, none masks interrupts (each saves the processor flags on entry
// and restores them on return).
#include <atomic>
#include <cstdint>

class Pc;

inline constexpr std::uint16_t DAC_DATA_LO = 0x300;
inline constexpr std::uint16_t DAC_DATA_HI = 0x301;
inline constexpr std::uint16_t DAC_CTRL = 0x302;
inline constexpr std::uint16_t ADC_CTRL = 0x303;
inline constexpr std::uint16_t ADC_DATA = 0x304;
inline constexpr std::uint16_t IRQ_ENABLE = 0x305;
inline constexpr std::uint16_t DIO_HIGHER = 0x306;
inline constexpr std::uint16_t DIO_LOWER = 0x307;

// adc_read gives up after this many polling passes (several ms of bus time on
// an AT); its result then keeps bit 15 set, as the last high byte read had it.
inline constexpr unsigned ADC_POLL_LIMIT = 2000;
inline constexpr std::uint16_t ADC_NO_RESULT = 0x8000;  // the bit that says no conversion ended

// adc_pending while a started conversion has not been fetched (0 once it has).
inline constexpr std::uint16_t CONVERSION_PENDING = 0x00FF;

// The conversion hand-off between the main flow and the interrupt handler:
// single 16-bit accesses, written and read in a fixed order.
struct AdcHandOff {
    std::atomic<std::uint16_t> adc_pending{CONVERSION_PENDING};
    std::atomic<std::uint16_t> adc_result{0};
    std::atomic<std::uint16_t> adc_channel{0};
};

// The routines as the programs use them. CardOn<P> (card/card_routines.h)
// implements them for a PC type P: built for a back end's final class, its
// port accesses are inline; built for Pc, they are virtual calls.
class Card {
public:
    explicit Card(Pc& pc) : m_pc(pc) {}
    virtual ~Card() = default;
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    virtual void dac_write(std::int16_t channel, std::int16_t code) = 0;
    virtual void adc_read(std::int16_t channel, std::uint16_t& result) = 0;
    virtual void adc_start(std::int16_t channel) = 0;
    virtual void adc_fetch(std::int16_t channel, std::uint16_t& result) = 0;
    // Note the orders: dio_write takes DIO_HIGHER's byte first, dio_read delivers DIO_LOWER's first.
    virtual void dio_write(std::int16_t dio_higher, std::int16_t dio_lower) = 0;
    virtual void dio_read(std::uint16_t& dio_lower, std::uint16_t& dio_higher) = 0;
    virtual void card_irq_enable() = 0;
    virtual void card_irq_disable() = 0;

    // The hand-off state kept by the card interface: adc_start stores the
    // channel and marks the conversion pending (in every program; only the one
    // that keeps its hand-off here reads it back, through adc_peek).
    void adc_peek(std::uint16_t& result, std::uint16_t& pending) const;
    AdcHandOff& hand_off() { return m_hand_off; }

    // The BIOS cursor shape (int 10h function 01h).
    void set_cursor_shape(std::uint8_t start, std::uint8_t end);
    void cursor_hide();  // 31, 31
    void cursor_show();  // 7, 9

protected:
    Pc& m_pc;
    AdcHandOff m_hand_off;
};
