/*
 * Builds a simulated PC from its options and ties the card's interrupt output and the output files
 * to it. The constructor wires clock, card and 8259 line first, since opening the outputs takes
 * the card; a failed open drops the half-built machine and gives back the error text. finish()
 * detaches the trace before it closes the log, so no later access is sent to a closed log.
 */
#include "platform/sim/sim_machine.h"

#include <utility>

std::variant<std::unique_ptr<SimMachine>, std::string> SimMachine::create(const MachineConfig& config,
                                                                          std::string_view program_name) {
    std::unique_ptr<SimMachine> machine(new SimMachine(config));
    auto outputs = CardOutputs::open(config, program_name, machine->m_card.get(), "simulated time");
    if (auto* error = std::get_if<std::string>(&outputs)) return *error;
    machine->m_outputs = std::move(std::get<CardOutputs>(outputs));
    if (PortLog* log = machine->m_outputs.port_log()) machine->m_pc->set_port_trace(log);
    return machine;
}

SimMachine::SimMachine(const MachineConfig& config) : m_config(config), m_pc(std::make_unique<SimPc>(config.pace)) {
    if (config.card == CardPresence::absent) return;
    m_card = std::make_unique<CardModel>(m_pc->clock(), config.wiring, config.faults);
    m_pc->attach_card(*m_card);
    // The callback's context is this object's address, so the machine must stay where it is;
    // create() hands it out by pointer.
    m_card->connect_irq_output(&SimMachine::on_card_irq, this);
}

SimMachine::~SimMachine() { finish(); }

void SimMachine::finish() {
    if (m_outputs.port_log()) m_pc->set_port_trace(nullptr);
    m_outputs.close(m_pc->now_ns());
}

std::vector<std::string> SimMachine::output_failures() const { return m_outputs.failures(); }

void SimMachine::on_card_irq(void* context, bool level) {
    SimMachine& machine = *static_cast<SimMachine*>(context);
    machine.m_pc->pic().set_line(machine.m_config.irq_line, level);
}
