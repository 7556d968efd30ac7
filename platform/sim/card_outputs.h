#pragma once
// What a run of the simulated card writes out: the port log and the waveform
// trace, each optional. Every output file is checked before any is opened (a
// bad one leaves the others as they were); at the end each is closed, and
// what could not be written to its end is kept for the report at exit.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/sim/card_model.h"
#include "platform/sim/machine_config.h"
#include "platform/sim/port_log.h"
#include "platform/sim/vcd_trace.h"

class CardOutputs {
public:
    // card: the card the trace follows (nullptr: no card on the bus). time_base: what the
    // log's t counts. The error is one line naming the option and what failed.
    static std::variant<CardOutputs, std::string> open(const MachineConfig& config, std::string_view program_name,
                                                       CardModel* card, std::string_view time_base);
    CardOutputs() = default;

    // The port log, or nullptr without --port-log (or once closed).
    PortLog* port_log() { return m_port_log.get(); }
    // Ends the trace at end_ns and closes the log; later calls do nothing.
    void close(std::uint64_t end_ns);
    // After close(): one line for each output that could not be written to its end, naming
    // the option, the file and what failed; empty if none.
    std::vector<std::string> failures() const;

private:
    CardModel* m_card = nullptr;
    std::unique_ptr<PortLog> m_port_log;
    std::unique_ptr<VcdTrace> m_vcd;
    std::string m_port_log_failure;
    std::string m_vcd_failure;
};
