#include "cardsim/card_bus.h"

#include <algorithm>

namespace {
constexpr std::uint8_t EMPTY_BUS = 0xFF;
constexpr std::string_view HOST_TIME = "host time since the program started";

bool on_card(std::uint16_t port) { return port >= CardModel::BASE_PORT && port < CardModel::BASE_PORT + 8; }
}  // namespace

std::variant<std::unique_ptr<CardBus>, std::string> CardBus::create(const MachineConfig& config,
                                                                    std::string_view program_name) {
    std::unique_ptr<CardBus> bus(new CardBus(config));
    if (!config.port_log_path.empty()) {
        auto log = PortLog::open(config.port_log_path, program_name, config.port_log_limit, HOST_TIME);
        if (auto* error = std::get_if<std::string>(&log)) return "--port-log: " + *error;
        bus->m_port_log = std::move(std::get<std::unique_ptr<PortLog>>(log));
    }
    if (!config.vcd_path.empty()) {
        const double length_ns = std::min(config.vcd_seconds * 1e9, 1.8e19);
        auto vcd = VcdTrace::open(config.vcd_path, program_name, bus->m_card.get(), static_cast<std::uint64_t>(length_ns));
        if (auto* error = std::get_if<std::string>(&vcd)) return "--vcd: " + *error;
        bus->m_vcd = std::move(std::get<std::unique_ptr<VcdTrace>>(vcd));
        if (bus->m_card) bus->m_card->set_observer(bus->m_vcd.get());
    }
    return bus;
}

CardBus::CardBus(const MachineConfig& config) {
    if (config.card == CardPresence::absent) return;
    m_card = std::make_unique<CardModel>(m_clock, config.wiring, config.faults);
    m_card->connect_irq_output(&CardBus::on_irq_output, this);
}

CardBus::~CardBus() { finish(m_clock.now_ns()); }

void CardBus::advance_locked(std::uint64_t now_ns) {
    const std::uint64_t then = m_clock.now_ns();
    if (now_ns > then) m_clock.advance(now_ns - then);
    m_clock.run_due_events();
}

std::uint8_t CardBus::read(std::uint16_t port, std::uint64_t now_ns) {
    const std::lock_guard lock(m_mutex);
    advance_locked(now_ns);
    const std::uint8_t value = m_card && on_card(port) ? m_card->read(static_cast<std::uint16_t>(port - CardModel::BASE_PORT)) : EMPTY_BUS;
    if (m_port_log) m_port_log->on_in(m_clock.now_ns(), port, value);
    return value;
}

void CardBus::write(std::uint16_t port, std::uint8_t value, std::uint64_t now_ns) {
    const std::lock_guard lock(m_mutex);
    advance_locked(now_ns);
    if (m_port_log) m_port_log->on_out(m_clock.now_ns(), port, value);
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
    if (m_port_log) m_port_log->flush();
}

std::vector<std::string> CardBus::finish(std::uint64_t now_ns) {
    const std::lock_guard lock(m_mutex);
    std::vector<std::string> failures;
    const std::uint64_t end_ns = std::max(now_ns, m_clock.now_ns());
    if (m_vcd) {
        if (m_card) m_card->set_observer(nullptr);
        m_vcd->close(end_ns);
        if (!m_vcd->failure().empty()) failures.push_back("--vcd: " + m_vcd->failure());
        m_vcd.reset();
    }
    if (m_port_log) {
        m_port_log->close();
        if (!m_port_log->failure().empty()) failures.push_back("--port-log: " + m_port_log->failure());
        m_port_log.reset();
    }
    return failures;
}

void CardBus::on_irq_output(void* context, bool level) {
    CardBus& bus = *static_cast<CardBus*>(context);
    if (bus.m_irq_listener) bus.m_irq_listener(level);
}
