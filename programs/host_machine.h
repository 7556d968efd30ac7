#pragma once
// The PC with the card in it: with --card=ports the card's eight ports
// granted (ioperm) and the interrupt device opened if there is one; with
// --card=comedi the Comedi device opened and the card model serving the
// card's ports from it. Then every capability given up, then the host PC with
// its port log. The front end is attached later with pc().attach_frontend().
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/host/host_pc.h"
#include "platform/host/port_io.h"
#include "platform/host/uio_interrupt.h"
#include "platform/comedi/comedi_world.h"
#include "platform/comedi/device_card.h"
#include "platform/sim/port_log.h"
#include "programs/options.h"

class HostMachine {
public:
    // Port access, the interrupt device and the capability drop: a failure
    // there is one line for exit status 1. A port log that cannot be opened:
    // one line for a usage error (second member true).
    struct Failure {
        std::string line;
        bool usage = false;
    };
    static std::variant<std::unique_ptr<HostMachine>, Failure> create(const ProgramOptions& options, std::string_view program_name,
                                                                      std::string_view program_path);
    ~HostMachine();
    HostMachine(const HostMachine&) = delete;
    HostMachine& operator=(const HostMachine&) = delete;

    HostPc& pc() { return *m_pc; }
    void finish();
    std::vector<std::string> output_failures() const;
    // Lines for stderr: before the screen opens (what the device lacks) and at exit (clamped outputs).
    std::string startup_notice() const;
    std::string exit_notice() const;

private:
    HostMachine() = default;
    static std::optional<Failure> open_card(HostMachine& machine, const ProgramOptions& options, std::string_view program_path,
                                            int& line);

    std::unique_ptr<PortIo> m_ports;
    std::unique_ptr<UioInterrupt> m_interrupt;
    std::unique_ptr<ComediWorld> m_comedi;
    std::unique_ptr<DeviceCard> m_device_card;
    std::unique_ptr<HostPc> m_pc;
    std::unique_ptr<PortLog> m_port_log;
    std::string m_port_log_failure;
};
