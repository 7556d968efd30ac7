/*
 * Turns port accesses into calls on the card model, with a mutex held for the whole of each public
 * call. A read or write first moves the simulated clock to the caller's time, so whatever fell due
 * earlier has happened before the card sees the access. The access is then logged at the simulated
 * clock's time. Changes of the interrupt output travel the other way, from the model through a
 * static callback to the listener.
 */
#include "cardsim/card_bus.h"

#include <algorithm>

namespace {
constexpr std::uint8_t EMPTY_BUS = 0xFF;
constexpr std::string_view HOST_TIME = "host time since the program started";

bool on_card(std::uint16_t port) { return port >= CardModel::BASE_PORT && port < CardModel::BASE_PORT + 8; }
}  // namespace

std::variant<std::unique_ptr<CardBus>, std::string> CardBus::create(const MachineConfig& config,
                                                                    std::string_view program_name) {
    // The constructor is private, so make_unique could not call it.
    std::unique_ptr<CardBus> bus(new CardBus(config));
    auto outputs = CardOutputs::open(config, program_name, bus->m_card.get(), HOST_TIME);
    if (auto* error = std::get_if<std::string>(&outputs)) return *error;
    bus->m_outputs = std::move(std::get<CardOutputs>(outputs));
    return bus;
}

CardBus::CardBus(const MachineConfig& config) {
    if (config.card == CardPresence::absent) return;
    m_card = std::make_unique<CardModel>(m_clock, config.wiring, config.faults);
    m_card->connect_irq_output(&CardBus::on_irq_output, this);
}

// Also closes the outputs of a bus that is dropped without an explicit finish.
CardBus::~CardBus() { finish(m_clock.now_ns()); }

void CardBus::advance_locked(std::uint64_t now_ns) { m_clock.follow(now_ns); }

std::uint8_t CardBus::read(std::uint16_t port, std::uint64_t now_ns) {
    const std::lock_guard lock(m_mutex);
    advance_locked(now_ns);
    // The model takes offsets 0 to 7 from the base port: 0x306 becomes 6.
    const std::uint8_t value = m_card && on_card(port) ? m_card->read(static_cast<std::uint16_t>(port - CardModel::BASE_PORT)) : EMPTY_BUS;
    if (PortLog* log = m_outputs.port_log()) log->on_in(m_clock.now_ns(), port, value);
    return value;
}

void CardBus::write(std::uint16_t port, std::uint8_t value, std::uint64_t now_ns) {
    const std::lock_guard lock(m_mutex);
    advance_locked(now_ns);
    if (PortLog* log = m_outputs.port_log()) log->on_out(m_clock.now_ns(), port, value);
    if (m_card && on_card(port)) m_card->write(static_cast<std::uint16_t>(port - CardModel::BASE_PORT), value);
}

void CardBus::advance_to(std::uint64_t now_ns) {
    const std::lock_guard lock(m_mutex);
    advance_locked(now_ns);
}

std::uint64_t CardBus::next_event_ns() {
    const std::lock_guard lock(m_mutex);
    return m_clock.next_event_ns();
}

void CardBus::set_irq_listener(IrqListener listener) {
    const std::lock_guard lock(m_mutex);
    m_irq_listener = std::move(listener);
}

void CardBus::flush() {
    const std::lock_guard lock(m_mutex);
    if (PortLog* log = m_outputs.port_log()) log->flush();
}

std::vector<std::string> CardBus::finish(std::uint64_t now_ns) {
    const std::lock_guard lock(m_mutex);
    // The clock may already be ahead of the caller's time, and the outputs must not end before it.
    m_outputs.close(std::max(now_ns, m_clock.now_ns()));
    return m_outputs.failures();
}

// Reached with m_mutex held by the access or clock move that caused the change. The mutex is not
// recursive, so a listener that calls back into the bus would deadlock.
void CardBus::on_irq_output(void* context, bool level) {
    CardBus& bus = *static_cast<CardBus*>(context);
    if (bus.m_irq_listener) bus.m_irq_listener(level);
}
