/*
 * Keeps the simulated bus in step with the host clock from a thread of its own. The thread sleeps
 * until the bus's next event or the next flush, whichever is sooner, and wakes early for the
 * device's controls or the eventfd. after_access() writes that eventfd when an access has brought
 * an event nearer than the planned wake-up.
 */
#include "cardsim/bus_service.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

namespace {
constexpr std::uint64_t FLUSH_PERIOD_NS = 100'000'000;
}  // namespace

BusService::BusService(CardBus& bus, const HostClock& clock, InterruptDevice* device)
    : m_bus(bus), m_clock(clock), m_device(device), m_wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

BusService::~BusService() {
    stop();
    if (m_wake_fd >= 0) ::close(m_wake_fd);
}

void BusService::start() { m_thread = std::thread([this] { run(); }); }

void BusService::stop() {
    // Makes a second stop(), or one without start(), do nothing.
    if (!m_thread.joinable()) return;
    // Set before the wake-up, so the woken thread sees it and leaves its loop.
    m_stopping = true;
    wake();
    m_thread.join();
}

void BusService::after_access() {
    if (m_bus.next_event_ns() < m_planned_ns.load(std::memory_order_relaxed)) wake();
}

void BusService::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake_fd, &one, sizeof one);
}

void BusService::run() {
    std::uint64_t next_flush_ns = m_clock.now_ns() + FLUSH_PERIOD_NS;
    while (!m_stopping) {
        const std::uint64_t planned = std::min(m_bus.next_event_ns(), next_flush_ns);
        m_planned_ns = planned;
        const std::uint64_t now = m_clock.now_ns();
        const std::uint64_t wait_ns = planned > now ? planned - now : 0;
        const timespec timeout{static_cast<time_t>(wait_ns / 1'000'000'000), static_cast<long>(wait_ns % 1'000'000'000)};
        // ppoll ignores a negative descriptor, so -1 serves when there is no device.
        pollfd fds[2] = {{m_wake_fd, POLLIN, 0}, {m_device ? m_device->master_fd() : -1, POLLIN, 0}};
        ::ppoll(fds, 2, &timeout, nullptr);
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            // Reading resets the eventfd's counter; otherwise ppoll would return at once from then
            // on.
            [[maybe_unused]] const ssize_t got = ::read(m_wake_fd, &count, sizeof count);
        }
        if (m_device && (fds[1].revents & POLLIN)) m_device->take_controls();
        m_bus.advance_to(m_clock.now_ns());
        if (m_clock.now_ns() >= next_flush_ns) {
            m_bus.flush();
            next_flush_ns = m_clock.now_ns() + FLUSH_PERIOD_NS;
        }
    }
}
