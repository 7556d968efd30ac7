#include "platform/termination.h"

#include <csignal>
#include <initializer_list>

namespace {
constexpr int TERMINATION_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile std::sig_atomic_t g_pending_signal = 0;
volatile std::sig_atomic_t g_termination_requested = 0;
// Live Terminated objects and holds; changed by the program's flow only.
int g_terminations = 0;
int g_holds = 0;

// The other termination signals are blocked while this runs, so the first one stays.
extern "C" void note_termination_signal(int signal) {
    if (g_pending_signal == 0) g_pending_signal = signal;
    g_termination_requested = 1;
}
}  // namespace

Terminated::Terminated(int signal) : signal_number(signal) { ++g_terminations; }

Terminated::Terminated(const Terminated& other) : std::exception(other), signal_number(other.signal_number) {
    ++g_terminations;
}

Terminated::~Terminated() {
    // Signals that came while the program was ending belonged to this termination.
    if (--g_terminations == 0) g_pending_signal = 0;
}

TerminationHold::TerminationHold() { ++g_holds; }
TerminationHold::~TerminationHold() { --g_holds; }

void install_termination_handlers() {
    struct sigaction action {};
    action.sa_handler = note_termination_signal;
    sigemptyset(&action.sa_mask);
    for (int signal : TERMINATION_SIGNALS) sigaddset(&action.sa_mask, signal);
    action.sa_flags = 0;  // no SA_RESTART: a blocking wait returns and notices the signal
    for (int signal : TERMINATION_SIGNALS) sigaction(signal, &action, nullptr);
    // A pipe whose reader left, a file past its size limit: the write's error ends that output, not the program.
    for (int signal : {SIGPIPE, SIGXFSZ}) std::signal(signal, SIG_IGN);
}

int pending_termination_signal() { return g_pending_signal; }

bool termination_requested() { return g_termination_requested != 0; }

void check_termination() {
    const int signal = g_pending_signal;
    if (signal != 0 && g_terminations == 0 && g_holds == 0) {
        // Thrown once: the program then sets the card to rest through ordinary port calls.
        g_pending_signal = 0;
        throw Terminated(signal);
    }
}
