// How each program takes the key that ends a test: the whole key in iotest1
// and iotest2, one character in iotest3 and iotest4, whose extended keys leave
// their scan code as the menu's next choice.
#include <gtest/gtest.h>

#include <string>

#include "io_tests/io_tests.h"
#include "io_tests/io_tests_test_support.h"
#include "testing/headless_run.h"

namespace {

using pc_keys::alt;
using pc_keys::ch;

const std::string MENU_ITEM_0 = "               0     Ende des Programms";
constexpr std::uint64_t WHILE_RUNNING_NS = 2'000'000;

// Starts menu item 1 to 4 on channel 5 (item 3 with code 100), then the ending key while it runs.
void start_item(HeadlessRun& run, char item, PcKey ending_key) {
    run.keys().type(std::string(1, item));
    run.keys().type("5\r");
    if (item == '3') run.keys().type("100\r");
    run.keys().press(ending_key, WHILE_RUNNING_NS);
}

struct ItemCase {
    const ProgramSettings* program;
    char item;
};

void PrintTo(const ItemCase& c, std::ostream* out) { *out << c.program->name << " item " << c.item; }
std::string name_of(const ::testing::TestParamInfo<ItemCase>& info) {
    return std::string(info.param.program->name) + "_item" + info.param.item;
}

// Alt+B is 0, then scan code 0x30, the character "0".
class OneCharacterEndingKey : public ::testing::TestWithParam<ItemCase> {};

TEST_P(OneCharacterEndingKey, AltBLeavesItsScanCodeForTheMenuWhichEndsTheProgram) {
    HeadlessRun run(*GetParam().program);
    start_item(run, GetParam().item, alt('b'));
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.keys().keys_left(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Programs, OneCharacterEndingKey,
                         ::testing::Values(ItemCase{&IOTEST3, '1'}, ItemCase{&IOTEST3, '2'}, ItemCase{&IOTEST3, '3'},
                                           ItemCase{&IOTEST3, '4'}, ItemCase{&IOTEST4, '1'}, ItemCase{&IOTEST4, '2'},
                                           ItemCase{&IOTEST4, '3'}, ItemCase{&IOTEST4, '4'}),
                         name_of);

class WholeEndingKey : public ::testing::TestWithParam<ItemCase> {};

TEST_P(WholeEndingKey, AltBIsTakenWholeAndTheMenuWaitsForANewKey) {
    HeadlessRun run(*GetParam().program);
    start_item(run, GetParam().item, alt('b'));
    EXPECT_FALSE(run.run().has_value());
    EXPECT_EQ(run.trimmed_row(9), MENU_ITEM_0);
}

// iotest2's item 3 takes no key at all.
INSTANTIATE_TEST_SUITE_P(Programs, WholeEndingKey,
                         ::testing::Values(ItemCase{&IOTEST1, '1'}, ItemCase{&IOTEST1, '2'}, ItemCase{&IOTEST1, '3'},
                                           ItemCase{&IOTEST1, '4'}, ItemCase{&IOTEST2, '1'}, ItemCase{&IOTEST2, '2'},
                                           ItemCase{&IOTEST2, '4'}),
                         name_of);

// Alt+N ("1") and Alt+M ("2") start items 1 and 2 again: a channel typed then gets the wave.
TEST(ExtendedEndingKey, AltNOrAltMStartTheirItemAgain) {
    struct Case {
        const ProgramSettings* program;
        char item;
        PcKey key;
        std::uint16_t first_code;  // what the wave writes first
    };
    for (const Case& c : {Case{&IOTEST3, '1', alt('n'), 0}, Case{&IOTEST4, '1', alt('n'), 0},
                          Case{&IOTEST3, '2', alt('m'), 2048}, Case{&IOTEST4, '2', alt('m'), 2048}}) {
        HeadlessRun run(*c.program);
        start_item(run, c.item, c.key);
        run.keys().type("7\r");
        run.keys().press(ch('x'), WHILE_RUNNING_NS);
        run.keys().type("0");
        ASSERT_EQ(run.run(), 0) << c.program->name << " item " << c.item;
        bool on_channel_7 = false;
        for (const DacWrite& write : item_dac_writes(run.trace().events(), RunEnd::ended)) {
            if (write.ctrl != dac_ctrl_for(7)) continue;
            EXPECT_EQ(write.code, c.first_code) << c.program->name << " item " << c.item;
            on_channel_7 = true;
            break;
        }
        EXPECT_TRUE(on_channel_7) << c.program->name << " item " << c.item;
    }
}

// A function key's scan code is no menu digit: the menu is written again and waits.
TEST(ExtendedEndingKey, F1OnlyRedrawsTheMenu) {
    for (const ProgramSettings* program : {&IOTEST3, &IOTEST4}) {
        HeadlessRun run(*program);
        start_item(run, '1', pc_keys::f(1));
        EXPECT_FALSE(run.run().has_value()) << program->name;
        EXPECT_EQ(run.trimmed_row(9), MENU_ITEM_0) << program->name;
        for (const DacWrite& write : item_dac_writes(run.trace().events(), RunEnd::waiting)) {
            EXPECT_EQ(write.ctrl, dac_ctrl_for(5)) << program->name;  // the square wave's, nothing after it
        }
    }
}

}  // namespace
