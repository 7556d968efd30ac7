/*
 * Pins the computed scan codes to literal values, chiefly at the ends of each key row and where
 * the numbering jumps.
 */
#include "platform/pc_key.h"

#include <gtest/gtest.h>

namespace {

TEST(PcKeys, AltScanCodesOfLettersAndDigits) {
    struct Case {
        char c;
        std::uint8_t scan;
    };
    // Mixed case shows that case is ignored; '9' gives 0x78 + 8 = 0x80, and '0' comes after it.
    const Case cases[] = {{'q', 0x10}, {'P', 0x19}, {'a', 0x1E}, {'l', 0x26}, {'z', 0x2C},
                          {'b', 0x30}, {'N', 0x31}, {'m', 0x32}, {'1', 0x78}, {'9', 0x80}, {'0', 0x81}};
    for (const Case& c : cases) EXPECT_EQ(pc_keys::alt(c.c), pc_keys::extended(c.scan)) << c.c;
    EXPECT_EQ(pc_keys::alt('#'), PcKey{});
}

TEST(PcKeys, FunctionKeyScanCodes) {
    EXPECT_EQ(pc_keys::f(1).scan_code, 0x3B);
    EXPECT_EQ(pc_keys::f(10).scan_code, 0x44);
    // F11 does not continue from F10's 0x44.
    EXPECT_EQ(pc_keys::f(11).scan_code, 0x85);
    EXPECT_EQ(pc_keys::f(12).scan_code, 0x86);
    EXPECT_EQ(pc_keys::shift_f(1).scan_code, 0x54);
    EXPECT_EQ(pc_keys::shift_f(10).scan_code, 0x5D);
}

}  // namespace
