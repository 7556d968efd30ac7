#pragma once
// SIGINT, SIGTERM, SIGHUP and SIGQUIT end a program cleanly: the handlers only
// note the signal; the simulated PC notices it at its next check and throws
// Terminated, which unwinds to the program's end, where the card is set to rest
// and the terminal restored.
//
// One termination at a time: from the throw until the last Terminated object
// is gone (its catch block has set the card to rest), no check throws again,
// so the rest writes and the teardowns on the way run to their end. A signal
// meanwhile is noted and dropped with the termination: the program ends by the
// first one.
#include <exception>

struct Terminated : std::exception {
    explicit Terminated(int signal);
    Terminated(const Terminated& other);
    Terminated& operator=(const Terminated&) = delete;
    ~Terminated() override;
    const char* what() const noexcept override { return "terminated by signal"; }
    int signal_number;
};

// While one lives, checks do not throw: a teardown step runs to its end. A
// signal meanwhile stays pending for the first check after it.
class TerminationHold {
public:
    TerminationHold();
    ~TerminationHold();
    TerminationHold(const TerminationHold&) = delete;
    TerminationHold& operator=(const TerminationHold&) = delete;
};

void install_termination_handlers();
// The first signal received and not yet acted on, or 0.
int pending_termination_signal();
// True from the first signal on, also once check_termination has thrown it: what
// may wait for long (a write to a slow pipe) waits no more than briefly then.
bool termination_requested();
// Throws Terminated if a signal is pending, unless a termination is already
// under way or a hold is in place.
void check_termination();
