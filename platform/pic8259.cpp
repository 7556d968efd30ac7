#include "platform/pic8259.h"

void Pic8259::set_request_callback(RequestCallback callback, void* context) {
    m_callback = callback;
    m_context = context;
}

std::uint8_t Pic8259::read(std::uint16_t offset) {
    if (offset == 1) return m_mask;
    return m_read_in_service ? m_in_service : m_request;
}

void Pic8259::write(std::uint16_t offset, std::uint8_t value) {
    if (offset == 1) {
        m_mask = value;
    } else if (value == NON_SPECIFIC_EOI) {
        // Ends the highest-priority interrupt in service.
        for (int line = 0; line < 8; ++line) {
            if (m_in_service & (1u << line)) {
                m_in_service = static_cast<std::uint8_t>(m_in_service & ~(1u << line));
                break;
            }
        }
    } else if ((value & 0xF8) == 0x60) {
        m_in_service = static_cast<std::uint8_t>(m_in_service & ~(1u << (value & 7)));
    } else if ((value & 0x18) == 0x08 && (value & 0x02)) {
        m_read_in_service = (value & 0x01) != 0;
    }
    notify_if_ready();
}

void Pic8259::set_line(int line, bool level) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << (line & 7));
    const bool was_high = (m_line_levels & bit) != 0;
    if (level) {
        m_line_levels |= bit;
        if (!was_high) {
            m_request |= bit;
            notify_if_ready();
        }
    } else {
        m_line_levels = static_cast<std::uint8_t>(m_line_levels & ~bit);
        // A request withdrawn before it is acknowledged goes away: the request
        // register follows its input (a masked request that was never taken
        // does not come in later, when the line is long quiet).
        m_request = static_cast<std::uint8_t>(m_request & ~bit);
    }
}

int Pic8259::ready_line() const {
    const unsigned candidates = m_request & ~m_mask & 0xFFu;
    for (int line = 0; line < 8; ++line) {
        const unsigned bit = 1u << line;
        if (m_in_service & bit) return -1;  // this one and all lower priorities wait for its EOI
        if (candidates & bit) return line;
    }
    return -1;
}

std::uint8_t Pic8259::acknowledge() {
    const int line = ready_line();
    if (line < 0) return VECTOR_BASE + 7;  // spurious: the 8259 answers with IR7's vector
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
    m_request = static_cast<std::uint8_t>(m_request & ~bit);
    m_in_service |= bit;
    return static_cast<std::uint8_t>(VECTOR_BASE + line);
}

void Pic8259::notify_if_ready() {
    if (m_callback && has_request()) m_callback(m_context);
}
