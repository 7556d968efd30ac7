#include "platform/termination.h"

#include <csignal>
#include <initializer_list>

namespace {
volatile std::sig_atomic_t g_pending_signal = 0;
volatile std::sig_atomic_t g_termination_requested = 0;

extern "C" void note_termination_signal(int signal) {
    g_pending_signal = signal;
    g_termination_requested = 1;
}
}  // namespace

void install_termination_handlers() {
    struct sigaction action {};
    action.sa_handler = note_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking wait returns and notices the signal
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    // A pipe whose reader left, a file past its size limit: the write's error ends that output, not the program.
    for (int signal : {SIGPIPE, SIGXFSZ}) std::signal(signal, SIG_IGN);
}

int pending_termination_signal() { return g_pending_signal; }

bool termination_requested() { return g_termination_requested != 0; }

void check_termination() {
    const int signal = g_pending_signal;
    if (signal != 0) {
        // Thrown once: the program then sets the card to rest through ordinary port calls.
        g_pending_signal = 0;
        throw Terminated(signal);
    }
}
