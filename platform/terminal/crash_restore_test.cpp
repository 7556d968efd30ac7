#include "platform/terminal/crash_restore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <curses.h>
#include <term.h>

namespace {

// A pseudo terminal standing in for the user's: the test keeps the master side and
// reads what was sent to the terminal from it.
class PseudoTerminal {
public:
    PseudoTerminal() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0) {
            m_terminal = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
        }
        ::fcntl(m_master, F_SETFL, O_NONBLOCK);
    }
    ~PseudoTerminal() {
        ::close(m_terminal);
        ::close(m_master);
    }
    int terminal() const { return m_terminal; }
    std::string sent() const {
        std::string bytes;
        char buffer[512];
        for (ssize_t n; (n = ::read(m_master, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
        return bytes;
    }
    termios mode() const {
        termios mode{};
        ::tcgetattr(m_terminal, &mode);
        return mode;
    }

private:
    int m_master = -1;
    int m_terminal = -1;
};

// A store to a page that may not be written: a segmentation fault of the processor's own.
void fault() {
    void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile char*>(page) = 1;
}

// In the child: the user's mode noted, then the terminal as curses leaves it, the
// terminfo entry loaded, the handlers armed (and disarmed again, if asked), then the
// crash: the signal sent, or (signal 0) a real fault.
void crash_under_curses_mode(int terminal, int signal, bool disarm_first) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    crash_restore::save_mode(terminal);
    termios curses_mode{};
    ::tcgetattr(terminal, &curses_mode);
    ::cfmakeraw(&curses_mode);
    ::tcsetattr(terminal, TCSANOW, &curses_mode);
    int error = 0;
    ::setupterm(const_cast<char*>("xterm-256color"), terminal, &error);
    crash_restore::arm();
    if (disarm_first) crash_restore::disarm();
    if (signal == 0) {
        fault();
    } else {
        std::raise(signal);
    }
    std::_Exit(0);
}

bool same_mode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag;
}

class CrashRestore : public testing::TestWithParam<int> {};

TEST_P(CrashRestore, PutsTheTerminalBackThenDiesByTheSameSignal) {
    PseudoTerminal pty;
    ASSERT_GE(pty.terminal(), 0);
    const termios user_mode = pty.mode();
    EXPECT_EXIT(crash_under_curses_mode(pty.terminal(), GetParam(), false), testing::KilledBySignal(GetParam()), "");
    EXPECT_TRUE(same_mode(pty.mode(), user_mode));
    // xterm's sequences: plain attributes, keypad transmit off, cursor shown, normal screen.
    EXPECT_EQ(pty.sent(), "\033(B\033[m" "\033[?1l\033>" "\033[?12l\033[?25h" "\033[?1049l\033[23;0;0t");
}

INSTANTIATE_TEST_SUITE_P(Crashes, CrashRestore, testing::Values(SIGSEGV, SIGABRT, SIGBUS, SIGFPE),
                         [](const auto& case_info) { return std::string(sigabbrev_np(case_info.param)); });

// The handler returns into the faulting store, which must not fault for ever.
TEST(CrashRestoreRealFault, PutsTheTerminalBackThenDiesBySigsegv) {
    PseudoTerminal pty;
    ASSERT_GE(pty.terminal(), 0);
    const termios user_mode = pty.mode();
    EXPECT_EXIT(crash_under_curses_mode(pty.terminal(), 0, false), testing::KilledBySignal(SIGSEGV), "");
    EXPECT_TRUE(same_mode(pty.mode(), user_mode));
    EXPECT_NE(pty.sent().find("\033[?1049l"), std::string::npos);
}

// Once curses has put the terminal back itself, a crash leaves the terminal alone.
TEST(CrashRestoreDisarmed, SendsNothingAndLeavesTheMode) {
    PseudoTerminal pty;
    ASSERT_GE(pty.terminal(), 0);
    termios raw = pty.mode();
    ::cfmakeraw(&raw);
    // Under the sanitizers their own handler reports the crash: any end will do.
    EXPECT_EXIT(crash_under_curses_mode(pty.terminal(), SIGSEGV, true), [](int) { return true; }, "");
    EXPECT_TRUE(same_mode(pty.mode(), raw));
    EXPECT_EQ(pty.sent(), "");
}

}  // namespace
