#pragma once
// The card's side of the supervisor that runs while the program waits: a
// thread that moves the card's clock to host time when the card has an event
// due (a conversion's end, which may raise the interrupt), takes the
// program's control words for the interrupt device, and flushes the port log
// every 100 ms.
#include <atomic>
#include <cstdint>
#include <thread>

#include "cardsim/card_bus.h"
#include "cardsim/host_clock.h"
#include "cardsim/interrupt_device.h"

class BusService {
public:
    // device may be nullptr (no interrupt device offered).
    BusService(CardBus& bus, const HostClock& clock, InterruptDevice* device);
    ~BusService();
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;

    void start();
    void stop();
    // After an access: wakes the thread if the card's next event is sooner than it planned.
    void after_access();

private:
    void run();
    void wake();

    CardBus& m_bus;
    const HostClock& m_clock;
    InterruptDevice* m_device;
    int m_wake_fd = -1;
    std::atomic<std::uint64_t> m_planned_ns{0};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};
