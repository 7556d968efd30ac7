/*
 * Routes ports through a table of one-byte indexes into the handlers.
 */
#include "platform/sim/port_bus.h"

#include <stdexcept>

PortBus::PortBus() {
    m_handlers[0] = PortHandler{[](void*, std::uint16_t) -> std::uint8_t { return 0xFF; },
                                [](void*, std::uint16_t, std::uint8_t) {}, nullptr, 0};
}

void PortBus::claim(std::uint16_t first, std::uint16_t last, PortHandler handler) {
    if (m_handler_count == MAX_HANDLERS) throw std::length_error("PortBus: too many port handlers");
    m_handlers[static_cast<std::size_t>(++m_handler_count)] = handler;
    // The counter is wider than a port number: with last at 0xFFFF a 16-bit one would wrap and
    // never end.
    for (unsigned port = first; port <= last; ++port) m_index[port] = static_cast<std::uint8_t>(m_handler_count);
}
