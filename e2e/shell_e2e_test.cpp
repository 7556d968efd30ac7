// Each program in a real terminal: the menu as drawn, "0" ends it with the
// menu left on the screen, a bad option is refused before the terminal changes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <vector>
#include <string>

#include "e2e/tmux_session.h"

namespace {

struct ProgramCase {
    const char* name;
    // Counted from 1 as the terminal does, so the test reads rows[prompt_row - 1]: 19 stands for
    // rows[18].
    int prompt_row;
    const char* prompt;
    // False means the row of item 6 must be blank, which capture() delivers as an empty string
    // after trimming.
    bool item_6;
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would print the
// struct's raw bytes.
void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.name; }

std::string binary(const char* name) { return std::string(IOTEST_BIN_DIR) + "/" + name; }

class ProgramInTerminal : public testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramInTerminal, ShowsItsMenuAndEndsOnZeroWithTheMenuLeftVisible) {
    const ProgramCase& c = GetParam();
    TmuxSession session({binary(c.name)});
    ASSERT_TRUE(session.wait_for(c.prompt));
    auto rows = session.capture();
    EXPECT_EQ(rows[3], "     Testprogramm für das AD/DA/IO-Interface für IBM-PC/XT/AT von M.Uster");
    EXPECT_EQ(rows[9], "               1     Rechteck-Ausgabe auf beliebigem Analog-Kanal");
    EXPECT_EQ(rows[14], c.item_6 ? "               6     Alle Ein/Ausgaben per Interrupt darstellen" : "");
    EXPECT_EQ(rows[static_cast<std::size_t>(c.prompt_row - 1)], c.prompt);
    EXPECT_FALSE(session.cursor().visible);

    session.send_keys({"0"});
    // wait_for_exit() gives an empty optional on timeout, which does not equal 0, so a program
    // that hangs fails here too.
    ASSERT_EQ(session.wait_for_exit(), 0);
    rows = session.capture();
    EXPECT_EQ(rows[8], "               0     Ende des Programms");
    EXPECT_EQ(rows[static_cast<std::size_t>(c.prompt_row - 1)], c.prompt);
    const auto cursor = session.cursor();
    EXPECT_TRUE(cursor.visible);
    EXPECT_EQ(cursor.row, c.prompt_row);
    // The prompt is plain ASCII, so its bytes equal its columns: 24 for iotest1, plus one blank,
    // puts the 1-based cursor in column 26.
    EXPECT_EQ(cursor.column, static_cast<int>(std::string(c.prompt).size()) + 2);
    EXPECT_EQ(session.stty_after(), session.stty_before());
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramInTerminal,
                         testing::Values(ProgramCase{"iotest1", 19, "          Ihr Wunsch ? :", false},
                                         ProgramCase{"iotest2", 20, "           Ihr Wunsch ? :", true},
                                         ProgramCase{"iotest3", 20, "           Ihr Wunsch ? :", true},
                                         ProgramCase{"iotest4", 20, "           Ihr Wunsch ? :", true}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// The instantiated suite above is registered as Programs/ProgramInTerminal, so this plain TEST
// does not mix two fixture classes in one suite.
TEST(ProgramInTerminal, ClosingTheTerminalEndsTheProgramAsAHangupWithTheCardAtRest) {
    const std::string log = testing::TempDir() + "hangup_port.log";
    TmuxSession session({binary("iotest3"), "--port-log=" + log});
    ASSERT_TRUE(session.wait_for("           Ihr Wunsch ? :"));
    session.send_keys({"5"});  // the panel: outputs at their start codes
    ASSERT_TRUE(session.wait_for("AIN  1"));
    session.close_terminal();
    // The status can still be read although the terminal is gone: the wrapper's trap lets it
    // outlive the hangup and write the status to a file outside tmux.
    EXPECT_EQ(session.wait_for_exit(), 128 + SIGHUP);
    std::FILE* file = std::fopen(log.c_str(), "r");
    ASSERT_NE(file, nullptr);
    std::vector<std::string> lines;
    char buffer[128];
    while (std::fgets(buffer, sizeof buffer, file)) lines.emplace_back(buffer);
    std::fclose(file);
    // Keeps size() - 2 below from wrapping around on a log of fewer than two lines.
    ASSERT_GE(lines.size(), 2u);
    // The last writes are the rest state: channel 8 at code 0, then both digital bytes 0.
    EXPECT_NE(lines[lines.size() - 2].find("out 0x306 0x00"), std::string::npos) << lines[lines.size() - 2];
    EXPECT_NE(lines.back().find("out 0x307 0x00"), std::string::npos) << lines.back();
}

TEST(ProgramOptions, ABadOptionIsRefusedWithStatusTwoBeforeAnythingElse) {
    // No terminal is needed: the option is refused before the terminal is looked at.
    const std::string command = shell_quote(binary("iotest2")) + " --speed=slow 2>&1 </dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(output.find("--speed"), std::string::npos) << output;
    // The first newline being the last character proves a single line. Empty output would pass
    // too, since both sides become npos, but the search above already rejects it.
    EXPECT_EQ(output.find('\n'), output.size() - 1) << "one line: " << output;
}

}  // namespace
