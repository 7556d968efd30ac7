/*
 * Drives handle_panel_key with scripted keys and checks the result on the channel table, the
 * screen and the recorded port traffic. Each test builds a fresh PanelAtStart, queues keys, calls
 * handle() once per command and then inspects what changed. A command that needs more keys than
 * were queued throws ScriptExhausted, which lets a test look at the screen while a prompt is still
 * waiting. Every test runs for all four programs, and where their behaviour differs the expected
 * value is picked by comparing the address of the settings object.
 */
#include "panel/panel_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "panel/panel_screen.h"
#include "panel/panel_test_fixture.h"
#include "panel/poll_monitor.h"

namespace {

// The DAC loads seen on the bus: (channel, 16-bit code) per completed dac_write.
std::vector<std::pair<int, int>> dac_loads(const RecordingPortTrace& trace) {
    // The two data bytes are only remembered as they pass; a load counts when the control port
    // 0x302 is written with bits 4 and 5 both set. The low three bits hold the channel minus one,
    // so control bits 010 mean channel 3. Other control writes are skipped.
    std::vector<std::pair<int, int>> loads;
    int low = 0;
    int high = 0;
    for (const PortEvent& event : trace.events()) {
        if (event.kind != PortEvent::Kind::out) continue;
        if (event.port == 0x300) low = event.value;
        if (event.port == 0x301) high = event.value;
        if (event.port == 0x302 && (event.value & 0x30) == 0x30) {
            loads.emplace_back((event.value & 0x07) + 1, static_cast<std::int16_t>(high << 8 | low));
        }
    }
    return loads;
}

// The panel as a monitor has it when its loop begins, with the bus record cleared.
struct PanelAtStart : PanelFixture {
    // The order matters: clearing the trace last removes the port traffic of the start codes, so
    // later checks see only what the command itself did.
    explicit PanelAtStart(const ProgramSettings& program) : PanelFixture(program) {
        draw_panel_screen(panel);
        set_panel_start_codes(panel);
        trace.clear();
    }

    // Hands the next scripted key to the command handler.
    void handle() { handle_panel_key(panel, quit, out_higher, out_lower); }
    // The box frame stands in panel_column, so the field begins one column to its right.
    std::string output_field(int channel) { return text_at(channels[channel].panel_column + 1, 9, 6); }
    std::vector<std::string> screen_rows() {
        std::vector<std::string> rows;
        for (int row = 1; row <= 25; ++row) rows.push_back(this->row(row));
        return rows;
    }

