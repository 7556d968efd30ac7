// SIGINT (the terminal's Ctrl+C), SIGQUIT (its Ctrl+\), SIGTERM and SIGHUP while
// each screen of the programs is up: exit status 128 + signal, the port log ending with the rest
// state, the terminal back in its normal mode and the waveform trace complete.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/robustness_support.h"
#include "e2e/tmux_session.h"

namespace {

struct Step {
    std::vector<std::string> keys;  // tmux key names, sent one by one
    std::string shows;              // then this text is on the screen
};

struct Screen {
    const char* name;
    const char* program;
    std::vector<Step> steps;
};

void PrintTo(const Screen& screen, std::ostream* out) { *out << screen.name << " of " << screen.program; }

const char* const MENU = "Ihr Wunsch ? :";
const char* const PANEL = "AIN  1";

// Each screen in another program, so that all four are signalled.
const std::vector<Screen> SCREENS = {
    {"menu", "iotest1", {}},
    {"square_wave", "iotest2", {{{"1"}, "Analog-Ausgabe-Kanal"}, {{"3", "Enter"}, "toggelt gerade"}}},
    {"sine_wave", "iotest3", {{{"2"}, "Analog-Ausgabe-Kanal"}, {{"3", "Enter"}, "Sinuswerte werden gerade"}}},
    {"single_output",
     "iotest4",
     {{{"3"}, "Analog-Ausgabe-Kanal"}, {{"3", "Enter"}, "(0-4095)"}, {{"1000", "Enter"}, "Weiter mit beliebiger Taste"}}},
    {"single_input", "iotest1", {{{"4"}, "Analog-Eingabe-Kanal"}, {{"3", "Enter"}, "Analog-Eingabe-Wert ist"}}},
    {"poll_monitor", "iotest2", {{{"5"}, PANEL}}},
    {"irq_line_prompt", "iotest3", {{{"6"}, "Welcher Hardware-IRQ"}}},
    {"irq_monitor", "iotest4", {{{"6"}, "Welcher Hardware-IRQ"}, {{"3", "Enter"}, PANEL}}},
    {"panel_prompt", "iotest1", {{{"5"}, PANEL}, {{"a"}, "Analoger Ausgabekanal"}, {{"3"}, "?  : 3"}}},
    // The card's interrupt is jumpered to IRQ 3: on IRQ 5 the monitor waits for ever.
    {"irq_monitor_waiting", "iotest2", {{{"6"}, "Welcher Hardware-IRQ"}, {{"5", "Enter"}, PANEL}}},
};

struct Signal {
    int number;
    const char* name;
    const char* key;  // the terminal's key that sends it, or nullptr: sent with kill()
};
const Signal SIGNALS[] = {
    {SIGINT, "SIGINT", "C-c"}, {SIGQUIT, "SIGQUIT", "C-\\"}, {SIGTERM, "SIGTERM", nullptr}, {SIGHUP, "SIGHUP", nullptr}};

void PrintTo(const Signal& signal, std::ostream* out) { *out << signal.name; }

class SignalInScreen : public testing::TestWithParam<std::tuple<Screen, Signal>> {};

TEST_P(SignalInScreen, EndsWithTheCardAtRestTheTerminalRestoredAndTheLogsComplete) {
    const auto& [screen, signal] = GetParam();
    const std::filesystem::path folder = robustness::scratch_folder(std::string(screen.name) + "-" + signal.name);
    const std::filesystem::path port_log = folder / "port.log";
    const std::filesystem::path trace = folder / "trace.vcd";
    {
        TmuxSession session({robustness::binary(screen.program), "--port-log=" + port_log.string(),
                             "--vcd=" + trace.string()});
        ASSERT_TRUE(session.wait_for(MENU)) << session.capture_text();
        for (const Step& step : screen.steps) {
            for (const std::string& key : step.keys) session.send_keys({key});
            ASSERT_TRUE(session.wait_for(step.shows)) << step.shows << "\n" << session.capture_text();
        }
        if (signal.key != nullptr) {
            session.send_keys({signal.key});
        } else {
            session.send_signal(signal.number);
        }
        ASSERT_EQ(session.wait_for_exit(), 128 + signal.number) << session.capture_text();
        EXPECT_TRUE(robustness::normal_mode(session.stty_after())) << session.stty_after();
        EXPECT_EQ(session.stty_after(), session.stty_before());
        EXPECT_TRUE(session.cursor().visible);
    }
    const std::vector<std::string> events = robustness::program_events(port_log);
    EXPECT_TRUE(robustness::ends_with_rest_state(events)) << robustness::tail_of(port_log, 70);
    EXPECT_TRUE(robustness::complete_trace(trace));
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Screens, SignalInScreen, testing::Combine(testing::ValuesIn(SCREENS), testing::ValuesIn(SIGNALS)),
                         [](const auto& case_info) {
                             return std::string(std::get<0>(case_info.param).name) + "_" + std::get<0>(case_info.param).program +
                                    "_" + std::get<1>(case_info.param).name;
                         });

// A crash in the panel, where the terminal is furthest from its normal mode (sent from
// outside: the handler cannot tell a sent signal from a fault): the terminal as before,
// the cursor shown, the normal screen back, and the status of a death by that signal.
// The card is not set to rest and the port log is not completed: a crash handler makes
// no port access.
const Signal CRASHES[] = {
    {SIGSEGV, "SIGSEGV", nullptr}, {SIGABRT, "SIGABRT", nullptr}, {SIGBUS, "SIGBUS", nullptr}, {SIGFPE, "SIGFPE", nullptr}};

class CrashInPanel : public testing::TestWithParam<Signal> {};

TEST_P(CrashInPanel, RestoresTheTerminalAndDiesByTheSameSignal) {
    const Signal& crash = GetParam();
    // No core file left behind by the test.
    TmuxSession session({"sh", "-c", "ulimit -c 0; exec \"$@\"", "sh", robustness::binary("iotest3")});
    ASSERT_TRUE(session.wait_for(MENU)) << session.capture_text();
    session.send_keys({"5"});
    ASSERT_TRUE(session.wait_for(PANEL)) << session.capture_text();
    ASSERT_TRUE(session.alternate_screen());
    session.send_signal(crash.number);
    ASSERT_EQ(session.wait_for_exit(), 128 + crash.number) << session.capture_text();
    EXPECT_TRUE(robustness::normal_mode(session.stty_after())) << session.stty_after();
    EXPECT_EQ(session.stty_after(), session.stty_before());
    EXPECT_TRUE(session.cursor().visible);
    EXPECT_FALSE(session.alternate_screen());
}

INSTANTIATE_TEST_SUITE_P(Crashes, CrashInPanel, testing::ValuesIn(CRASHES),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
