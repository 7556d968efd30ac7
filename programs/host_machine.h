#pragma once
// The PC with the card in it (--card=ports): the card's eight ports granted
// (ioperm), the interrupt device opened if there is one, every capability
// given up, then the host PC with its port log. The front end is attached
// later with pc().attach_frontend().
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/host/host_pc.h"
#include "platform/host/port_io.h"
#include "platform/host/uio_interrupt.h"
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

private:
    HostMachine() = default;

    std::unique_ptr<PortIo> m_ports;
    std::unique_ptr<UioInterrupt> m_interrupt;
    std::unique_ptr<HostPc> m_pc;
    std::unique_ptr<PortLog> m_port_log;
    std::string m_port_log_failure;
};
