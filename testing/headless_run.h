#pragma once
// Test support: one program on a simulated PC, unpaced, with scripted keys,
// every port access recorded, and the screen read back as text.
#include <memory>
#include <optional>
#include <string>

#include "platform/sim/machine_config.h"
#include "platform/sim/sim_machine.h"
#include "programs/program_settings.h"
#include "testing/headless_frontend.h"
#include "testing/recording_port_trace.h"

MachineConfig headless_machine_config();  // simulated card, loopback wiring, unpaced

class HeadlessRun {
public:
    explicit HeadlessRun(const ProgramSettings& settings, MachineConfig config = headless_machine_config());

    HeadlessFrontend& keys() { return m_keys; }
    SimPc& pc() { return m_machine->pc(); }
    SimMachine& machine() { return *m_machine; }
    RecordingPortTrace& trace() { return m_trace; }

    // Runs the program until it ends (its exit status) or waits for a key
    // that the script does not have (nothing).
    std::optional<int> run();

    // Row 1..25 of the screen as UTF-8 text, all 80 columns.
    std::string row(int row) const;
    // Row text without trailing blanks.
    std::string trimmed_row(int row) const;

private:
    const ProgramSettings& m_settings;
    HeadlessFrontend m_keys;
    RecordingPortTrace m_trace;
    std::unique_ptr<SimMachine> m_machine;
};
