/*
 * Each port access first moves the model's clock up to host time and only then touches the
 * register, so a read sees a conversion that has ended by now. The interrupt line comes back
 * through a callback that sets a flag, which take_event hands out.
 */
#include "platform/comedi/device_card.h"

namespace {
constexpr std::uint8_t EMPTY_BUS = 0xFF;

bool on_card(std::uint16_t port) { return port >= CardModel::BASE_PORT && port < CardModel::BASE_PORT + 8; }
}  // namespace

DeviceCard::DeviceCard(CardWorld& world) : m_card(m_clock, Wiring::open) {
    m_card.set_world(&world);
    m_card.connect_irq_output(&DeviceCard::on_irq_output, this);
}

// The model's clock moves with the host's, so a conversion ends when that much time has passed.
void DeviceCard::follow_host_time() { m_clock.follow(m_host_clock.now_ns()); }

std::uint8_t DeviceCard::in(std::uint16_t port) {
    if (!on_card(port)) return EMPTY_BUS;
    follow_host_time();
    return m_card.read(static_cast<std::uint16_t>(port - CardModel::BASE_PORT));
}

void DeviceCard::out(std::uint16_t port, std::uint8_t value) {
    if (!on_card(port)) return;
    follow_host_time();
    m_card.write(static_cast<std::uint16_t>(port - CardModel::BASE_PORT), value);
}

bool DeviceCard::take_event() {
    follow_host_time();
    // Read after the clock has moved, since that step can itself raise the line; rises between two
    // calls merge into one event.
    const bool event = m_irq_event;
    m_irq_event = false;
    return event;
}

void DeviceCard::on_irq_output(void* context, bool level) {
    if (level) static_cast<DeviceCard*>(context)->m_irq_event = true;
}
