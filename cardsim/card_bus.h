#pragma once
// The port bus a supervised program sees: the simulated card at 0x300-0x307
// (or no card), every other port an empty bus (reads 0xFF, writes vanish),
// each byte access in the port log, the card in the waveform trace. The card's
// clock follows the caller's time (host time since the program started), so a
// conversion ends when that much host time has passed. Every call locks: the
// supervisor and the interrupt device's thread share one bus.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/sim/card_model.h"
#include "platform/sim/card_outputs.h"
#include "platform/sim/machine_config.h"
#include "platform/sim/sim_clock.h"

class CardBus {
public:
    // Sees each change of the card's interrupt output, with the bus locked.
    using IrqListener = std::function<void(bool level)>;

    // The error is one line naming the option and what failed.
    static std::variant<std::unique_ptr<CardBus>, std::string> create(const MachineConfig& config,
                                                                      std::string_view program_name);
    ~CardBus();
    CardBus(const CardBus&) = delete;
    CardBus& operator=(const CardBus&) = delete;

    std::uint8_t read(std::uint16_t port, std::uint64_t now_ns);
    void write(std::uint16_t port, std::uint8_t value, std::uint64_t now_ns);
    // Moves the card's clock to now_ns (never back) and runs what is due.
    void advance_to(std::uint64_t now_ns);
    // When the card next needs the clock moved (a conversion's end), or SimClock::NEVER.
    std::uint64_t next_event_ns();
    void set_irq_listener(IrqListener listener);
    // Flushes the port log (the supervisor does so regularly).
    void flush();
    // Closes the port log and trace at now_ns; one line per output that failed.
    std::vector<std::string> finish(std::uint64_t now_ns);

private:
    explicit CardBus(const MachineConfig& config);
    void advance_locked(std::uint64_t now_ns);
    static void on_irq_output(void* context, bool level);

    std::mutex m_mutex;
    SimClock m_clock;
    std::unique_ptr<CardModel> m_card;
    CardOutputs m_outputs;
    IrqListener m_irq_listener;
};
