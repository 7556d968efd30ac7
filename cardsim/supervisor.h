#pragma once
// Runs the program under ptrace and answers its port access:
// - the child stops for the tracer, then installs a seccomp filter that hands
//   ioperm and iopl (and nothing else) to the tracer, and execs the program;
//   those calls succeed without reaching the kernel;
// - an in/out instruction faults (SIGSEGV at an in/out opcode): the tracer
//   does the access on the card bus, updates the registers (and memory for
//   INS/OUTS), steps over it and resumes with no signal; any other SIGSEGV,
//   and every other signal, reaches the program unchanged;
// - forks, vforks and threads are traced too, all on the one bus.
#include <sched.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cardsim/card_bus.h"
#include "cardsim/host_clock.h"

class Supervisor {
public:
    struct Hooks {
        // In the child before it is traced (e.g. its mount namespace); the line returned goes to stderr.
        std::function<std::optional<std::string>()> prepare_child;
        // In the tracer after each emulated access.
        std::function<void()> after_access;
    };

    Supervisor(CardBus& bus, HostClock& clock, Hooks hooks);
    // Starts the program; false with a line in error() if it could not be. A child
    // that cannot be traced says so itself, and run() returns its status.
    bool start(const std::vector<std::string>& command);
    // Serves the program until it ends: its exit status, 128 + n if signal n ended it.
    int run();
    int program_pid() const { return m_pid; }
    const std::string& error() const { return m_error; }

private:
    bool on_port_fault(int pid);
    void on_port_permission(int pid);
    std::uint64_t transfer(std::uint16_t port, int width, bool in, std::uint64_t value);

    CardBus& m_bus;
    HostClock& m_clock;
    Hooks m_hooks;
    int m_pid = -1;
    int m_cpu = -1;           // where the tracer and the program's first thread run
    cpu_set_t m_affinity{};   // where cardsim was allowed to run: for everything else
    std::optional<int> m_early_status;  // the child ended before it could be traced
    std::string m_error;
};
