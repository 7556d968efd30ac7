/*
 * Builds the context both monitors run on and points card_isr at the card's or the panel's own
 * hand-off, as the settings name the owner.
 */
#include "panel/panel.h"

#include "panel/poll_monitor.h"

Panel::Panel(Console& console, Card& card, ChannelTable& channels, InterruptServices& interrupts,
             const PanelSettings& settings)
    : m_context{console, card, channels, settings},
      m_isr{&card, &interrupts,
            settings.irq_hand_off_owner == HandOffOwner::card_interface ? &card.hand_off() : &m_monitor_hand_off} {}

void Panel::run_poll_monitor() { ::run_poll_monitor(m_context); }

void Panel::run_irq_monitor() { ::run_irq_monitor(m_context, m_isr); }
