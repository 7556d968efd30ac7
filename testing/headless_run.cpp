/*
 * Builds a simulated machine, connects the scripted keys and the port trace to it, and runs a
 * program until it returns or the script is empty.
 */
#include "testing/headless_run.h"

#include <stdexcept>
#include <variant>

#include "card/card_routines.h"
#include "programs/program.h"

MachineConfig headless_machine_config() {
    MachineConfig config;
    config.pace = Pace::unpaced;
    return config;
}

HeadlessRun::HeadlessRun(const ProgramSettings& settings, MachineConfig config) : m_settings(settings) {
    auto created = SimMachine::create(config, settings.name);
    if (auto* error = std::get_if<std::string>(&created)) throw std::runtime_error(*error);
    m_machine = std::move(std::get<std::unique_ptr<SimMachine>>(created));
    // The machine is handed this object's own m_keys and m_trace. Both are declared before
    // m_machine, so they are destroyed after it.
    m_machine->pc().attach_frontend(m_keys);
    m_machine->pc().set_port_trace(&m_trace);
}

std::optional<int> HeadlessRun::run() {
    try {
        CardOn<SimPc> card(pc());
        return run_program(m_settings, pc(), card);
    } catch (const ScriptExhausted&) {
        // The exception has unwound the program, but the machine lives on, so screen and trace can
        // still be examined.
        return std::nullopt;
    }
}

std::string HeadlessRun::row(int row) const { return m_machine->pc().screen().row_text(row); }

std::string HeadlessRun::trimmed_row(int row) const {
    std::string text = this->row(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}
