#include "card/card.h"

#include "card/card_routines.h"
#include "platform/pc.h"

void Card::adc_peek(std::uint16_t& result, std::uint16_t& pending) const {
    // The flag first: a result read after seeing it clear is the one it announced.
    pending = m_hand_off.adc_pending.load();
    result = m_hand_off.adc_result.load();
}

void Card::set_cursor_shape(std::uint8_t start, std::uint8_t end) { m_pc.bios_set_cursor_type(start, end); }

void Card::cursor_hide() { set_cursor_shape(31, 31); }

void Card::cursor_show() { set_cursor_shape(7, 9); }

// The routines on any PC through its virtual calls.
template class CardOn<Pc>;
