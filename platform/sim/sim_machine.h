#pragma once
// A simulated PC built from the options: the PC with its 8259, the AD/DA/IO
// card on ports 0x300-0x307 (unless absent) with its interrupt output on the
// jumpered line, and the port log. The front end is attached later with
// pc().attach_frontend().
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/sim/card_model.h"
#include "platform/sim/card_outputs.h"
#include "platform/sim/machine_config.h"
#include "platform/sim/sim_pc.h"

class SimMachine {
public:
    // The error is one line naming the option and what failed.
    static std::variant<std::unique_ptr<SimMachine>, std::string> create(const MachineConfig& config,
                                                                         std::string_view program_name);
    ~SimMachine();
    SimMachine(const SimMachine&) = delete;
    SimMachine& operator=(const SimMachine&) = delete;

    SimPc& pc() { return *m_pc; }
    CardModel* card_model() { return m_card.get(); }  // nullptr when the card is absent
    const MachineConfig& config() const { return m_config; }
    // Flushes and closes the logs (also done by the destructor).
    void finish();
    // After finish(): one line for each output that could not be written to its end,
    // naming the option, the file and what failed; empty if none.
    std::vector<std::string> output_failures() const;

private:
    explicit SimMachine(const MachineConfig& config);
    static void on_card_irq(void* context, bool level);

    MachineConfig m_config;
    std::unique_ptr<SimPc> m_pc;
    std::unique_ptr<CardModel> m_card;
    CardOutputs m_outputs;
};
