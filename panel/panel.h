#pragma once
// The monitor panel of one program: menu items 5 and 6 over the program's
// console, card, channel table and (item 6) the PC's interrupt services. It keeps the conversion hand-off of item 6
// for the whole run where the program has the monitor keep it.
#include "card/card.h"
#include "panel/irq_monitor.h"
#include "panel/panel_context.h"

class Panel {
public:
    Panel(Console& console, Card& card, ChannelTable& channels, InterruptServices& interrupts,
          const PanelSettings& settings);
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    void run_poll_monitor();  // menu item 5
    void run_irq_monitor();   // menu item 6

    // The hand-off that item 6 shares with card_isr: the monitor's own or the card's.
    AdcHandOff& irq_hand_off() { return *m_isr.hand_off; }

private:
    PanelContext m_context;
    AdcHandOff m_monitor_hand_off;
    CardIsrContext m_isr;
};
