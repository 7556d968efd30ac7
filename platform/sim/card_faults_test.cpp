/*
 * Checks the fault description that the simulated card consults, without building a card. Text
 * such as "ain:1:stuck:7" goes in through add, and the tests look either at the fields it sets or
 * at the codes and bits computed from them. Faults accumulate in one object, so the order of
 * checks inside a test matters where more are added later.
 */
#include "platform/sim/card_faults.h"

#include <gtest/gtest.h>

namespace {
TEST(CardFaults, EachFormSetsItsFault) {
    // Channels count from 1 in the text and from 0 in the arrays, so "aout:3:dead" shows up in
    // aout_dead[2].
    CardFaults faults;
    EXPECT_FALSE(faults.any());
    for (const char* text : {"aout:3:dead", "ain:1:stuck:4095", "ain:2:offset:-3.5", "ain:2:gain:1.01", "ain:8:noise:4",
                             "analog:2,7:crossed", "dio:0:stuck0", "dio:15:stuck1", "dio:3,12:shorted", "irq:none"}) {
        EXPECT_TRUE(faults.add(text)) << text;
    }
    EXPECT_TRUE(faults.any());
    EXPECT_TRUE(faults.aout_dead[2]);
    EXPECT_EQ(faults.ain_stuck[0], 4095);
    EXPECT_DOUBLE_EQ(faults.ain_offset[1], -3.5);
    EXPECT_DOUBLE_EQ(faults.ain_gain[1], 1.01);
    EXPECT_EQ(faults.ain_noise[7], 4u);
    EXPECT_EQ(faults.ain_source[1], 7);  // input 2 sees output 7
    EXPECT_EQ(faults.ain_source[6], 2);
    // Digital bits count from 0 in the text too: bit 0 is mask 0x0001 and bit 15 is 0x8000.
    EXPECT_EQ(faults.dio_stuck0, 0x0001);
    EXPECT_EQ(faults.dio_stuck1, 0x8000);
    ASSERT_EQ(faults.dio_shorted.size(), 1u);
    EXPECT_EQ(faults.dio_shorted[0], (std::pair{3, 12}));
    EXPECT_TRUE(faults.irq_none);
}

TEST(CardFaults, MalformedFaultsAreRefusedAndChangeNothing) {
    for (const char* text : {"", "irq", "irq:none:1", "aout:0:dead", "aout:9:dead", "aout:1:alive", "aout:1", "ain:1:stuck:4096",
                             "ain:1:stuck:-1", "ain:1:stuck:12x", "ain:1:stuck", "ain:1:offset:abc", "ain:1:offset:5000",
                             "ain:1:gain:-1", "ain:1:gain:inf", "ain:1:noise:1.5", "ain:x:noise:2", "analog:3,3:crossed",
                             "analog:3:crossed", "analog:1,2,3:crossed", "analog:1,9:crossed", "dio:16:stuck0", "dio:-1:stuck1",
                             "dio:1:stuck2", "dio:4,4:shorted", "dio:4,16:shorted", "AOUT:1:dead", " aout:1:dead"}) {
        // A fresh object for each text, so a field left set by one refused text cannot be blamed
        // on the next.
        CardFaults faults;
        EXPECT_FALSE(faults.add(text)) << text;
        EXPECT_FALSE(faults.any()) << text;
    }
}

TEST(CardFaults, InputCodeTakesStuckFirstThenGainAndOffsetClamped) {
    CardFaults faults;
    faults.add("ain:1:stuck:7");
    faults.add("ain:1:offset:100");
    faults.add("ain:2:gain:1.5");
    faults.add("ain:2:offset:-10");
    faults.add("ain:3:offset:-5");
    EXPECT_EQ(faults.analog_code(1, 3000), 7);
    EXPECT_EQ(faults.analog_code(2, 1000), 1490);
    // 4000 x 1.5 - 10 = 5990, which clamps to 4095; below, 2 - 5 = -3 clamps to 0.
    EXPECT_EQ(faults.analog_code(2, 4000), 4095);
    EXPECT_EQ(faults.analog_code(3, 2), 0);
    EXPECT_EQ(faults.analog_code(4, 1234), 1234);
}

TEST(CardFaults, DigitalBitsShortedToTheirAndThenStuck) {
    CardFaults faults;
    faults.add("dio:0,9:shorted");
    EXPECT_EQ(faults.digital_bits(0x0201), 0x0201);  // both 1
    EXPECT_EQ(faults.digital_bits(0x0001), 0x0000);  // one 0 pulls both down
    // Only bit 9 is 0 here, and the short takes bit 0 down with it: 0xFDFF becomes 0xFDFE.
    EXPECT_EQ(faults.digital_bits(0xFDFF), 0xFDFE);
    faults.add("dio:4:stuck1");
    faults.add("dio:15:stuck0");
    EXPECT_EQ(faults.digital_bits(0x8000), 0x0010);
}
}  // namespace
