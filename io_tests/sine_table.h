#pragma once
// The sine table of menu item 2: one period of 100 DAC codes around mid-scale,
// 2048 + 2000 x sin(angle of i), computed in the program's number format and
// converted by its rule.
//
// The 40-bit format (iotest3, iotest4) is modelled as a 40-bit mantissa with
// every result chopped toward zero; its constants (pi) are rounded to nearest.
// Chopping is what puts index 25 at 4047: the sine at the crest comes out one
// unit of the mantissa below 1, and 2048 + 2000 x (1 - 2^-40) truncates to
// 4047, where a double-precision computation with pi gives exactly 1 and 4048.
// Every other index is the truncation of the exact value (checked in the tests).
#include <array>
#include <cstdint>

#include "channels/channel_table.h"
#include "io_tests/io_test_settings.h"

inline constexpr int SINE_POINTS = 100;
using SineTable = std::array<std::int16_t, SINE_POINTS>;

SineTable build_sine_table(SineAngle angle, SineArithmetic arithmetic, RealToCode rule);
