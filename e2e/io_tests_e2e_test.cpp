// Menu items 1 to 4 of iotest3 in a real terminal: each item's screen, the
// key that ends it, and for the outputs what reached the card (port log).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/tmux_session.h"

namespace {

const std::string IOTEST3 = std::string(IOTEST_BIN_DIR) + "/iotest3";
constexpr const char* MENU_PROMPT = "           Ihr Wunsch ? :";
constexpr const char* KEY_TEXT = "Weiter mit beliebiger Taste !";

// Owns one log path for a test. The process id in the name keeps test programs running at once
// apart, but two objects with the same name in one process would share a file. Declare it before
// the TmuxSession: locals are destroyed in reverse order, so the file is removed only after the
// session is gone.
class PortLogFile {
public:
    explicit PortLogFile(const std::string& name)
        : m_path(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()) + ".log")) {}
    ~PortLogFile() { std::filesystem::remove(m_path); }
    std::string option() const { return "--port-log=" + m_path.string(); }
    // The log without its times: "out 0x302 0x04" and so on, one a line.
    std::string accesses() const {
        // A file that cannot be opened gives an empty text, not an error. The tests therefore look
        // for lines that must be present, and they read only after leave() has seen the program
        // exit.
        std::ifstream in(m_path);
        std::string line;
        std::string text;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            // Drops everything up to and including the first space. A line without a space stays
            // whole, because npos + 1 wraps round to 0.
            text += line.substr(line.find(' ') + 1) + "\n";
        }
        return text;
    }

private:
    std::filesystem::path m_path;
};

// The three writes that carry a code to DAC_CTRL, DAC_DATA_LO and DAC_DATA_HI.
std::string dac_write_lines(int ctrl, int code) {
    // Each line takes 15 characters, 45 in all, so 96 is ample. Code 1234 is 0x4d2 and gives 0xd2
    // for the low byte and 0x04 for the high one. The hex digits must be lower case, as the text
    // is compared literally with the log.
    char text[96];
    std::snprintf(text, sizeof text, "out 0x302 0x%02x\nout 0x300 0x%02x\nout 0x301 0x%02x\n", ctrl, code & 0xFF, code >> 8);
    return text;
}

// Returns void because ASSERT_TRUE needs that. A failed assertion ends only this function, and the
// calling test carries on with its log checks.
void leave(TmuxSession& session) {
    ASSERT_TRUE(session.wait_for(MENU_PROMPT));
    session.send_keys({"0"});
    EXPECT_EQ(session.wait_for_exit(), 0);
}

TEST(IoTestsInTerminal, SquareWaveTogglesUntilAKey) {
    PortLogFile log("iotest3_square");
    TmuxSession session({IOTEST3, log.option()});
    ASSERT_TRUE(session.wait_for(MENU_PROMPT));
    session.send_keys({"1", "5", "Enter"});
    ASSERT_TRUE(session.wait_for(KEY_TEXT));
    // The vector counts from 0, so rows[17] is the 18th row of the screen.
    const auto rows = session.capture();
    EXPECT_EQ(rows[17], "           Ihr Wunsch ? : Analog-Ausgabe-Kanal ? (1-8) : 5");
    EXPECT_EQ(rows[20], "                      Ausgang toggelt gerade ...");
    EXPECT_EQ(rows[23], "                      Weiter mit beliebiger Taste !");
    session.send_keys({"x"});
    leave(session);
    const std::string accesses = log.accesses();
    // The control byte is the channel less one, so channel 5 is 0x04. The three writes must stand
    // next to each other in the log, as they are searched for as one piece of text. Finding both 0
    // and 4095 shows that the output reached both ends of its range.
    EXPECT_NE(accesses.find(dac_write_lines(0x04, 0)), std::string::npos);
    EXPECT_NE(accesses.find(dac_write_lines(0x04, 4095)), std::string::npos);
}

TEST(IoTestsInTerminal, SinePlaysUntilAKey) {
    PortLogFile log("iotest3_sine");
    TmuxSession session({IOTEST3, log.option()});
    ASSERT_TRUE(session.wait_for(MENU_PROMPT));
    session.send_keys({"2", "3", "Enter"});
    ASSERT_TRUE(session.wait_for(KEY_TEXT));
    const auto rows = session.capture();
    EXPECT_EQ(rows[20], "           Analog-Ausgabe-Kanal ? (1-8) : 3");
    EXPECT_EQ(rows[21], "          Sinuswerte werden gerade ausgegeben ...");
    EXPECT_EQ(rows[24], "          Weiter mit beliebiger Taste !");
    // The cursor counts from 1, unlike the rows: row 25 is rows[24]. Its text is 10 blanks and 29
    // characters long, so column 40 is the cell right behind it.
    EXPECT_EQ(session.cursor().row, 25);
    EXPECT_EQ(session.cursor().column, 40);
    session.send_keys({"x"});
    leave(session);
    // The crest of the table, index 25: 4047.
    EXPECT_NE(log.accesses().find(dac_write_lines(0x02, 4047)), std::string::npos);
}

TEST(IoTestsInTerminal, SingleOutputWritesOnceAndWaitsForAKey) {
    PortLogFile log("iotest3_output");
    TmuxSession session({IOTEST3, log.option()});
    ASSERT_TRUE(session.wait_for(MENU_PROMPT));
    // Channel and value go in as one batch, without waiting for the second prompt, so the program
    // has to keep the keys typed ahead.
    session.send_keys({"3", "6", "Enter", "1", "2", "3", "4", "Enter"});
    ASSERT_TRUE(session.wait_for(KEY_TEXT));
    const auto rows = session.capture();
    EXPECT_EQ(rows[17], "        Analog-Ausgabe-Kanal    (1-8) ?    : 6");
    EXPECT_EQ(rows[20], "        Analog-Ausgabe-Wert  (0-4095) ?    : 1234");
    EXPECT_EQ(rows[23], "                      Weiter mit beliebiger Taste !");
    session.send_keys({"x"});
    leave(session);
    EXPECT_NE(log.accesses().find(dac_write_lines(0x05, 1234)), std::string::npos);
}

TEST(IoTestsInTerminal, SingleInputShowsTheLoopedBackOutput) {
    TmuxSession session({IOTEST3});
    ASSERT_TRUE(session.wait_for(MENU_PROMPT));
    session.send_keys({"4", "1", "Enter"});
    // Output 1 rests at 2048 (0 V), wired to input 1.
    EXPECT_TRUE(session.wait_for("       Analog-Eingabe-Wert ist (digital) --->  : 2048"));
    // Checks the exact row as well, since wait_for is given no position.
    EXPECT_EQ(session.capture()[19], "       Analog-Eingabe-Wert ist (digital) --->  : 2048");
    EXPECT_EQ(session.capture()[23], "             Weiter mit beliebiger Taste !");
    session.send_keys({"x"});
    leave(session);
}

}  // namespace
