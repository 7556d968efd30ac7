/*
 * Turns level changes and control words into event counts. on_line and on_control both end in
 * take, which uses up the remembered edge and disables further events until a 1 is written.
 */
#include "cardsim/uio_interrupt.h"

std::optional<std::uint32_t> UioInterrupt::on_line(bool level) {
    const bool rising = level && !m_level;
    m_level = level;
    if (!rising) return std::nullopt;
    if (!m_enabled) {
        m_pending = true;
        return std::nullopt;
    }
    return take();
}

std::optional<std::uint32_t> UioInterrupt::on_control(std::uint32_t value) {
    if (value == 0) {
        m_enabled = false;
        return std::nullopt;
    }
    if (value != 1) return std::nullopt;
    m_enabled = true;
    if (!m_pending) return std::nullopt;
    return take();
}

std::optional<std::uint32_t> UioInterrupt::take() {
    m_pending = false;
    m_enabled = false;
    return ++m_count;
}
