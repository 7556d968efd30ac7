#pragma once
// Menu item 6: the monitor panel fed by the card's interrupt. The user names
// the IRQ line; card_isr is installed on its vector, and the inputs are
// converted one channel per interrupt while the bit rows and the panel
// commands stay alive. Quit gives the previous vector back.
#include <cstdint>

#include "panel/panel_context.h"

class Card;
class InterruptServices;
struct AdcHandOff;

inline constexpr std::int16_t DEFAULT_IRQ = 3;

// What card_isr works on: the card, the 8259 it ends the interrupt at, and
// the hand-off it shares with the main flow. The monitor hooks the vector
// through the same interrupt services.
struct CardIsrContext {
    Card* card = nullptr;
    InterruptServices* interrupts = nullptr;
    AdcHandOff* hand_off = nullptr;
};

// The interrupt handler (context: a CardIsrContext). Fetches the finished
// conversion of adc_channel, stores adc_result, then clears adc_pending, then
// sends the end-of-interrupt to the 8259.
void card_isr(void* context);

// The IRQ that an entry stands for: the entry itself from 2 to 7, DEFAULT_IRQ otherwise.
std::int16_t irq_for_entry(std::int16_t entry);

// isr: the context installed with card_isr; its hand_off must be the one the
// program's settings name (the monitor's own, or the card's).
void run_irq_monitor(const PanelContext& panel, CardIsrContext& isr);
