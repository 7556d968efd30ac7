#pragma once
// Test support for the panel: one program's console, card routines and channel
// table on a simulated PC with the card model (loopback, unpaced), scripted
// keys, every port access recorded, and the screen read back as text.
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>

#include "card/card.h"
#include "card/card_routines.h"
#include "channels/channel_table.h"
#include "console/console.h"
#include "panel/panel_context.h"
#include "platform/interrupt_services.h"
#include "platform/sim/sim_machine.h"
#include "programs/program_settings.h"
#include "testing/headless_frontend.h"
#include "testing/headless_run.h"
#include "testing/recording_port_trace.h"

inline std::unique_ptr<SimMachine> create_panel_machine(const MachineConfig& config, const ProgramSettings& program) {
    auto created = SimMachine::create(config, program.name);
    if (auto* error = std::get_if<std::string>(&created)) throw std::runtime_error(*error);
    return std::move(std::get<std::unique_ptr<SimMachine>>(created));
}

// Whether the fixture's recording trace takes the place of the machine's own port log.
enum class Recording { on, off };

struct PanelFixture {
    explicit PanelFixture(const ProgramSettings& program, MachineConfig config = headless_machine_config(),
                          Recording recording = Recording::on)
        : machine(create_panel_machine(config, program)),
          console(pc(), program.console),
          card(pc()),
          interrupts(pc()),
          channels(program.real_to_code, false),
          panel{console, card, channels, program.panel} {
        pc().attach_frontend(keys);
        if (recording == Recording::on) pc().set_port_trace(&trace);
        channels.fill_constants();
    }

    SimPc& pc() { return machine->pc(); }
    CardModel& card_model() { return *machine->card_model(); }

    // Row 1..25 as UTF-8 text, all 80 columns / without trailing blanks.
    std::string row(int row) const { return machine->pc().screen().row_text(row); }
    std::string trimmed_row(int row) const {
        std::string text = this->row(row);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    // The characters of one row from a column on, as UTF-8.
    std::string text_at(int column, int row, int length) const {
        std::string cp437;
        for (int i = 0; i < length; ++i) cp437 += static_cast<char>(machine->pc().screen().cell(column + i, row));
        return cp437_to_utf8(cp437);
    }

    std::unique_ptr<SimMachine> machine;
    HeadlessFrontend keys;
    RecordingPortTrace trace;
    Console console;
    CardOn<SimPc> card;
    InterruptServices interrupts;
    ChannelTable channels;
    PanelContext panel;
};
