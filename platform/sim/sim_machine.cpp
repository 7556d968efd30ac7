#include "platform/sim/sim_machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Checks that every output file can be written before any is opened for real
// (which truncates it): a bad one then leaves the others, and what they held,
// as they were. Files the check itself created are removed again on failure.
std::optional<std::string> check_output_files(const std::vector<std::pair<const char*, std::string>>& files) {
    std::vector<std::string> created;
    for (const auto& [option, path] : files) {
        if (path.empty()) continue;
        struct stat status {};
        // A named pipe may have no reader yet; opening it is the real open's business.
        if (::stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode)) continue;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            created.push_back(path);
        } else if (errno == EEXIST) {
            fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        }
        if (fd < 0) {
            const std::string error = std::string(option) + ": cannot create '" + path + "': " + std::strerror(errno);
            for (const std::string& made : created) ::unlink(made.c_str());
            return error;
        }
        ::close(fd);
    }
    return std::nullopt;
}

}  // namespace

std::variant<std::unique_ptr<SimMachine>, std::string> SimMachine::create(const MachineConfig& config,
                                                                          std::string_view program_name) {
    if (auto error = check_output_files({{"--port-log", config.port_log_path}, {"--vcd", config.vcd_path}})) {
        return *error;
    }
    std::unique_ptr<SimMachine> machine(new SimMachine(config));
    if (!config.port_log_path.empty()) {
        auto log = PortLog::open(config.port_log_path, program_name, config.port_log_limit);
        if (auto* error = std::get_if<std::string>(&log)) return "--port-log: " + *error;
        machine->m_port_log = std::move(std::get<std::unique_ptr<PortLog>>(log));
        machine->m_pc->set_port_trace(machine->m_port_log.get());
    }
    if (!config.vcd_path.empty()) {
        const double length_ns = std::min(config.vcd_seconds * 1e9, 1.8e19);
        auto vcd = VcdTrace::open(config.vcd_path, program_name, machine->m_card.get(), static_cast<std::uint64_t>(length_ns));
        if (auto* error = std::get_if<std::string>(&vcd)) return "--vcd: " + *error;
        machine->m_vcd = std::move(std::get<std::unique_ptr<VcdTrace>>(vcd));
        if (machine->m_card) machine->m_card->set_observer(machine->m_vcd.get());
    }
    return machine;
}

SimMachine::SimMachine(const MachineConfig& config) : m_config(config), m_pc(std::make_unique<SimPc>(config.pace)) {
    if (config.card == CardPresence::absent) return;
    m_card = std::make_unique<CardModel>(m_pc->clock(), config.wiring, config.faults);
    m_pc->attach_card(*m_card);
    m_card->connect_irq_output(&SimMachine::on_card_irq, this);
}

SimMachine::~SimMachine() { finish(); }

void SimMachine::finish() {
    if (m_vcd) {
        if (m_card) m_card->set_observer(nullptr);
        m_vcd->close(m_pc->now_ns());
        m_vcd_failure = m_vcd->failure();
        m_vcd.reset();
    }
    if (m_port_log) {
        m_pc->set_port_trace(nullptr);
        m_port_log->close();
        m_port_log_failure = m_port_log->failure();
        m_port_log.reset();
    }
}

std::vector<std::string> SimMachine::output_failures() const {
    std::vector<std::string> lines;
    if (!m_port_log_failure.empty()) lines.push_back("--port-log: " + m_port_log_failure);
    if (!m_vcd_failure.empty()) lines.push_back("--vcd: " + m_vcd_failure);
    return lines;
}

void SimMachine::on_card_irq(void* context, bool level) {
    SimMachine& machine = *static_cast<SimMachine*>(context);
    machine.m_pc->pic().set_line(machine.m_config.irq_line, level);
}
