// The start in a terminal: a terminal the program cannot use is refused before
// anything is touched (no file created or emptied, the terminal as it was), and
// the size the terminal itself reports is the one that counts, whatever LINES,
// COLUMNS or terminfo say.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/robustness_support.h"
#include "e2e/tmux_session.h"

namespace {

using robustness::binary;

const char* const MENU = "Ihr Wunsch ? :";
const char* const TITLE_ROW = "     Testprogramm für das AD/DA/IO-Interface für IBM-PC/XT/AT von M.Uster";

struct RefusedStart {
    const char* name;
    bool in_terminal;  // false: standard input from /dev/null
    TmuxOptions terminal;
    const char* says;  // the start of the one line on stderr
};

void PrintTo(const RefusedStart& c, std::ostream* out) { *out << c.name; }

TmuxOptions terminal(const char* term, int columns, int rows,
                     std::vector<std::pair<std::string, std::string>> environment = {}) {
    TmuxOptions options;
    options.term = term;
    options.columns = columns;
    options.rows = rows;
    options.environment = std::move(environment);
    return options;
}

class RefusedStarts : public testing::TestWithParam<RefusedStart> {};

// An existing port log keeps what it held and a trace that did not exist is not made.
TEST_P(RefusedStarts, StatusOneOneLineAndNothingTouched) {
    const RefusedStart& c = GetParam();
    const std::filesystem::path folder = robustness::scratch_folder(std::string("refused-") + c.name);
    const std::filesystem::path log = folder / "keep.log";
    const std::filesystem::path trace = folder / "keep.vcd";
    std::ofstream(log) << "precious\n";
    const std::vector<std::string> argv = {binary("iotest3"), "--port-log=" + log.string(), "--vcd=" + trace.string()};

    robustness::Finished finished;
    if (c.in_terminal) {
        finished = robustness::run_in_terminal(argv, folder, c.terminal);
    } else {
        finished = robustness::run_without_terminal(shell_quote(argv[0]) + " " + shell_quote(argv[1]) + " " +
                                                        shell_quote(argv[2]),
                                                    folder);
    }
    EXPECT_EQ(finished.status, 1);
    EXPECT_EQ(finished.err.rfind(c.says, 0), 0u) << finished.err;
    EXPECT_EQ(finished.err.find('\n'), finished.err.size() - 1) << "one line: " << finished.err;
    EXPECT_EQ(finished.out, "") << "the terminal shows";
    EXPECT_TRUE(finished.terminal_kept);
    EXPECT_EQ(robustness::text_of(log), "precious\n");
    EXPECT_FALSE(std::filesystem::exists(trace));
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, RefusedStarts,
    testing::Values(
        RefusedStart{"no_terminal", false, {}, "standard input and output must be a terminal"},
        RefusedStart{"narrow", true, terminal("tmux-256color", 79, 25), "the terminal has 79 x 25 characters"},
        RefusedStart{"low", true, terminal("tmux-256color", 80, 24), "the terminal has 80 x 24 characters"},
        RefusedStart{"environment_claims_more",
                     true,
                     terminal("tmux-256color", 79, 25, {{"LINES", "30"}, {"COLUMNS", "100"}}),
                     "the terminal has 79 x 25 characters"},
        RefusedStart{"dumb", true, terminal("dumb", 80, 25), "TERM=dumb cannot place the cursor or clear the screen"},
        RefusedStart{"made_up", true, terminal("iotest-made-up", 80, 25), "no terminfo entry for TERM=iotest-made-up"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// vt100 can place the cursor but not hide it: the program runs, its cursor always shown.
TEST(AcceptedTerminal, WithoutCursorHidingTheProgramRunsAndEnds) {
    TmuxSession session({binary("iotest3")}, terminal("vt100", 80, 25));
    ASSERT_TRUE(session.wait_for(MENU)) << session.capture_text();
    session.send_keys({"5"});
    ASSERT_TRUE(session.wait_for("AIN  1")) << session.capture_text();
    session.send_keys({"q"});
    ASSERT_TRUE(session.wait_for(MENU));
    session.send_keys({"0"});
    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.capture()[3], TITLE_ROW);
    EXPECT_EQ(session.stty_after(), session.stty_before());
}

// The pane's real size is followed as it changes: the notice below 80 x 25, the screen above.
void expect_the_real_size_followed(TmuxSession& session) {
    session.resize(70, 30);
    EXPECT_TRUE(session.wait_for("Terminal too small: 80 x 25 needed (now 70 x 30)")) << session.capture_text();
    session.resize(90, 30);
    EXPECT_TRUE(session.wait_for(TITLE_ROW)) << session.capture_text();
    EXPECT_EQ(session.capture_text().find("too small"), std::string::npos);
}

// The program's last screen, whole, with the cursor behind the prompt.
void expect_ended_with_the_whole_screen(TmuxSession& session) {
    session.send_keys({"0"});
    ASSERT_EQ(session.wait_for_exit(), 0);
    const std::vector<std::string> rows = session.capture();
    EXPECT_EQ(rows[3], TITLE_ROW);
    EXPECT_EQ(rows[19], "           Ihr Wunsch ? :");
    EXPECT_EQ(session.cursor().row, 20);
    EXPECT_TRUE(robustness::normal_mode(session.stty_after())) << session.stty_after();
}

TEST(TerminalSize, LinesAndColumnsInTheEnvironmentDoNotCount) {
    TmuxOptions options;
    options.environment = {{"LINES", "24"}, {"COLUMNS", "79"}};
    TmuxSession session({binary("iotest3")}, options);
    ASSERT_TRUE(session.wait_for(MENU)) << session.capture_text();
    EXPECT_TRUE(session.wait_for(TITLE_ROW));
    EXPECT_EQ(session.capture_text().find("too small"), std::string::npos);
    expect_the_real_size_followed(session);
    expect_ended_with_the_whole_screen(session);
}

// A terminal that reports 0 x 0 does not know its size: taken as large enough at the start, while
// running (where curses alone would fall back on terminfo's 80 x 24) and at the end.
TEST(TerminalSize, AnUnknownSizeCountsAsLargeEnough) {
    TmuxSession session({"sh", "-c", "stty rows 0 cols 0; exec \"$0\"", binary("iotest3")});
    ASSERT_TRUE(session.wait_for(MENU)) << session.capture_text();
    EXPECT_TRUE(session.wait_for(TITLE_ROW));
    EXPECT_EQ(session.capture_text().find("too small"), std::string::npos);
    expect_the_real_size_followed(session);

    const std::string unknown = "stty rows 0 cols 0 < " + shell_quote(session.pane_tty());
    ASSERT_EQ(std::system(unknown.c_str()), 0);
    session.send_signal(SIGWINCH);
    session.send_keys({"5"});  // a new screen after the resize: shown, not the notice
    EXPECT_TRUE(session.wait_for("AIN  1")) << session.capture_text();
    session.send_keys({"q"});
    ASSERT_TRUE(session.wait_for(MENU));
    expect_ended_with_the_whole_screen(session);
}

}  // namespace
