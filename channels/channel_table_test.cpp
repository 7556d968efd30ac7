/*
 * Checks the channel table's arithmetic under both rounding rules, then the port writes of a
 * reset. The arithmetic tests need no card; the reset test runs a card on a simulated PC and
 * compares the recorded port events, in order, with a list built by hand.
 */
#include "channels/channel_table.h"

#include <gtest/gtest.h>

#include "card/card.h"
#include "card/card_routines.h"
#include "platform/sim/sim_pc.h"
#include "testing/recording_port_trace.h"

namespace {
constexpr RealToCode NEAREST = RealToCode::nearest_even;
constexpr RealToCode TRUNCATE = RealToCode::truncate;

// 2.5 and 3.5 together tell halves-to-even from the other tie rules: rounding halves up would give
// 3 for 2.5, rounding them down would give 3 for 3.5. The negative values show that truncation
// moves toward zero and not to the lower integer.
TEST(RealToCode, NearestSendsHalvesToEvenAndTruncateGoesTowardZero) {
    const struct {
        double value;
        long nearest;
        long truncated;
    } cases[] = {{2.5, 2, 2}, {3.5, 4, 3}, {2448.52, 2449, 2448}, {4094.92, 4095, 4094}, {-1.5, -2, -1}, {-0.7, -1, 0}, {0.04, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(real_to_code(NEAREST, c.value), c.nearest) << c.value;
        EXPECT_EQ(real_to_code(TRUNCATE, c.value), c.truncated) << c.value;
    }
}

TEST(ChannelTable, ConstantsAndZeroCodesForBothRules) {
    for (RealToCode rule : {NEAREST, TRUNCATE}) {
        ChannelTable table(rule, true);
        for (int channel = 1; channel <= 8; ++channel) {
            EXPECT_EQ(table[channel].panel_column, 2 + 10 * (channel - 1));
            EXPECT_EQ(table[channel].out_low, channel <= 4 ? -5.12 : 0.0);
            EXPECT_EQ(table[channel].in_low, table[channel].out_low);
            // Exactly 2048, not 2047, under truncation too.
            EXPECT_EQ(table.zero_code(channel), channel <= 4 ? 2048 : 0) << channel;
        }
    }
}

TEST(ChannelTable, ConstantsAreZeroUntilFilledWhenNotSetAtLoad) {
    ChannelTable table(TRUNCATE, false);
    EXPECT_EQ(table[1].panel_column, 0);
    EXPECT_EQ(table[1].out_low, 0.0);
    table.fill_constants();
    EXPECT_EQ(table[1].out_low, -5.12);
}

// The products are inexact in binary, hence the tolerance. Channel 4 at code 4095 gives 10.2375 -
// 5.12 = 5.1175, one step short of +5.12.
TEST(ChannelTable, CodesToVolts) {
    ChannelTable table(TRUNCATE, true);
    EXPECT_NEAR(table.code_to_volts(1, 2048), 0.0, 1e-12);
    EXPECT_NEAR(table.code_to_volts(5, 400), 1.0, 1e-12);
    EXPECT_NEAR(table.code_to_volts(4, 4095), 5.1175, 1e-12);
    EXPECT_NEAR(table.code_to_volts(8, 4095), FULL_SPAN, 1e-12);
    EXPECT_NEAR(table.input_volts(1, 0), -5.12, 1e-12);
    EXPECT_NEAR(table.input_volts(6, 2000), 5.0, 1e-12);
}

TEST(ChannelTable, VoltsToCodeForBothRulesWithInclusiveBounds) {
    const struct {
        int channel;
        double volts;
        std::optional<std::int16_t> nearest;
        std::optional<std::int16_t> truncated;
    } cases[] = {
        {5, 0.0, 0, 0},
        {1, 0.0, 2048, 2048},
        {5, 1.0, 400, 400},
        {5, 10.2375, std::nullopt, std::nullopt},
        {5, 10.2372, 4095, 4094},
        {1, -5.12, 0, 0},
        {1, -5.13, std::nullopt, std::nullopt},
        {1, 1.0012, 2449, 2448},
        {5, -0.0001, 0, 0},  // v = 0 lies on the lower bound: accepted
        {5, -0.0002, std::nullopt, std::nullopt},
        {4, 5.1173, 4095, 4094},  // 4094.96
        {4, 5.1175, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChannelTable(NEAREST, true).volts_to_code(c.channel, c.volts), c.nearest) << c.channel << " " << c.volts;
        EXPECT_EQ(ChannelTable(TRUNCATE, true).volts_to_code(c.channel, c.volts), c.truncated) << c.channel << " " << c.volts;
    }
}

TEST(ResetOutputs, HidesTheCursorWritesZeroVoltCodesInOrderThenBothDigitalBytes) {
    SimPc pc{Pace::unpaced};
    CardOn<SimPc> card{pc};
    RecordingPortTrace trace;
    // The trace is attached just before the reset, so the events compared below hold nothing from
    // setting up the card.
    pc.set_port_trace(&trace);
    // Built without constants, so the codes 2048 below can come out only if the reset fills the
    // table before it computes them.
    ChannelTable table(TRUNCATE, false);
    reset_outputs(table, card);

    EXPECT_FALSE(pc.screen().cursor_type().visible());
    std::vector<PortEvent> expected;
    const std::int16_t codes[] = {2048, 2048, 2048, 2048, 0, 0, 0, 0};
    for (int channel = 1; channel <= 8; ++channel) {
        const auto c = static_cast<std::uint8_t>(channel - 1);
        const auto code = static_cast<std::uint16_t>(codes[channel - 1]);
        // Six writes a channel: the zero-based channel number, the code's low and high byte, then
        // the number again with bits 0x30, with 0x20 and plain. For 2048 (0x0800) the low byte is
        // 0 and the high byte 8.
        expected.insert(expected.end(), {PortEvent::out(0x302, c), PortEvent::out(0x300, static_cast<std::uint8_t>(code & 0xFF)),
                                         PortEvent::out(0x301, static_cast<std::uint8_t>(code >> 8)),
                                         PortEvent::out(0x302, c | 0x30), PortEvent::out(0x302, c | 0x20), PortEvent::out(0x302, c)});
        EXPECT_EQ(table[channel].dac_code, codes[channel - 1]);
    }
    expected.insert(expected.end(), {PortEvent::out(0x306, 0), PortEvent::out(0x307, 0)});
    EXPECT_EQ(trace.events(), expected);
    EXPECT_EQ(table[3].panel_column, 22);
    // The reset leaves the input code as it was, here still its initial 0.
    EXPECT_EQ(table[1].in_code, 0);
}
}  // namespace
