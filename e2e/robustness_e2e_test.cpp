// The terminal changed under the running program: shrunk below 80 x 25 while
// the panel runs, then enlarged again (the notice, then the exact screen, and
// the program's state kept: keys typed meanwhile count, an entry half typed goes
// on); left while it is too small (what fits, readable); and the program
// stopped and continued while someone else set the terminal's mode.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/robustness_support.h"
#include "e2e/tmux_session.h"

namespace {

using namespace std::chrono_literals;

const char* const MENU = "Ihr Wunsch ? :";
const char* const PANEL = "AIN  1";

std::string notice(int columns, int rows) {
    return "Terminal too small: 80 x 25 needed (now " + std::to_string(columns) + " x " + std::to_string(rows) + ")";
}

// Polls until the pane shows exactly these rows.
bool wait_for_screen(const TmuxSession& session, const std::vector<std::string>& rows) {
    const auto deadline = std::chrono::steady_clock::now() + TmuxSession::DEFAULT_TIMEOUT;
    while (session.capture() != rows) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class ResizeDuringThePanel : public testing::TestWithParam<const char*> {};

TEST_P(ResizeDuringThePanel, NoticeThenTheExactScreenWithNothingLost) {
    TmuxSession session({robustness::binary(GetParam())});
    ASSERT_TRUE(session.wait_for(MENU));
    session.send_keys({"5"});
    ASSERT_TRUE(session.wait_for(PANEL));
    session.send_keys({"F3"});
    session.send_keys({"F3"});
    ASSERT_TRUE(session.wait_for(" 0.495")) << session.capture_text();

    // A key typed while the notice is up still reaches the panel.
    session.resize(60, 20);
    ASSERT_TRUE(session.wait_for(notice(60, 20))) << session.capture_text();
    session.send_keys({"S-F3"});
    session.resize(80, 25);
    ASSERT_TRUE(session.wait_for(" 0.498")) << session.capture_text();
    EXPECT_EQ(session.capture_text().find("too small"), std::string::npos);

    // An entry half typed: each shrink shows the notice, each enlargement the same screen.
    session.send_keys({"d"});
    ASSERT_TRUE(session.wait_for("Digitaler Wert higher"));
    session.send_keys({"1"});
    session.send_keys({"2"});
    ASSERT_TRUE(session.wait_for("? : 12")) << session.capture_text();
    std::this_thread::sleep_for(100ms);  // the bit rows and fields have settled
    const std::vector<std::string> before = session.capture();
    for (const auto& [columns, rows] : {std::pair{79, 25}, std::pair{80, 24}, std::pair{40, 10}}) {
        SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
        session.resize(columns, rows);
        // As much of the notice as the width holds.
        const std::string shown = notice(columns, rows).substr(0, static_cast<std::size_t>(columns));
        ASSERT_TRUE(session.wait_for(shown.substr(0, shown.find_last_not_of(' ') + 1))) << session.capture_text();
        session.resize(80, 25);
        EXPECT_TRUE(wait_for_screen(session, before)) << session.capture_text();
    }
    session.send_keys({"3", "Enter"});
    ASSERT_TRUE(session.wait_for("Digitaler Wert lower")) << session.capture_text();
    session.send_keys({"0", "Enter"});
    // 123 = 0111 1011 on the bit rows, from bit 7 to bit 0.
    EXPECT_TRUE(session.wait_for("_   █   █   █   █   _   █   █")) << session.capture_text();

    session.send_keys({"q"});
    ASSERT_TRUE(session.wait_for(MENU));
    session.send_keys({"0"});
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.stty_after(), session.stty_before());
}

INSTANTIATE_TEST_SUITE_P(Programs, ResizeDuringThePanel, testing::Values("iotest1", "iotest3"),
                         [](const auto& case_info) { return std::string(case_info.param); });

struct NarrowExit {
    const char* name;
    int columns;
    int rows;
    int signal_number;  // 0: the menu's 0 key, typed while the notice shows
    // The rows the terminal shows after the end, and the cursor there.
    std::vector<std::string> shown;
    int cursor_column;
    int cursor_row;
};

void PrintTo(const NarrowExit& c, std::ostream* out) { *out << c.name; }

// iotest3's menu: the title on row 4, items 0 to 6 on rows 9 to 15, the prompt on row 20
// with the cursor in column 27.
std::vector<std::string> menu_cut_to(std::size_t columns) {
    std::vector<std::string> rows(20);
    rows[3] = "     Testprogramm für das AD/DA/IO-Interface für IBM-PC/XT/AT von M.Uster";
    const char* const items[] = {"Ende des Programms",
                                 "Rechteck-Ausgabe auf beliebigem Analog-Kanal",
                                 "Sinus-Ausgabe auf beliebigem Analog-Kanal",
                                 "Analog-Ausgabe mit Einzelwerten",
                                 "Analog-Einlesen mit Einzelwerten",
                                 "Alle Ein/Ausgaben per Polling darstellen",
                                 "Alle Ein/Ausgaben per Interrupt darstellen"};
    for (int i = 0; i <= 6; ++i) rows[8 + static_cast<std::size_t>(i)] = "               " + std::to_string(i) + "     " + items[i];
    rows[19] = "           Ihr Wunsch ? :";
    for (std::string& row : rows) {
        // Cut by characters, not bytes: "ü" is two bytes of UTF-8.
        std::size_t bytes = 0;
        for (std::size_t characters = 0; bytes < row.size() && characters < columns; ++characters) {
            bytes += (static_cast<unsigned char>(row[bytes]) & 0xC0) == 0xC0 ? 2 : 1;
        }
        row.erase(bytes);
        row.erase(row.find_last_not_of(' ') + 1);
    }
    return rows;
}

// The rows from this one (1-based) on.
std::vector<std::string> rows_from(const std::vector<std::string>& rows, std::size_t first) {
    return {rows.begin() + static_cast<std::ptrdiff_t>(first - 1), rows.end()};
}

class ExitWhileTooSmall : public testing::TestWithParam<NarrowExit> {};

TEST_P(ExitWhileTooSmall, LeavesWhatFitsReadable) {
    const NarrowExit& c = GetParam();
    TmuxSession session({robustness::binary("iotest3")});
    ASSERT_TRUE(session.wait_for(MENU));
    session.resize(c.columns, c.rows);
    ASSERT_TRUE(session.wait_for("Terminal too small")) << session.capture_text();
    if (c.signal_number == 0) {
        session.send_keys({"0"});
    } else {
        session.send_signal(c.signal_number);
    }
    ASSERT_EQ(session.wait_for_exit(), c.signal_number == 0 ? 0 : 128 + c.signal_number);
    EXPECT_EQ(session.capture(), c.shown);
    const TmuxSession::Cursor cursor = session.cursor();
    EXPECT_EQ(cursor.column, c.cursor_column);
    EXPECT_EQ(cursor.row, c.cursor_row);
    EXPECT_TRUE(cursor.visible);
    // The settings as before, but for the first line's size.
    const std::string before = session.stty_before();
    const std::string after = session.stty_after();
    EXPECT_EQ(after.substr(after.find('\n')), before.substr(before.find('\n')));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ExitWhileTooSmall,
    testing::Values(
        // Each row cut to the width; the prompt's row is the last that fits.
        NarrowExit{"narrow_and_low", 60, 20, 0, menu_cut_to(60), 27, 20},
        // Too low for the prompt's row from the top: the rows up to it.
        NarrowExit{"low", 80, 12, SIGTERM, rows_from(menu_cut_to(80), 9), 27, 12},
        // Too narrow for the cursor's column as well: it waits in the last one, which its row leaves blank.
        NarrowExit{"tiny",
                   20,
                   10,
                   SIGTERM,
                   {"               2", "               3", "               4", "               5", "               6",
                    "", "", "", "", "           Ihr Wuns"},
                   20,
                   10}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

bool stopped(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t after_name = text.rfind(')');
    return after_name != std::string::npos && text.compare(after_name, 3, ") T") == 0;
}

// While the program is stopped its shell takes the terminal: sets its own mode (echo, whole
// lines) and writes on the screen. Continued, the program has its own mode and screen again.
TEST(StopAndContinue, TheProgramsModeAndTheWholeScreenComeBack) {
    TmuxSession session({robustness::binary("iotest3")});
    ASSERT_TRUE(session.wait_for(MENU));
    std::this_thread::sleep_for(100ms);  // the menu has settled
    const std::vector<std::string> menu = session.capture();
    const std::string tty = shell_quote(session.pane_tty());
    const std::optional<pid_t> pid = session.program_pid();
    ASSERT_TRUE(pid.has_value());

    ::kill(*pid, SIGSTOP);
    for (int i = 0; i < 100 && !stopped(*pid); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(stopped(*pid));
    const std::string shell = "stty sane < " + tty + " && printf '\033[H\033[2J[1]+  Stopped\n$ fg\n' > " + tty;
    ASSERT_EQ(std::system(shell.c_str()), 0);
    ASSERT_TRUE(session.wait_for("Stopped")) << session.capture_text();
    ::kill(*pid, SIGCONT);

    EXPECT_TRUE(wait_for_screen(session, menu)) << session.capture_text();
    // One key acts at once, without Enter and without an echo.
    session.send_keys({"5"});
    EXPECT_TRUE(session.wait_for(PANEL)) << session.capture_text();
    session.send_keys({"q"});
    ASSERT_TRUE(session.wait_for(MENU));
    session.send_keys({"0"});
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.stty_after(), session.stty_before());
}

}  // namespace
