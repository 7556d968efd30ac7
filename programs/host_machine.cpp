#include "programs/host_machine.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "platform/host/capabilities.h"
#include "platform/host/port_access.h"
#include "platform/host/uio_discovery.h"

namespace {
// The interrupt device and its 8259 line; no device found: nullptr (the
// programs run, the interrupt monitor says how to load the driver).
std::variant<std::unique_ptr<UioInterrupt>, std::string> open_interrupt_device(const ProgramOptions& options, int& line) {
    std::optional<UioDeviceInfo> device;
    if (!options.irq_device.empty()) {
        device = named_uio_device(options.irq_device);
    } else {
        device = find_card_uio_device();
    }
    if (!device) return std::unique_ptr<UioInterrupt>();
    line = pic_line_of_kernel_irq(device->kernel_irq);
    if (line < 0) {
        return "--card=ports: " + device->node + ": the card's IRQ " + std::to_string(device->kernel_irq) +
               " is not one of the AT's lines 2 to 7 (load the driver with irq=2..7)";
    }
    const int fd = ::open(device->node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        const std::string what = options.irq_device.empty() ? "--card=ports: cannot open the interrupt device '" : "--irq-device: cannot open '";
        return what + device->node + "': " + std::strerror(error) +
               (error == EACCES ? " (give the user read and write access to it, e.g. by a udev rule)" : "");
    }
    return std::make_unique<UioInterrupt>(fd);
}
}  // namespace

std::variant<std::unique_ptr<HostMachine>, HostMachine::Failure> HostMachine::create(const ProgramOptions& options,
                                                                                      std::string_view program_name,
                                                                                      std::string_view program_path) {
    if (auto error = acquire_card_ports(PortAccessSystem{}, program_path)) return Failure{*error};
    int line = pic_line_of_kernel_irq(DEFAULT_KERNEL_IRQ);
    auto opened = open_interrupt_device(options, line);
    if (auto* error = std::get_if<std::string>(&opened)) return Failure{*error};
    if (auto error = drop_all_capabilities()) return Failure{*error};

    std::unique_ptr<HostMachine> machine(new HostMachine());
#if defined(__x86_64__) || defined(__i386__)
    machine->m_ports = std::make_unique<InstructionPortIo>();
#endif
    machine->m_interrupt = std::move(std::get<std::unique_ptr<UioInterrupt>>(opened));
    machine->m_pc = std::make_unique<HostPc>(*machine->m_ports, machine->m_interrupt.get(), line);
    const MachineConfig& config = options.machine;
    if (!config.port_log_path.empty()) {
        auto log = PortLog::open(config.port_log_path, program_name, config.port_log_limit, "host time since start");
        if (auto* error = std::get_if<std::string>(&log)) return Failure{"--port-log: " + *error, true};
        machine->m_port_log = std::move(std::get<std::unique_ptr<PortLog>>(log));
        machine->m_pc->set_port_trace(machine->m_port_log.get());
    }
    return machine;
}

HostMachine::~HostMachine() { finish(); }

void HostMachine::finish() {
    if (!m_port_log) return;
    m_pc->set_port_trace(nullptr);
    m_port_log->close();
    m_port_log_failure = m_port_log->failure();
    m_port_log.reset();
}

std::vector<std::string> HostMachine::output_failures() const {
    if (m_port_log_failure.empty()) return {};
    return {"--port-log: " + m_port_log_failure};
}
