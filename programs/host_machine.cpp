/*
 * Builds the PC around a real card in a fixed order: open the card, drop the capabilities, create
 * the HostPc, then open the port log. open_card fills in either the ports and interrupt device or
 * the Comedi device and its card model, and sets the interrupt line for the PC. Port access needs
 * the privileges, so it comes before the drop; the log file is opened after it, without them.
 * finish() closes the log and keeps its failure for output_failures().
 */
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
    // A missing device returns before line is written, so the caller's default line stands. In the
    // other cases line is overwritten, with a negative number if the kernel's IRQ has no matching
    // line.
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
        // Saved at once, because building the strings below may change errno.
        const int error = errno;
        const std::string what = options.irq_device.empty() ? "--card=ports: cannot open the interrupt device '" : "--irq-device: cannot open '";
        return what + device->node + "': " + std::strerror(error) +
               (error == EACCES ? " (give the user read and write access to it, e.g. by a udev rule)" : "");
    }
    return std::make_unique<UioInterrupt>(fd);
}
}  // namespace

// The card's ports and its interrupt: the real ones, or the card model on a Comedi device.
std::optional<HostMachine::Failure> HostMachine::open_card(HostMachine& machine, const ProgramOptions& options,
                                                           std::string_view program_path, int& line) {
    // With Comedi no port access is requested and the line comes from --irq-line. The card model
    // is built on the opened device, so the device has to be stored first.
    if (options.comedi_device) {
        auto opened = ComediWorld::open(*options.comedi_device);
        if (auto* error = std::get_if<std::string>(&opened)) return Failure{*error};
        machine.m_comedi = std::move(std::get<std::unique_ptr<ComediWorld>>(opened));
        machine.m_device_card = std::make_unique<DeviceCard>(*machine.m_comedi);
        line = options.machine.irq_line;
        return std::nullopt;
    }
    if (auto error = acquire_card_ports(PortAccessSystem{}, program_path)) return Failure{*error};
    // The default line, kept when open_interrupt_device finds no device.
    line = pic_line_of_kernel_irq(DEFAULT_KERNEL_IRQ);
    auto opened = open_interrupt_device(options, line);
    if (auto* error = std::get_if<std::string>(&opened)) return Failure{*error};
    machine.m_interrupt = std::move(std::get<std::unique_ptr<UioInterrupt>>(opened));
#if defined(__x86_64__) || defined(__i386__)
    machine.m_ports = std::make_unique<InstructionPortIo>();
#endif
    return std::nullopt;
}

std::variant<std::unique_ptr<HostMachine>, HostMachine::Failure> HostMachine::create(const ProgramOptions& options,
                                                                                      std::string_view program_name,
                                                                                      std::string_view program_path) {
    // The constructor is private, so make_unique cannot call it. If a later step fails, the
    // unique_ptr releases whatever was opened so far.
    std::unique_ptr<HostMachine> machine(new HostMachine());
    int line = 0;
    if (auto failure = open_card(*machine, options, program_path, line)) return *failure;
    if (auto error = drop_all_capabilities()) return Failure{*error};

    if (machine->m_device_card) {
        // The card model serves both as the ports and as the interrupt source. m_pc is declared
        // after the members it is given here, so it is destroyed before them.
        machine->m_pc = std::make_unique<HostPc>(*machine->m_device_card, machine->m_device_card.get(), line);
    } else {
        // m_interrupt may be null here: the PC then runs without an interrupt device.
        machine->m_pc = std::make_unique<HostPc>(*machine->m_ports, machine->m_interrupt.get(), line);
    }
    const MachineConfig& config = options.machine;
    if (!config.port_log_path.empty()) {
        auto log = PortLog::open(config.port_log_path, program_name, config.port_log_limit, "host time since start");
        // The true marks a usage error; the other failures in create() leave it false.
        if (auto* error = std::get_if<std::string>(&log)) return Failure{"--port-log: " + *error, true};
        machine->m_port_log = std::move(std::get<std::unique_ptr<PortLog>>(log));
        machine->m_pc->set_port_trace(machine->m_port_log.get());
    }
    return machine;
}

HostMachine::~HostMachine() { finish(); }

// May be called more than once: the first call resets m_port_log and later ones, such as the
// destructor's, return at once. The trace is detached before the log is closed and destroyed, so
// the PC never holds a pointer to a dead log.
void HostMachine::finish() {
    if (!m_port_log) return;
    m_pc->set_port_trace(nullptr);
    m_port_log->close();
    m_port_log_failure = m_port_log->failure();
    m_port_log.reset();
}

// A port log failure appears here only after finish(); Comedi's failures are read directly from
// the open device.
std::vector<std::string> HostMachine::output_failures() const {
    std::vector<std::string> failures;
    if (!m_port_log_failure.empty()) failures.push_back("--port-log: " + m_port_log_failure);
    if (m_comedi && !m_comedi->call_failures().empty()) failures.push_back(m_comedi->call_failures());
    return failures;
}

std::string HostMachine::startup_notice() const { return m_comedi ? m_comedi->connection_notice() : std::string(); }

std::string HostMachine::exit_notice() const { return m_comedi ? m_comedi->clamping_notice() : std::string(); }
