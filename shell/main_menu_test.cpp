// The program shell on a headless console: the menu screens of the four
// programs, how keys become choices, and the rest state at start and end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/card.h"
#include "card/card_routines.h"
#include "shell/main_menu.h"
#include "testing/headless_run.h"

namespace {

using pc_keys::alt;
using pc_keys::ch;

const std::string TITLE = "     Testprogramm für das AD/DA/IO-Interface für IBM-PC/XT/AT von M.Uster";
const std::vector<std::string> ITEMS = {
    "               0     Ende des Programms",
    "               1     Rechteck-Ausgabe auf beliebigem Analog-Kanal",
    "               2     Sinus-Ausgabe auf beliebigem Analog-Kanal",
    "               3     Analog-Ausgabe mit Einzelwerten",
    "               4     Analog-Einlesen mit Einzelwerten",  // its trailing blank is trimmed here
    "               5     Alle Ein/Ausgaben per Polling darstellen",
    "               6     Alle Ein/Ausgaben per Interrupt darstellen",
};

// What differs between the programs' menu screens; the title and the item texts are common to all
// cases.
struct MenuCase {
    const ProgramSettings* program;
    bool item_6;
    int prompt_row;
    std::string prompt;  // trimmed
    int cursor_column;
};

// GoogleTest finds this by argument-dependent lookup and prints the program's name for a case
// instead of its raw bytes.
void PrintTo(const MenuCase& c, std::ostream* out) { *out << c.program->name; }

std::vector<std::string> expected_menu(const MenuCase& c) {
    // 26 entries let screen rows 1 to 25 be used directly as indexes; entry 0 stays unused. Rows
    // not filled below stay empty, so the test also checks that nothing else is on the screen.
    std::vector<std::string> rows(26);
    rows[4] = TITLE;
    for (int item = 0; item <= (c.item_6 ? 6 : 5); ++item) rows[static_cast<std::size_t>(9 + item)] = ITEMS[static_cast<std::size_t>(item)];
    rows[static_cast<std::size_t>(c.prompt_row)] = c.prompt;
    return rows;
}

class MenuScreen : public ::testing::TestWithParam<MenuCase> {};

TEST_P(MenuScreen, ShowsEveryRowAndLeavesTheHiddenCursorBehindThePrompt) {
    const MenuCase& c = GetParam();
    HeadlessRun run(*c.program);
    EXPECT_FALSE(run.run().has_value());  // waits at the menu
    const auto expected = expected_menu(c);
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(run.trimmed_row(row), expected[static_cast<std::size_t>(row)]) << "row " << row;
    EXPECT_EQ(run.pc().screen().cursor_row(), c.prompt_row);
    // The prompt's trailing blank is trimmed from the row text but still moves the cursor: 24
    // visible columns plus the blank end in column 25, which leaves the cursor in column 26.
    EXPECT_EQ(run.pc().screen().cursor_column(), c.cursor_column);
    EXPECT_FALSE(run.pc().screen().cursor_type().visible());
}

INSTANTIATE_TEST_SUITE_P(
    Programs, MenuScreen,
    ::testing::Values(MenuCase{&IOTEST1, false, 19, "          Ihr Wunsch ? :", 26},
                      MenuCase{&IOTEST2, true, 20, "           Ihr Wunsch ? :", 27},
                      MenuCase{&IOTEST3, true, 20, "           Ihr Wunsch ? :", 27},
                      MenuCase{&IOTEST4, true, 20, "           Ihr Wunsch ? :", 27}),
    [](const auto& case_info) { return std::string(case_info.param.program->name); });

// The writes of the rest state: 0-V codes on channels 1..8 in order, then both digital bytes 0.
std::vector<PortEvent> rest_state_writes() {
    std::vector<PortEvent> events;
    for (int channel = 1; channel <= 8; ++channel) {
        // 2048 is 0x800, so channels 1 to 4 get low byte 0 and high byte 8, while channels 5 to 8
        // get 0 for both. Channel 5, with c = 4, gives the control writes 4, 0x34, 0x24 and 4
        // around its data. All eight channels make 48 events, and the digital bytes bring the
        // total to 50.
        const int code = channel <= 4 ? 2048 : 0;
        const auto c = static_cast<std::uint8_t>(channel - 1);
        for (auto [port, value] : {std::pair{DAC_CTRL, c}, {DAC_DATA_LO, static_cast<std::uint8_t>(code & 0xFF)},
                                   {DAC_DATA_HI, static_cast<std::uint8_t>(code >> 8)},
                                   {DAC_CTRL, static_cast<std::uint8_t>(c | 0x30)},
                                   {DAC_CTRL, static_cast<std::uint8_t>(c | 0x20)}, {DAC_CTRL, c}}) {
            events.push_back(PortEvent::out(port, value));
        }
    }
    events.push_back(PortEvent::out(DIO_HIGHER, 0));
    events.push_back(PortEvent::out(DIO_LOWER, 0));
    return events;
}

class EveryProgram : public ::testing::TestWithParam<const ProgramSettings*> {};

// The start-up and the shut-down each write the rest state, and the menu itself touches no port,
// so exactly two copies are expected. The last menu stays on the screen because nothing clears it
// after the loop.
TEST_P(EveryProgram, ZeroAtOnceWritesTheRestStateTwiceAndEndsWithTheMenuShown) {
    HeadlessRun run(*GetParam());
    run.keys().type("0");
    EXPECT_EQ(run.run(), 0);
    auto expected = rest_state_writes();
    // A separate copy is needed because a vector's insert must not be given a range of its own
    // elements.
    const auto once = expected;
    expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_EQ(run.trace().events(), expected);
    EXPECT_EQ(run.trimmed_row(9), ITEMS[0]);
    EXPECT_TRUE(run.pc().screen().cursor_type().visible());
    EXPECT_EQ(run.pc().screen().cursor_type(), (CursorType{7, 9}));
}

// '7' is the first character past the accepted range. In one-character programs the scan codes of
// F1 (0x3B, ';') and Up (0x48, 'H') are read as choices too, and neither is an item. The script
// runs out at the menu, so the shut-down writes never come.
TEST_P(EveryProgram, KeysThatAreNoMenuItemOnlyRedrawTheMenu) {
    HeadlessRun run(*GetParam());
    run.keys().type("x7Q ");
    run.keys().press(pc_keys::f(1));
    run.keys().press(pc_keys::UP);
    EXPECT_FALSE(run.run().has_value());
    EXPECT_EQ(run.trace().events(), rest_state_writes());  // nothing but the start-up
    EXPECT_EQ(run.trimmed_row(4), TITLE);
    EXPECT_EQ(run.trimmed_row(9), ITEMS[0]);
}

INSTANTIATE_TEST_SUITE_P(Programs, EveryProgram, ::testing::Values(&IOTEST1, &IOTEST2, &IOTEST3, &IOTEST4),
                         [](const auto& case_info) { return std::string(case_info.param->name); });

// Choices on the shell itself, with menu items that count their calls.
class Choices : public ::testing::Test {
protected:
    // Runs the shell directly with a table of its own; the HeadlessRun only lends its simulated PC
    // and scripted keys. Returns the shell's exit status, or -1 if the keys run out at the menu.
    // calls is not cleared here, so a test that runs several programs must do it.
    int run_with(const ProgramSettings& program, const std::vector<PcKey>& keys) {
        HeadlessRun run(program);
        for (const PcKey& key : keys) run.keys().press(key);
        Console console(run.pc(), program.console);
        CardOn<SimPc> card(run.pc());
        ChannelTable channels(program.real_to_code, program.channel_constants_at_load);
        MenuTable items{};
        // item is captured by value because the entry is called long after the loop variable is
        // gone. Entry 0 stays empty, since the menu handles '0' before it looks at the table.
        for (std::size_t item = 1; item <= 6; ++item) items[item] = [this, item] { calls.push_back(static_cast<int>(item)); };
        try {
            return run_shell(console, card, channels, program.menu, items);
        } catch (const ScriptExhausted&) {
            return -1;
        }
    }
    std::vector<int> calls;
};

// Such a key is read as two characters: first 0, which matches no item and only redraws the menu,
// then its scan code. Alt-N is 0x31 ('1'), Alt-M 0x32 ('2') and Alt-B 0x30 ('0'), so the script
// runs items 1 and 2, passes over F1 and quits.
TEST_F(Choices, OneCharacterProgramsTakeTheScanCodeOfAnExtendedKeyAsTheNextChoice) {
    for (const ProgramSettings* program : {&IOTEST3, &IOTEST4}) {
        calls.clear();
        EXPECT_EQ(run_with(*program, {alt('n'), alt('m'), pc_keys::f(1), alt('b')}), 0) << program->name;
        EXPECT_EQ(calls, (std::vector<int>{1, 2})) << program->name;
    }
}

TEST_F(Choices, WholeKeyProgramsDropExtendedKeys) {
    for (const ProgramSettings* program : {&IOTEST1, &IOTEST2}) {
        calls.clear();
        // If the scan code of Alt-B leaked through as '0', the shell would end with 0 instead of
        // running out of keys.
        EXPECT_EQ(run_with(*program, {alt('n'), alt('m'), alt('b')}), -1) << program->name;  // still at the menu
        EXPECT_TRUE(calls.empty()) << program->name;
        EXPECT_EQ(run_with(*program, {alt('b'), ch('3'), ch('0')}), 0) << program->name;
        EXPECT_EQ(calls, (std::vector<int>{3})) << program->name;
    }
}

TEST_F(Choices, SixRunsItemSix) {
    EXPECT_EQ(run_with(IOTEST2, {ch('6'), ch('0')}), 0);
    EXPECT_EQ(calls, (std::vector<int>{6}));
}

// run_with fills entry 6 for every program, so it cannot show this. Here the program runs with its
// own table, and '6' must cause no port access beyond the start-up. Row 15 stays blank and the
// prompt stands on row 19.
TEST(WholeProgram, IotestOneTreatsSixLikeAnyOtherKey) {
    HeadlessRun run(IOTEST1);
    run.keys().type("6");
    EXPECT_FALSE(run.run().has_value());
    EXPECT_EQ(run.trace().events(), rest_state_writes());
    EXPECT_EQ(run.trimmed_row(15), "");
    EXPECT_EQ(run.trimmed_row(19), "          Ihr Wunsch ? :");
}

}  // namespace
