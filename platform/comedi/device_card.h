#pragma once
// The card's eight registers on the host PC's bus, answered by the card
// model in host time, its outputs and inputs a real device (a CardWorld):
// the port protocol stays the card's, so the programs and their port log
// cannot tell it from the card. Other ports are an empty bus (reads 0xFF,
// writes vanish). The card's interrupt output is this PC's interrupt device:
// a rise of the line is one event.
#include <cstdint>

#include "platform/host/host_clock.h"
#include "platform/host/interrupt_device.h"
#include "platform/host/port_io.h"
#include "platform/sim/card_model.h"
#include "platform/sim/card_world.h"
#include "platform/sim/sim_clock.h"

class DeviceCard final : public PortIo, public InterruptDevice {
public:
    explicit DeviceCard(CardWorld& world);
    DeviceCard(const DeviceCard&) = delete;
    DeviceCard& operator=(const DeviceCard&) = delete;

    std::uint8_t in(std::uint16_t port) override;
    void out(std::uint16_t port, std::uint8_t value) override;
    bool take_event() override;
    void enable() override {}  // the model raises its line again at the next conversion's end

    const CardModel& card() const { return m_card; }

private:
    void follow_host_time();
    static void on_irq_output(void* context, bool level);

    HostClock m_host_clock;
    SimClock m_clock;
    CardModel m_card;
    bool m_irq_event = false;
};
