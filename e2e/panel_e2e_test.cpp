// The monitor panel in a real terminal: item 5 driven with real function keys
// and the "a" and "d" commands, item 6 in each program that offers it, with
// the card jumpered to the line the user names.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/tmux_session.h"

namespace {

std::string binary(const char* name) { return std::string(IOTEST_BIN_DIR) + "/" + name; }

// Eight fields in a row, each a bar, six characters and a bar, as the panel draws them when all
// channels read 0.500. The tests compare whole rows with it, so its spacing must match the screen
// exactly.
const std::string START_FIELDS = " ║ 0.500║  ║ 0.500║  ║ 0.500║  ║ 0.500║  ║ 0.500║  ║ 0.500║  ║ 0.500║  ║ 0.500║";

// Polls until row (1-based) reads exactly the text; the row as last seen.
std::string wait_for_row(const TmuxSession& session, int row, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + TmuxSession::DEFAULT_TIMEOUT;
    std::string seen;
    for (;;) {
        const std::vector<std::string> rows = session.capture();
        // A row past the end of the capture counts as empty, so waiting for "" also succeeds when
        // nothing that far down was captured.
        seen = rows.size() >= static_cast<std::size_t>(row) ? rows[static_cast<std::size_t>(row - 1)] : std::string();
        // The deadline is looked at only after a capture, so the screen is read at least once. On
        // a timeout the caller gets the differing row, and its EXPECT_EQ prints what was really
        // there.
        if (seen == text || std::chrono::steady_clock::now() >= deadline) return seen;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A panel row of fields with one field replaced.
std::string fields_with(int channel, const std::string& field) {
    std::string row = START_FIELDS;
    const std::string bar = "║";
    std::size_t at = 0;
    // Stops just behind the bar that opens the channel's field. Channel 3 needs 2 * 3 - 1 = 5
    // bars: two for each of channels 1 and 2, then its own left one. The channel must be 1 to 8.
    // Adding bar.size() steps over the whole character, which is three bytes in UTF-8.
    for (int k = 0; k < 2 * channel - 1; ++k) at = row.find(bar, at) + bar.size();
    // The field must be six single-byte characters, such as " 0.495", or the rest of the row
    // shifts.
    return row.replace(at, 6, field);
}

// A file that cannot be opened gives an empty string, so a later search in it finds nothing.
std::string read_all(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(PanelInTerminal, Iotest3StepsSetsAndShowsWithRealKeys) {
    TmuxSession session({binary("iotest3")});
    ASSERT_TRUE(session.wait_for("Ihr Wunsch ? :"));
    session.send_keys({"5"});
    EXPECT_EQ(wait_for_row(session, 14, START_FIELDS), START_FIELDS);
    // The capture waits until the input fields are drawn. Its indices count from 0 while
    // wait_for_row counts from 1, so rows[18] is screen row 19.
    const auto rows = session.capture();
    EXPECT_EQ(rows[0], " Testprogramm des AD/DA/IO-Interface für XT/PC/AT  von M.Uster      05.02.1990");
    EXPECT_EQ(rows[6], "  AOUT 1    AOUT 2    AOUT 3    AOUT 4    AOUT 5    AOUT 6    AOUT 7    AOUT 8");
    EXPECT_EQ(rows[11], "  AIN  1    AIN  2    AIN  3    AIN  4    AIN  5    AIN  6    AIN  7    AIN  8");
    EXPECT_EQ(rows[18], "OUT:       _   _   _   _   _   _   _   _        _   _   _   _   _   _   _   _");

    // F3 twice lowers output 3 by two codes; its input follows through the loopback.
    session.send_keys({"F3", "F3"});
    EXPECT_EQ(wait_for_row(session, 9, fields_with(3, " 0.495")), fields_with(3, " 0.495"));
    EXPECT_EQ(wait_for_row(session, 14, fields_with(3, " 0.495")), fields_with(3, " 0.495"));
    session.send_keys({"S-F3", "S-F3"});
    // Output 3 has to be back at 0.500 before going on, since the rows expected later are
    // START_FIELDS with only channel 5 changed.
    EXPECT_EQ(wait_for_row(session, 9, START_FIELDS), START_FIELDS);

    // "a": channel 5 to 2.5 V; the command row is blanked afterwards.
    session.send_keys({"a"});
    ASSERT_TRUE(session.wait_for("Analoger Ausgabekanal (1..8) ?  :"));
    session.send_text("5\r");
    ASSERT_TRUE(session.wait_for("Analoger Ausgabewert in VOLT ?  :"));
    session.send_text("2.5\r");
    EXPECT_EQ(wait_for_row(session, 9, fields_with(5, " 2.500")), fields_with(5, " 2.500"));
    EXPECT_EQ(wait_for_row(session, 14, fields_with(5, " 2.500")), fields_with(5, " 2.500"));
    EXPECT_EQ(wait_for_row(session, 24, ""), "");

    // "d": higher 1, lower 128; iotest3 sends "higher" to 0x306, which comes back as "higher".
    session.send_keys({"d"});
    ASSERT_TRUE(session.wait_for(" Digitaler Wert higher (0..255) ? :"));
    // Both answers are typed ahead, without waiting for the second prompt.
    session.send_text("1\r128\r");
    // Bit 7 is on the left of each group, so 1 lights the right end of "higher" and 128 the left
    // end of "lower". Swapped bytes or reversed bits would light other places.
    const std::string bits = "       _   _   _   _   _   _   _   █        █   _   _   _   _   _   _   _";
    EXPECT_EQ(wait_for_row(session, 19, "OUT:" + bits), "OUT:" + bits);
    EXPECT_EQ(wait_for_row(session, 23, "IN: " + bits), "IN: " + bits);

    session.send_keys({"q"});
    // The "0" must wait for the menu, or the panel could receive it instead.
    ASSERT_TRUE(session.wait_for("Ihr Wunsch ? :"));
    session.send_keys({"0"});
    EXPECT_EQ(session.wait_for_exit(), 0);
}

TEST(PanelInTerminal, Iotest1HasItsLowerHalfOneRowUpAndItsOwnWiring) {
    TmuxSession session({binary("iotest1")});
    ASSERT_TRUE(session.wait_for("Ihr Wunsch ? :"));
    session.send_keys({"5"});
    EXPECT_EQ(wait_for_row(session, 13, START_FIELDS), START_FIELDS);
    EXPECT_EQ(session.capture()[10], "  AIN  1    AIN  2    AIN  3    AIN  4    AIN  5    AIN  6    AIN  7    AIN  8");
    session.send_keys({"F8", "F8"});
    EXPECT_EQ(wait_for_row(session, 13, fields_with(8, " 0.495")), fields_with(8, " 0.495"));

    // "higher" 1 goes to 0x307 and so returns in the input's "lower" group.
    session.send_keys({"d"});
    ASSERT_TRUE(session.wait_for(" Digitaler Wert higher (0..255) ? :"));
    session.send_text("1\r0\r");
    const std::string out_bits = "       _   _   _   _   _   _   _   █        _   _   _   _   _   _   _   _";
    // With "lower" sent as 0, the one lit bit shows which group the byte came back in.
    const std::string in_bits = "       _   _   _   _   _   _   _   _        _   _   _   _   _   _   _   █";
    EXPECT_EQ(wait_for_row(session, 18, "OUT:" + out_bits), "OUT:" + out_bits);
    EXPECT_EQ(wait_for_row(session, 22, "IN: " + in_bits), "IN: " + in_bits);

    session.send_keys({"q"});
    ASSERT_TRUE(session.wait_for("Ihr Wunsch ? :"));
    session.send_keys({"0"});
    EXPECT_EQ(session.wait_for_exit(), 0);
}

struct IrqCase {
    const char* program;
    int irq_line;  // the card's jumper, and the line the user names
    const char* prompt;
    const char* vector_line;  // in the port log
    const char* mask_line;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in IrqCase's namespace.
// Failures then name the program.
void PrintTo(const IrqCase& c, std::ostream* out) { *out << c.program; }

class IrqMonitorInTerminal : public testing::TestWithParam<IrqCase> {};

TEST_P(IrqMonitorInTerminal, InputsArriveByInterruptAndQuitGivesTheLineBack) {
    const IrqCase& c = GetParam();
    // The program's name in the path keeps cases that run side by side from sharing a log.
    const std::string log = testing::TempDir() + c.program + "_irq_port.log";
    TmuxSession session({binary(c.program), "--irq-line=" + std::to_string(c.irq_line), "--port-log=" + log});
    ASSERT_TRUE(session.wait_for("Ihr Wunsch ? :"));
    session.send_keys({"6"});
    EXPECT_EQ(wait_for_row(session, 10, c.prompt), c.prompt);
    // The number typed must equal the one given in --irq-line, because the program listens on the
    // former and the card interrupts on the latter.
    session.send_text(std::to_string(c.irq_line) + "\r");
    EXPECT_EQ(wait_for_row(session, 14, START_FIELDS), START_FIELDS);

    session.send_keys({"F3", "F3"});
    EXPECT_EQ(wait_for_row(session, 9, fields_with(3, " 0.495")), fields_with(3, " 0.495"));
    EXPECT_EQ(wait_for_row(session, 14, fields_with(3, " 0.495")), fields_with(3, " 0.495"));

    session.send_keys({"q"});
    ASSERT_TRUE(session.wait_for("Ihr Wunsch ? :"));
    session.send_keys({"0"});
    EXPECT_EQ(session.wait_for_exit(), 0);

    // Read only after the program has ended, when its log is complete.
    const std::string port_log = read_all(log);
    // Each search asks whether an event occurs anywhere in the log, not in which order. The
    // leading space and the newline make it match the whole event after the time.
    EXPECT_NE(port_log.find(c.vector_line), std::string::npos);
    EXPECT_NE(port_log.find(c.mask_line), std::string::npos);
    EXPECT_NE(port_log.find(" iret\n"), std::string::npos);
    EXPECT_NE(port_log.find(" out 0x020 0x20\n"), std::string::npos);  // end of interrupt
    // Teardown: the card's interrupt output off, then ADC_CTRL to 0x71.
    EXPECT_NE(port_log.find(" out 0x305 0x00\n"), std::string::npos);
}

// The vector is 0x08 plus the line: 3 gives 0x0b, 5 gives 0x0d, 7 gives 0x0f. A clear bit in the
// mask lets its line through, and each mask here is 0xb8 without the line's bit: 0xb0 lacks bit 3,
// 0x98 bit 5, 0x38 bit 7. A new case needs all three values to agree. The program names also
// become the test names, so each may appear only once.
INSTANTIATE_TEST_SUITE_P(
    Programs, IrqMonitorInTerminal,
    testing::Values(
        IrqCase{"iotest2", 3, "          Welcher Hardware-IRQ wird verwandt ( Default = 3 ) ?   :", " int 0x0b\n",
                " out 0x021 0xb0\n"},
        IrqCase{"iotest3", 7, "          Welcher Hardware-IRQ wird verwandt ( Default = 3) ?   :", " int 0x0f\n",
                " out 0x021 0x38\n"},
        IrqCase{"iotest4", 5, "          Welcher Hardware-IRQ wird verwandt ( Default = 3) ?   :", " int 0x0d\n",
                " out 0x021 0x98\n"}),
    [](const auto& case_info) { return std::string(case_info.param.program); });

}  // namespace
