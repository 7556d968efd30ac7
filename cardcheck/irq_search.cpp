#include "cardcheck/irq_search.h"

#include <cstdint>

#include "card/card.h"
#include "platform/interrupt_services.h"
#include "platform/pc.h"
#include "platform/termination.h"

namespace {
// Delay-loop passes to wait for the interrupt, in slices (a conversion ends within 100 us).
constexpr unsigned WAIT_SLICE_PASSES = 50;
constexpr int WAIT_SLICES = 20;
// The wait is at most 20 x 50 = 1000 passes a line.
constexpr std::uint8_t SEARCHED_LINES = 0xFC;  // lines 2 to 7 in the 8259's mask

struct Arrival {
    Card* card = nullptr;
    InterruptServices* interrupts = nullptr;
    bool arrived = false;
};

void on_card_interrupt(void* context) {
    Arrival& arrival = *static_cast<Arrival*>(context);
    std::uint16_t result = 0;
    arrival.card->adc_fetch(1, result);
    arrival.arrived = true;
    // Without this the 8259 would keep the line in service and hold back lines of lower priority,
    // so later turns could miss theirs.
    arrival.interrupts->send_end_of_interrupt();
}

// One line's turn: hooked and alone unmasked from construction; the card's
// interrupt off, the vector and the mask back at destruction.
class LineUnderTest {
public:
    LineUnderTest(Card& card, InterruptServices& interrupts, int line, std::uint8_t saved_mask, Arrival& arrival)
        : m_card(card), m_interrupts(interrupts), m_vector(static_cast<std::uint8_t>(IRQ_VECTOR_BASE + line)),
          m_saved_vector(interrupts.dos_get_vector(m_vector)), m_saved_mask(saved_mask) {
        // The vector is set before the line is opened, so an interrupt cannot reach the old
        // handler.
        m_interrupts.dos_set_vector(m_vector, InterruptVector{&on_card_interrupt, &arrival});
        m_interrupts.write_pic_mask(static_cast<std::uint8_t>((saved_mask | SEARCHED_LINES) & ~(1u << line)));
    }
    LineUnderTest(const LineUnderTest&) = delete;
    LineUnderTest& operator=(const LineUnderTest&) = delete;
    ~LineUnderTest() {
        const TerminationHold hold;
        // The card is silenced before the mask and the old vector return, so it raises nothing
        // into the caller's handler.
        m_card.card_irq_disable();
        m_interrupts.write_pic_mask(m_saved_mask);
        m_interrupts.dos_set_vector(m_vector, m_saved_vector);
    }

private:
    Card& m_card;
    InterruptServices& m_interrupts;
    std::uint8_t m_vector;
    InterruptVector m_saved_vector;
    std::uint8_t m_saved_mask;
};

bool interrupt_arrives(Pc& pc, Card& card, InterruptServices& interrupts, int line, std::uint8_t saved_mask) {
    Arrival arrival{&card, &interrupts};
    // Declared after arrival, and so destroyed before it: the vector points at arrival until this
    // destructor has put the old one back.
    const LineUnderTest turn(card, interrupts, line, saved_mask, arrival);
    card.card_irq_enable();
    card.adc_start(1);
    for (int slice = 0; slice < WAIT_SLICES && !arrival.arrived; ++slice) pc.delay_loop(WAIT_SLICE_PASSES);
    if (!arrival.arrived) {
        std::uint16_t result = 0;
        card.adc_fetch(1, result);  // the conversion's end, so ADC_CTRL rests
    }
    return arrival.arrived;
}

// The processor's interrupt flag set for the search, and the caller's flags back afterwards.
class InterruptsOn {
public:
    explicit InterruptsOn(Pc& pc) : m_pc(pc), m_flags(pc.flags()) { pc.set_flags(m_flags | Pc::INTERRUPT_FLAG); }
    InterruptsOn(const InterruptsOn&) = delete;
    InterruptsOn& operator=(const InterruptsOn&) = delete;
    ~InterruptsOn() { m_pc.set_flags(m_flags); }

private:
    Pc& m_pc;
    std::uint16_t m_flags;
};
}  // namespace

IrqSearchResult search_irq_line(Pc& pc, Card& card, InterruptServices& interrupts) {
    IrqSearchResult result;
    result.checked = interrupts.card_interrupt_connected();
    if (!result.checked) return result;
    const std::uint8_t saved_mask = interrupts.read_pic_mask();
    const InterruptsOn interrupts_on(pc);
    for (int line = FIRST_IRQ_LINE; line <= LAST_IRQ_LINE; ++line) {
        if (interrupt_arrives(pc, card, interrupts, line, saved_mask)) result.lines.push_back(line);
        // By now the line's vector and mask are restored, so stopping here leaves only the flags
        // to InterruptsOn.
        check_termination();
    }
    return result;
}
