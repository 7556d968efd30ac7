#include "panel/irq_monitor.h"

#include <string_view>

#include "card/card.h"
#include "console/console.h"
#include "panel/panel_commands.h"
#include "panel/panel_screen.h"
#include "panel/poll_monitor.h"
#include "platform/interrupt_services.h"
#include "platform/interrupt_vector.h"
#include "platform/termination.h"

namespace {

constexpr std::string_view IRQ_PROMPT_HEAD = " Welcher Hardware-IRQ wird verwandt ( Default = ";
constexpr int PROMPT_COLUMN = 10;
constexpr int PROMPT_ROW = 10;
constexpr std::string_view NO_DRIVER_TEXT = "Kein Interrupt-Treiber gefunden. Laden mit:";
constexpr std::string_view LOAD_DRIVER_TEXT = "modprobe iotest_uio base=0x300 irq=3";
constexpr std::string_view NO_DRIVER_KEY_TEXT = "Weiter mit beliebiger Taste !";

// From installing card_isr until the end: gives the card's interrupt output
// and the vector back however the monitor is left (quit, or a termination
// unwinding through it).
class IrqHook {
public:
    IrqHook(Card& card, std::uint8_t vector, CardIsrContext& isr)
        : m_card(card), m_interrupts(*isr.interrupts), m_vector(vector),
          m_saved_vector(m_interrupts.dos_get_vector(vector)) {
        m_interrupts.dos_set_vector(vector, InterruptVector{&card_isr, &isr});
    }
    IrqHook(const IrqHook&) = delete;
    IrqHook& operator=(const IrqHook&) = delete;

    // Nothing may leave a destructor: the hold keeps a signal noticed at one of
    // its port accesses from throwing, whatever unwinds through it.
    ~IrqHook() {
        const TerminationHold hold;
        if (m_hooked) unhook();
    }

    // Card interrupt off, then the previous handler back on the vector.
    void unhook() {
        m_card.card_irq_disable();
        m_interrupts.dos_set_vector(m_vector, m_saved_vector);
        m_hooked = false;
    }

private:
    Card& m_card;
    InterruptServices& m_interrupts;
    std::uint8_t m_vector;
    InterruptVector m_saved_vector;
    bool m_hooked = true;
};

std::int16_t ask_irq_number(const PanelContext& panel) {
    Console& console = panel.console;
    console.clear_screen();
    console.goto_xy(PROMPT_COLUMN, PROMPT_ROW);
    console.write_text(IRQ_PROMPT_HEAD);
    console.write_int(DEFAULT_IRQ, 1);
    console.write_text(panel.settings.irq_prompt_tail);
    return console.read_int("");
}

void enable_irq_line(InterruptServices& interrupts, std::int16_t irq_number) {
    const std::uint8_t mask = interrupts.read_pic_mask();
    interrupts.write_pic_mask(static_cast<std::uint8_t>(mask & ~(1u << irq_number)));
}

// Marks the conversion pending (where the monitor keeps the hand-off) and starts it.
void start_conversion(const PanelContext& panel, AdcHandOff& hand_off, std::int16_t channel) {
    if (panel.settings.irq_hand_off_owner == HandOffOwner::monitor) {
        hand_off.adc_channel.store(static_cast<std::uint16_t>(channel));
        hand_off.adc_pending.store(CONVERSION_PENDING);
    }
    panel.card.adc_start(channel);
}

// The pending flag first, then the result: the result counts only once the flag is seen clear.
bool conversion_pending(const PanelContext& panel, const AdcHandOff& hand_off, std::uint16_t& result) {
    std::uint16_t pending = 0;
    if (panel.settings.irq_hand_off_owner == HandOffOwner::card_interface) {
        panel.card.adc_peek(result, pending);
    } else {
        pending = hand_off.adc_pending.load();
        result = hand_off.adc_result.load();
    }
    return pending != 0;
}

// No interrupt can arrive: says so and how to load the driver, then back to the menu on a key.
void show_no_interrupt_driver(Console& console) {
    console.clear_screen();
    console.goto_xy(PROMPT_COLUMN, PROMPT_ROW);
    console.write_text(NO_DRIVER_TEXT);
    console.goto_xy(PROMPT_COLUMN + 4, PROMPT_ROW + 2);
    console.write_text(LOAD_DRIVER_TEXT);
    console.goto_xy(PROMPT_COLUMN, PROMPT_ROW + 5);
    console.write_text(NO_DRIVER_KEY_TEXT);
    console.read_whole_key();
}

}  // namespace

void card_isr(void* context) {
    CardIsrContext& isr = *static_cast<CardIsrContext*>(context);
    AdcHandOff& hand_off = *isr.hand_off;
    std::uint16_t result = 0;
    isr.card->adc_fetch(static_cast<std::int16_t>(hand_off.adc_channel.load()), result);
    hand_off.adc_result.store(result);
    hand_off.adc_pending.store(0);
    isr.interrupts->send_end_of_interrupt();
}

std::int16_t irq_for_entry(std::int16_t entry) {
    return entry < 2 || entry > 7 ? DEFAULT_IRQ : entry;
}

void run_irq_monitor(const PanelContext& panel, CardIsrContext& isr) {
    if (!isr.interrupts->card_interrupt_connected()) return show_no_interrupt_driver(panel.console);
    const std::int16_t irq_number = irq_for_entry(ask_irq_number(panel));
    const auto irq_vector = static_cast<std::uint8_t>(irq_number + IRQ_VECTOR_BASE);
    AdcHandOff& hand_off = *isr.hand_off;

    IrqHook hook(panel.card, irq_vector, isr);
    panel.card.card_irq_enable();
    enable_irq_line(*isr.interrupts, irq_number);

    draw_panel_screen(panel);
    set_panel_start_codes(panel);
    std::int16_t out_higher = 0;
    std::int16_t out_lower = 0;
    bool panel_quit = false;
    std::int16_t channel = 1;
    do {
        if (channel == 9) channel = 1;
        start_conversion(panel, hand_off, channel);
        std::uint16_t result = 0;
        bool pending = true;
        do {
            draw_bit_rows(panel, out_higher, out_lower);
            if (panel.console.key_pressed()) handle_panel_key(panel, panel_quit, out_higher, out_lower);
            pending = conversion_pending(panel, hand_off, result);
        } while (pending && !panel_quit);
        write_input_field(panel, channel, result);
        ++channel;
    } while (!panel_quit);

    hook.unhook();
}