    // These three are handed to the handler by reference and keep their values between handle()
    // calls, as they would in a monitor loop.
    bool quit = false;
    std::int16_t out_higher = 0;
    std::int16_t out_lower = 0;
};

// Pointers rather than copies, because the tests tell the programs apart by address.
const ProgramSettings* const ALL_PROGRAMS[] = {&IOTEST1, &IOTEST2, &IOTEST3, &IOTEST4};

// The offset is spelled out here instead of calling command_row() from the layout header, so
// moving the row there makes these tests fail. With input labels in row 11 the command row is 23,
// with row 12 it is 24.
int command_row_of(const ProgramSettings& program) { return program.panel.input_label_row + 12; }

class PanelCommands : public ::testing::TestWithParam<const ProgramSettings*> {
protected:
    const ProgramSettings& program() const { return *GetParam(); }
    int command_row() const { return command_row_of(program()); }
};

TEST_P(PanelCommands, FunctionKeysStepOneOutputByOneCode) {
    PanelAtStart panel(program());
    panel.keys.press(pc_keys::f(3));
    // Both keys are queued before the first handle(), so the two separate loads also show that one
    // call takes one key.
    panel.keys.press(pc_keys::f(3));
    panel.handle();
    panel.handle();
    EXPECT_EQ(panel.channels[3].dac_code, 2246);
    EXPECT_EQ(dac_loads(panel.trace), (std::vector<std::pair<int, int>>{{3, 2247}, {3, 2246}}));
    // Code 2246 x 2.5 mV - 5.12 V = 0.495 V; column 23 is one past the left frame of channel 3's
    // box.
    EXPECT_EQ(panel.text_at(23, 9, 6), " 0.495");

    panel.trace.clear();
    panel.keys.press(pc_keys::shift_f(8));
    panel.keys.press(pc_keys::shift_f(8));
    panel.handle();
    panel.handle();
    EXPECT_EQ(panel.channels[8].dac_code, 202);
    EXPECT_EQ(dac_loads(panel.trace), (std::vector<std::pair<int, int>>{{8, 201}, {8, 202}}));
    // Channel 8 is unipolar, so there is no offset: 202 x 2.5 mV = 0.505 V.
    EXPECT_EQ(panel.output_field(8), " 0.505");
}

TEST_P(PanelCommands, StepsStopAtTheEndsOfTheDacRangeAndStillWriteTheCode) {
    struct Case {
        int channel;
        std::int16_t before;
        PcKey key;
        int presses;
        std::int16_t after;
        const char* field;
    };
    // In the first case 2248 presses reach code 0 and the other 1952 must stay there. Each case
    // presses at least once more than it takes to reach the end.
    const Case cases[] = {
        {1, 2248, pc_keys::f(1), 4200, 0, "-5.120"},     // bipolar, far past the bottom
        {4, 4094, pc_keys::shift_f(4), 2, 4095, " 5.118"},  // bipolar top: 4095 x 2.5 mV - 5.12 V
        {5, 1, pc_keys::f(5), 2, 0, " 0.000"},           // unipolar bottom
        {8, 4094, pc_keys::shift_f(8), 3, 4095, "10.238"},  // unipolar top
    };
    for (const Case& c : cases) {
        PanelAtStart panel(program());
        const int field_column = panel.channels[c.channel].panel_column + 1;
        // Row 9 apart from the field: the frame and the other fields.
        const auto around_field = [&] {
            // Joins columns 1 up to the field with the columns after it up to 80. For a field in
            // column 3 that is columns 1..2 and 9..80, the second part being 80 - 3 - 5 = 72
            // characters.
            return panel.text_at(1, 9, field_column - 1) + "|" + panel.text_at(field_column + 6, 9, 80 - field_column - 5);
        };
        const std::string around_before = around_field();
        // Sets the table directly, without a DAC load or a redraw, so the presses start next to
        // the limit.
        panel.channels[c.channel].dac_code = c.before;
        for (int i = 0; i < c.presses; ++i) {
            panel.keys.press(c.key);
            panel.handle();
        }
        SCOPED_TRACE("channel " + std::to_string(c.channel));
        EXPECT_EQ(panel.channels[c.channel].dac_code, c.after);
        // Every press writes the DAC, also at the end of the range, and never a code outside it.
        const auto loads = dac_loads(panel.trace);
        ASSERT_EQ(loads.size(), static_cast<std::size_t>(c.presses));
        const auto outside = std::count_if(loads.begin(), loads.end(), [&](const std::pair<int, int>& load) {
            return load.first != c.channel || load.second < 0 || load.second > 4095;
        });
        EXPECT_EQ(outside, 0) << "loads of another channel or outside 0..4095";
        // The last two loads being equal shows that a press at the limit repeats the write instead
        // of skipping it.
        EXPECT_EQ(loads[loads.size() - 2].second, c.after);
        EXPECT_EQ(loads.back().second, c.after);
        EXPECT_EQ(panel.card_model().dac_output_code(c.channel), c.after);
        // The field shows the output's voltage and stays inside its six columns.
        EXPECT_EQ(panel.output_field(c.channel), c.field);
        EXPECT_EQ(around_field(), around_before);
    }
}

TEST_P(PanelCommands, KeysThatAreNoCommandChangeNothing) {
    // The extended codes sit right beside the accepted ranges: F1..F8 are 0x3B..0x42 and
    // Shift+F1..F8 are 0x54..0x5B, so 0x3A, 0x43, 0x53 and 0x5C catch a range check that is off by
    // one. The capitals check that commands are lower case only.
    const PcKey keys[] = {pc_keys::UP,         pc_keys::LEFT,        pc_keys::f(9),
                          pc_keys::f(10),      pc_keys::f(11),       pc_keys::shift_f(9),
                          pc_keys::extended(0x3A), pc_keys::extended(0x43), pc_keys::extended(0x53),
                          pc_keys::extended(0x5C), pc_keys::ch('Q'),     pc_keys::ch('D'),
                          pc_keys::ch('A'),    pc_keys::ch('x'),     pc_keys::ch('5')};
    for (const PcKey key : keys) {
        PanelAtStart panel(program());
        const auto rows_before = panel.screen_rows();
        panel.keys.press(key);
        panel.keys.press(pc_keys::ch('1'));  // must stay in the buffer: one key per call
        panel.handle();
        EXPECT_FALSE(panel.quit);
        // Counts reads as well as writes, so an ignored key may not touch the card at all. The int
        // casts print both key bytes as numbers.
        EXPECT_EQ(panel.trace.events().size(), 0u) << "key " << int(key.character) << "/" << int(key.scan_code);
        EXPECT_EQ(panel.screen_rows(), rows_before);
        for (int channel = 1; channel <= 8; ++channel) {
            // Both start codes stand for 0.5 V: 2248 on the bipolar channels 1..4 and 200 on the
            // unipolar channels 5..8.
            EXPECT_EQ(panel.channels[channel].dac_code, channel <= 4 ? 2248 : 200);
        }
        // Reading '1' next proves that both halves of an extended key were taken and nothing
        // beyond them.
        EXPECT_EQ(panel.console.read_key(), '1');
    }
}

TEST_P(PanelCommands, QuitIsLowerCaseQ) {
    PanelAtStart panel(program());
    panel.keys.type("q");
    panel.handle();
    EXPECT_TRUE(panel.quit);
    EXPECT_EQ(panel.trace.events().size(), 0u);
}

TEST_P(PanelCommands, DigitalValuesAreLimitedAndNotWrittenByTheCommand) {
    // Values above 255 become 255 in every program, but only IOTEST1 also turns negative ones into
    // 255; the others keep -1 or -200 as typed.
    const bool negative_to_255 = &program() == &IOTEST1;
    struct Case {
        const char* entries;
        std::int16_t higher;
        std::int16_t lower;
    };
    const Case cases[] = {
        {"300\r17\r", 255, 17},
        {"-1\r0\r", static_cast<std::int16_t>(negative_to_255 ? 255 : -1), 0},
        {"255\r-200\r", 255, static_cast<std::int16_t>(negative_to_255 ? 255 : -200)},
        {"0\r256\r", 0, 255},
    };
    for (const Case& c : cases) {
        PanelAtStart panel(program());
        panel.keys.type("d");
        panel.keys.type(c.entries);
        panel.handle();
        EXPECT_EQ(panel.out_higher, c.higher) << c.entries;
        EXPECT_EQ(panel.out_lower, c.lower) << c.entries;
        EXPECT_EQ(panel.trace.events().size(), 0u);  // the next bit-row pass writes them
        EXPECT_EQ(panel.trimmed_row(command_row()), "");
    }
}

TEST_P(PanelCommands, DigitalPromptsStandOnTheCommandRow) {
    PanelAtStart panel(program());
    panel.keys.type("d12\r");  // the second entry is still to come
    // The exception leaves the handler in the middle of the command, with the second prompt on
    // screen and the first value already stored in out_higher.
    EXPECT_THROW(panel.handle(), ScriptExhausted);
    EXPECT_EQ(panel.trimmed_row(command_row()), " Digitaler Wert lower (0..255)  ? :");
    EXPECT_EQ(panel.out_higher, 12);
}

TEST_P(PanelCommands, AnalogSetsTheTypedVoltageAsACode) {
    // IOTEST1 rounds to the nearest code, the others cut off. 1.0013 V gives (1.0013 + 5.12) /
    // 0.0025 = 2448.52, hence 2449 or 2448; 10.2372 V gives 4094.88, hence 4095 or 4094.
    const bool rounds = &program() == &IOTEST1;
    struct Case {
        const char* entries;
        int channel;
        std::int16_t code;
        const char* field;  // nullptr: an odd code, whose last shown digit is left open
    };
    const Case cases[] = {
        {"1\r-5.12\r", 1, 0, "-5.120"},
        {"1\r1.0013\r", 1, static_cast<std::int16_t>(rounds ? 2449 : 2448), rounds ? nullptr : " 1.000"},
        {"5\r10.2372\r", 5, static_cast<std::int16_t>(rounds ? 4095 : 4094), rounds ? nullptr : "10.235"},
        {"5\r1\r", 5, 400, " 1.000"},
        {"8\r0\r", 8, 0, " 0.000"},
        {"4\r0\r", 4, 2048, " 0.000"},
    };
    for (const Case& c : cases) {
        PanelAtStart panel(program());
        panel.keys.type("a");
        panel.keys.type(c.entries);
        panel.handle();
        EXPECT_EQ(panel.channels[c.channel].dac_code, c.code) << c.entries;
        // Comparing the whole list also rules out a second load or a load of another channel.
        EXPECT_EQ(dac_loads(panel.trace), (std::vector<std::pair<int, int>>{{c.channel, c.code}}));
        // The field shows the code's voltage, not the typed one.
        if (c.field) {
            EXPECT_EQ(panel.output_field(c.channel), c.field) << c.entries;
        }
        EXPECT_EQ(panel.trimmed_row(command_row()), "");
    }
}

TEST_P(PanelCommands, AnalogBlanksItsRowAsFarAsTheProgramDoes) {
    // Prompt (34) and a 19-character entry reach column 53, beyond the 51 blanks.
    PanelAtStart panel(program());
    panel.keys.type("a1\r1.00130000000000000\r");
    panel.handle();
    // IOTEST2 clears to the end of the row. The others blank columns 1..51, so the last two zeros
    // of the entry survive in columns 52 and 53.
    const bool clears_to_end = &program() == &IOTEST2;
    EXPECT_EQ(panel.trimmed_row(command_row()), clears_to_end ? "" : std::string(51, ' ') + "00");
}

TEST_P(PanelCommands, AnalogOutOfRangeShowsTheMessageAndChangesNothing) {
    // Width of the message including its trailing blanks. The text itself has 34 characters, so
    // IOTEST1 adds 16 blanks and the others 15.
    const std::size_t length = &program() == &IOTEST1 ? 50 : 49;
    // 10.2375 V is the voltage of code 4095 and is already refused, while 10.2372 V is accepted in
    // the test above. The other entries lie below the bipolar range, below zero on a unipolar
    // channel and above the bipolar range.
    for (const char* entries : {"5\r10.2375\r", "1\r-5.13\r", "5\r-1\r", "3\r6\r"}) {
        PanelAtStart panel(program());
        const std::string fields_before = panel.row(9);
        panel.keys.type("a");
        panel.keys.type(entries);
        panel.handle();
        const std::string message = " Spannung ausserhalb der Grenzen !";
        EXPECT_EQ(panel.row(command_row()).substr(0, length), message + std::string(length - message.size(), ' '));
        // Looks at the full row, so leftovers of the prompt or the typed entry behind the message
        // would show.
        EXPECT_EQ(panel.trimmed_row(command_row()), message);
        EXPECT_EQ(dac_loads(panel.trace).size(), 0u) << entries;
        EXPECT_EQ(panel.row(9), fields_before);
        for (int channel = 1; channel <= 8; ++channel) {
            EXPECT_EQ(panel.channels[channel].dac_code, channel <= 4 ? 2248 : 200);
        }
    }
}

TEST_P(PanelCommands, AnalogChannelOutsideOneToEightIsRefusedAtOnce) {
    for (const char* entry : {"0\r", "9\r", "-1\r", "32767\r"}) {
        PanelAtStart panel(program());
        const std::string fields_before = panel.row(9);
        panel.keys.type("a");
        panel.keys.type(entry);
        panel.keys.type("1\r");  // would be the voltage: not asked for
        panel.handle();
        const std::string message = " Kanal ausserhalb der Grenzen !";
        // This message takes its padded width from the program's settings, not from the widths
        // used for the voltage message.
        const auto length = static_cast<std::size_t>(program().panel.message_length);
        EXPECT_EQ(panel.row(command_row()).substr(0, length), message + std::string(length - message.size(), ' '));
        // The '1' is still waiting, so the handler returned without asking for a voltage.
        EXPECT_EQ(panel.console.read_key(), '1') << entry;
        EXPECT_EQ(panel.trace.events().size(), 0u);
        EXPECT_EQ(panel.row(9), fields_before);
    }
}

TEST_P(PanelCommands, MessageStaysUntilTheNextCommandClearsTheRow) {
    PanelAtStart panel(program());
    panel.keys.type("a5\r11\r");
    panel.handle();
    // A step command does not use the command row, so the message must outlive it; only the
    // following "d" wipes it.
    panel.keys.press(pc_keys::f(1));
    panel.handle();
    EXPECT_EQ(panel.trimmed_row(command_row()), " Spannung ausserhalb der Grenzen !");
    panel.keys.type("d1\r2\r");
    panel.handle();
    EXPECT_EQ(panel.trimmed_row(command_row()), "");
}

TEST_P(PanelCommands, RowClearingReachesAsFarAsTheProgramSays) {
    // iotest1 writes 74 blanks before the first prompt of "d" and 75 everywhere
    // else; the others clear to the end of the row. Seen while a prompt waits and
    // after the command.
    struct Case {
        const char* keys;
        bool waits_at_prompt;
        std::string shown;  // from column 1, over the blanked stretch
        int iotest1_blanks;
    };
    const Case cases[] = {
        {"d", true, " Digitaler Wert higher (0..255) ? : ", 74},
        {"d1\r", true, " Digitaler Wert lower (0..255)  ? : ", 75},
        {"d1\r2\r", false, "", 75},
        {"a", true, "Analoger Ausgabekanal (1..8) ?  : ", 75},
        {"a1\r", true, "Analoger Ausgabewert in VOLT ?  : ", 75},
        {"a1\r0\r", false, "", 75},
    };
    for (const Case& c : cases) {
        PanelAtStart panel(program());
        // Fills the row with a visible mark, so that each column the handler leaves alone can be
        // told from a blanked one.
        for (int column = 1; column <= 80; ++column) panel.pc().screen().set_cell(column, command_row(), 'X');
        panel.keys.type(c.keys);
        if (c.waits_at_prompt) {
            // The queued keys end at a prompt, so the throw freezes the row as the user would see
            // it while typing.
            EXPECT_THROW(panel.handle(), ScriptExhausted) << c.keys;
        } else {
            panel.handle();
        }
        const int blanked = &program() == &IOTEST1 ? c.iotest1_blanks : 80;
        // Builds the row as shown text, blanks up to the cleared width, then the surviving marks.
        // For "d" in IOTEST1 that leaves 80 - 74 = 6 marks in columns 75..80; a program that
        // clears to the end leaves none.
        std::string expected = c.shown + std::string(static_cast<std::size_t>(blanked) - c.shown.size(), ' ') +
                               std::string(static_cast<std::size_t>(80 - blanked), 'X');
        while (!expected.empty() && expected.back() == ' ') expected.pop_back();
        EXPECT_EQ(panel.trimmed_row(command_row()), expected) << c.keys;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, PanelCommands, ::testing::ValuesIn(ALL_PROGRAMS),
                         [](const auto& case_info) { return std::string(case_info.param->name); });

}  // namespace
