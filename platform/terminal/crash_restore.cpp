#include "platform/terminal/crash_restore.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>

#include <curses.h>
#include <term.h>

namespace crash_restore {
namespace {

constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
constexpr int SIGNAL_COUNT = static_cast<int>(sizeof CRASH_SIGNALS / sizeof CRASH_SIGNALS[0]);
// Capabilities that undo what curses set, in the order they are sent.
constexpr const char* RESTORING_CAPABILITIES[] = {"sgr0", "rmkx", "cnorm", "rmcup"};

// Everything the handler reads is prepared before it is armed.
int g_fd = -1;
termios g_saved_mode{};
char g_bytes[256];
std::size_t g_length = 0;
bool g_armed = false;
struct sigaction g_previous[SIGNAL_COUNT];

// tputs hands out one character at a time (padding included); what does not fit is left out.
int append_byte(int c) {
    if (g_length < sizeof g_bytes) g_bytes[g_length++] = static_cast<char>(c);
    return c;
}

void prepare_bytes() {
    g_length = 0;
    for (const char* name : RESTORING_CAPABILITIES) {
        const char* value = tigetstr(const_cast<char*>(name));
        if (value != nullptr && value != reinterpret_cast<const char*>(-1)) tputs(value, 1, append_byte);
    }
}

extern "C" void restore_terminal_and_die(int signal) {
    tcsetattr(g_fd, TCSANOW, &g_saved_mode);
    for (std::size_t written = 0; written < g_length;) {
        const ssize_t n = ::write(g_fd, g_bytes + written, g_length - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // SA_RESETHAND has put the default action back: the signal, blocked until this
    // handler returns, then ends the process (a real fault also recurs at once).
    std::raise(signal);
}

}  // namespace

void save_mode(int terminal_fd) {
    if (tcgetattr(terminal_fd, &g_saved_mode) == 0) g_fd = terminal_fd;
}

void arm() {
    if (g_fd < 0 || g_armed) return;
    prepare_bytes();
    struct sigaction action {};
    action.sa_handler = restore_terminal_and_die;
    sigemptyset(&action.sa_mask);
    for (int signal : CRASH_SIGNALS) sigaddset(&action.sa_mask, signal);
    action.sa_flags = static_cast<int>(SA_RESETHAND);  // an unsigned constant in glibc
    for (int i = 0; i < SIGNAL_COUNT; ++i) sigaction(CRASH_SIGNALS[i], &action, &g_previous[i]);
    g_armed = true;
}

void disarm() {
    if (!g_armed) return;
    for (int i = 0; i < SIGNAL_COUNT; ++i) sigaction(CRASH_SIGNALS[i], &g_previous[i], nullptr);
    g_armed = false;
}

}  // namespace crash_restore
