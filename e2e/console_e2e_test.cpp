// The terminal front end in a real terminal: the programs run in tmux, keys go in
// as a terminal sends them, the screen and the terminal's state come back.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "e2e/tmux_session.h"

namespace {

const std::string IOTEST3 = std::string(IOTEST_BIN_DIR) + "/iotest3";
const std::string IOTEST1 = std::string(IOTEST_BIN_DIR) + "/iotest1";
constexpr const char* MENU_PROMPT = "           Ihr Wunsch ? :";
constexpr const char* PANEL_HEADER = "F1..F8  erniedrigt den Analog-Ausgabewert";

// The output voltage field of channel 3 in the panel of iotest2..4: columns 23..28 of row 9.
std::string output_field_3(const TmuxSession& session) {
    const std::string row = session.capture()[8];
    // The row holds box characters of three bytes each; find the field by counting cells.
    std::u32string cells;
    for (std::size_t i = 0; i < row.size();) {
        const auto lead = static_cast<unsigned char>(row[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        cells += lead < 0x80 ? char32_t(lead) : U'#';
        i += length;
    }
    std::string field;
    for (std::size_t c = 22; c < 28 && c < cells.size(); ++c) field += static_cast<char>(cells[c]);
    return field;
}

bool wait_for_field_3(const TmuxSession& session, const std::string& shown) {
    for (int attempt = 0; attempt < 250; ++attempt) {
        if (output_field_3(session) == shown) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class TerminalKeys : public testing::TestWithParam<const char*> {};

// Function keys, shifted function keys, Alt, Backspace and Enter as each kind of terminal
// sends them, through terminfo and the sequences the program defines itself.
TEST_P(TerminalKeys, PanelKeysAndLineEntryWork) {
    TmuxOptions options;
    options.term = GetParam();
    TmuxSession session({IOTEST3}, options);
    ASSERT_TRUE(session.wait_for(MENU_PROMPT));
    session.send_keys({"5"});
    ASSERT_TRUE(session.wait_for(PANEL_HEADER));
    ASSERT_TRUE(wait_for_field_3(session, " 0.500"));

    session.send_keys({"S-F3"});
    EXPECT_TRUE(wait_for_field_3(session, " 0.503"));  // code 2249: 0.5025 V
    session.send_keys({"F3", "F3", "F3"});
    EXPECT_TRUE(wait_for_field_3(session, " 0.495"));
    session.send_text("\x1b[25~");  // Shift+F3 as the Linux console and rxvt send it
    EXPECT_TRUE(wait_for_field_3(session, " 0.498"));

    // "a": channel, then a voltage typed with a mistake taken back by Backspace.
    session.send_keys({"a", "3", "Enter"});
    session.send_text("2.x");
    session.send_keys({"BSpace", "7", "C-h", "5", "Enter"});
    EXPECT_TRUE(wait_for_field_3(session, " 2.500"));

    // Back to the menu; Alt+B leaves the scan code 0x30, "0", as iotest3's next choice.
    session.send_keys({"q"});
    ASSERT_TRUE(session.wait_for(MENU_PROMPT));
    session.send_keys({"M-b"});
    EXPECT_EQ(session.wait_for_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalKeys, testing::Values("tmux-256color", "xterm-256color", "screen", "linux"),
                         [](const testing::TestParamInfo<const char*>& case_info) {
                             std::string name = case_info.param;
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

TEST(TerminalScreen, LastScreenStaysWithTheCursorBehindThePromptAndTheTerminalIsRestored) {
    TmuxSession session({IOTEST1});
    ASSERT_TRUE(session.wait_for("          Ihr Wunsch ? :"));
    EXPECT_FALSE(session.cursor().visible);
    session.send_keys({"0"});
    ASSERT_EQ(session.wait_for_exit(), 0);
    const std::vector<std::string> rows = session.capture();
    EXPECT_EQ(rows[3], "     Testprogramm für das AD/DA/IO-Interface für IBM-PC/XT/AT von M.Uster");
    EXPECT_EQ(rows[8], "               0     Ende des Programms");
    EXPECT_EQ(rows[18], "          Ihr Wunsch ? :");
    const TmuxSession::Cursor cursor = session.cursor();
    EXPECT_EQ(cursor.column, 26);
    EXPECT_EQ(cursor.row, 19);
    EXPECT_TRUE(cursor.visible);
    EXPECT_EQ(session.stty_after(), session.stty_before());
}

TEST(TerminalScreen, SignalRestoresTheTerminal) {
    struct Case {
        int signal_number;
        const char* key;  // sent as a key instead of a signal, if set
    };
    const Case cases[] = {{SIGTERM, nullptr}, {SIGINT, "C-c"}, {SIGHUP, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal_number);
        TmuxSession session({IOTEST3});
        ASSERT_TRUE(session.wait_for(MENU_PROMPT));
        session.send_keys({"5"});
        ASSERT_TRUE(session.wait_for(PANEL_HEADER));
        if (c.key) {
            session.send_keys({c.key});
        } else {
            session.send_signal(c.signal_number);
        }
        EXPECT_EQ(session.wait_for_exit(), 128 + c.signal_number);
        EXPECT_EQ(session.stty_after(), session.stty_before());
        EXPECT_TRUE(session.cursor().visible);
    }
}

TEST(TerminalScreen, ShrunkTerminalShowsANoticeThenTheScreenAgain) {
    TmuxSession session({IOTEST3});
    ASSERT_TRUE(session.wait_for(MENU_PROMPT));
    session.resize(60, 20);
    EXPECT_TRUE(session.wait_for("Terminal too small: 80 x 25 needed (now 60 x 20)"));
    EXPECT_EQ(session.capture_text().find("Ihr Wunsch"), std::string::npos);
    session.resize(80, 25);
    EXPECT_TRUE(session.wait_for(MENU_PROMPT));
    EXPECT_TRUE(session.wait_for("               0     Ende des Programms"));
    EXPECT_EQ(session.capture_text().find("too small"), std::string::npos);
}

TEST(TerminalScreen, NothingIsWrittenWhileTheScreenStaysTheSame) {
    TmuxSession session({IOTEST3});
    ASSERT_TRUE(session.wait_for(MENU_PROMPT));
    session.start_counting_output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(session.output_bytes(), 0u) << "at the menu";

    // The panel redraws its bit rows and moves the hidden cursor all the time; the cells stay the same.
    session.send_keys({"5"});
    ASSERT_TRUE(session.wait_for(PANEL_HEADER));
    ASSERT_TRUE(wait_for_field_3(session, " 0.500"));
    // The first frame is complete once the output stands still for a while (a busy host may draw it slowly).
    std::uintmax_t after_first_frame = session.output_bytes();
    for (int still = 0, polls = 0; still < 3 && polls < 50; ++polls) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::uintmax_t now = session.output_bytes();
        still = now == after_first_frame ? still + 1 : 0;
        after_first_frame = now;
    }
    EXPECT_GT(after_first_frame, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(session.output_bytes(), after_first_frame) << "in the panel";
}

TEST(TerminalStart, TooSmallTerminalIsRefusedAndLeftAlone) {
    TmuxOptions options;
    options.columns = 79;
    TmuxSession session({IOTEST3}, options);
    EXPECT_EQ(session.wait_for_exit(), 1);
    EXPECT_TRUE(session.wait_for("the terminal has 79 x 25 characters; it needs at least 80 x 25"));
    EXPECT_EQ(session.stty_after(), session.stty_before());
}

TEST(TerminalStart, NoTerminalIsRefused) {
    const std::string command = shell_quote(IOTEST3) + " < /dev/null 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(output.find("standard input and output must be a terminal"), std::string::npos) << output;
}

}  // namespace
