#pragma once
// SIGINT, SIGTERM and SIGHUP end a program cleanly: the handlers only note the
// signal; the simulated PC notices it at its next check and throws Terminated,
// which unwinds to main, where the card is set to rest and the terminal restored.
#include <exception>

struct Terminated : std::exception {
    explicit Terminated(int signal) : signal_number(signal) {}
    const char* what() const noexcept override { return "terminated by signal"; }
    int signal_number;
};

void install_termination_handlers();
// The signal received since start, or 0.
int pending_termination_signal();
// True from the first signal on, also once check_termination has thrown it: what
// may wait for long (a write to a slow pipe) waits no more than briefly then.
bool termination_requested();
// Throws Terminated if a signal is pending.
void check_termination();
