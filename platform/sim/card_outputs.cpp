/*
 * Opens the outputs a configuration asks for and winds them down at the end of the run. open()
 * puts the log and the trace in a CardOutputs and makes the trace the card's observer. close()
 * ends both and copies out each failure text before destroying its owner; failures() reads those
 * copies.
 */
#include "platform/sim/card_outputs.h"

#include <algorithm>
#include <utility>

#include "platform/sim/output_file.h"

std::variant<CardOutputs, std::string> CardOutputs::open(const MachineConfig& config, std::string_view program_name,
                                                         CardModel* card, std::string_view time_base) {
    if (auto error = check_output_files({{"--port-log", config.port_log_path}, {"--vcd", config.vcd_path}})) return *error;
    CardOutputs outputs;
    outputs.m_card = card;
    if (!config.port_log_path.empty()) {
        auto log = PortLog::open(config.port_log_path, program_name, config.port_log_limit, time_base);
        if (auto* error = std::get_if<std::string>(&log)) return "--port-log: " + *error;
        outputs.m_port_log = std::move(std::get<std::unique_ptr<PortLog>>(log));
    }
    if (!config.vcd_path.empty()) {
        // Capped below 2^64 (about 1.845e19) so that the cast stays defined for a huge length; the
        // default 2.0 s gives 2000000000 ns.
        const double length_ns = std::min(config.vcd_seconds * 1e9, 1.8e19);
        auto vcd = VcdTrace::open(config.vcd_path, program_name, card, static_cast<std::uint64_t>(length_ns));
        if (auto* error = std::get_if<std::string>(&vcd)) return "--vcd: " + *error;
        outputs.m_vcd = std::move(std::get<std::unique_ptr<VcdTrace>>(vcd));
        if (card) card->set_observer(outputs.m_vcd.get());
    }
    return outputs;
}

void CardOutputs::close(std::uint64_t end_ns) {
    if (m_vcd) {
        // The card was given a bare pointer to the trace, so it must be detached before reset()
        // destroys the trace.
        if (m_card) m_card->set_observer(nullptr);
        m_vcd->close(end_ns);
        m_vcd_failure = m_vcd->failure();
        m_vcd.reset();
    }
    if (m_port_log) {
        m_port_log->close();
        m_port_log_failure = m_port_log->failure();
        m_port_log.reset();
    }
}

std::vector<std::string> CardOutputs::failures() const {
    std::vector<std::string> lines;
    if (!m_port_log_failure.empty()) lines.push_back("--port-log: " + m_port_log_failure);
    if (!m_vcd_failure.empty()) lines.push_back("--vcd: " + m_vcd_failure);
    return lines;
}
