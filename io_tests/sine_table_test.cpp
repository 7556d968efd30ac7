// The sine tables of the four programs against values computed here in long
// double from each program's formula, and against the known entries.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "io_tests/sine_table.h"
#include "programs/program_settings.h"

namespace {

SineTable table_of(const ProgramSettings& program) {
    const SineWaveSettings& s = program.io_tests.sine_wave;
    return build_sine_table(s.angle, s.arithmetic, s.real_to_code);
}

// 2048 + 2000 sin(angle) in long double, far more exact than any entry needs
// except where the exact value is a whole number.
long double reference_value(int i, SineAngle angle) {
    long double x = 0.0L;
    switch (angle) {
    case SineAngle::i_times_6_283: x = i * 6.283L / 100.0L; break;
    case SineAngle::two_i_times_3_1415927: x = (2 * i) * 3.1415927L / 100.0L; break;
    case SineAngle::i_times_two_pi: x = i * 2 * std::numbers::pi_v<long double> / 100.0L; break;
    }
    return 2048.0L + 2000.0L * std::sin(x);
}

TEST(SineTable, KnownEntriesOfEachProgram) {
    struct Known {
        const ProgramSettings* program;
        std::array<int, 7> codes;  // indices 0, 1, 10, 25, 50, 75, 99
    };
    const int indices[] = {0, 1, 10, 25, 50, 75, 99};
    for (const Known& known : {Known{&IOTEST1, {2048, 2174, 3224, 4048, 2048, 48, 1922}},
                               Known{&IOTEST2, {2048, 2173, 3223, 4047, 2047, 48, 1922}},
                               Known{&IOTEST3, {2048, 2173, 3223, 4047, 2048, 48, 1922}},
                               Known{&IOTEST4, {2048, 2173, 3223, 4047, 2048, 48, 1922}}}) {
        const SineTable table = table_of(*known.program);
        for (std::size_t k = 0; k < 7; ++k) {
            EXPECT_EQ(table[static_cast<std::size_t>(indices[k])], known.codes[k])
                << known.program->name << " index " << indices[k];
        }
    }
}

TEST(SineTable, Iotest1RoundsItsOwnAngleToTheNearestCode) {
    const SineTable table = table_of(IOTEST1);
    for (int i = 0; i < SINE_POINTS; ++i) {
        EXPECT_EQ(table[static_cast<std::size_t>(i)], std::lrint(reference_value(i, SineAngle::i_times_6_283)))
            << "index " << i;
    }
}

TEST(SineTable, Iotest2TruncatesEveryEntryOfItsOwnAngle) {
    const SineTable table = table_of(IOTEST2);
    for (int i = 0; i < SINE_POINTS; ++i) {
        EXPECT_EQ(table[static_cast<std::size_t>(i)],
                  static_cast<long>(std::trunc(reference_value(i, SineAngle::two_i_times_3_1415927))))
            << "index " << i;
    }
}

// The exact value, truncated; whole only at 0, 25, 50 and 75, where the crest
// of the 40-bit format lands one code low.
TEST(SineTable, Iotest3And4TruncateTheExactSineExceptAtTheCrest) {
    for (const ProgramSettings* program : {&IOTEST3, &IOTEST4}) {
        const SineTable table = table_of(*program);
        for (int i = 0; i < SINE_POINTS; ++i) {
            long expected = static_cast<long>(std::trunc(reference_value(i, SineAngle::i_times_two_pi)));
            if (i == 0 || i == 50) expected = 2048;
            if (i == 25) expected = 4047;
            if (i == 75) expected = 48;
            EXPECT_EQ(table[static_cast<std::size_t>(i)], expected) << program->name << " index " << i;
        }
    }
}

TEST(SineTable, Iotest1Lies55EntriesOneCodeAboveIotest3AndNoneFurther) {
    const SineTable rounded = table_of(IOTEST1);
    const SineTable truncated = table_of(IOTEST3);
    int higher = 0;
    for (std::size_t i = 0; i < rounded.size(); ++i) {
        const int difference = rounded[i] - truncated[i];
        EXPECT_TRUE(difference == 0 || difference == 1) << "index " << i << " differs by " << difference;
        if (difference == 1) ++higher;
    }
    EXPECT_EQ(higher, 55);
}

TEST(SineTable, EveryEntryLiesBetween48And4048) {
    for (const ProgramSettings* program : {&IOTEST1, &IOTEST2, &IOTEST3, &IOTEST4}) {
        for (const std::int16_t code : table_of(*program)) {
            EXPECT_GE(code, 48) << program->name;
            EXPECT_LE(code, 4048) << program->name;
        }
    }
}

// Double precision with pi puts the crest exactly on 4048: the 40-bit format is what makes it 4047.
TEST(SineTable, DoublePrecisionWithPiWouldGive4048AtTheCrest) {
    EXPECT_EQ(build_sine_table(SineAngle::i_times_two_pi, SineArithmetic::double_precision, RealToCode::truncate)[25],
              4048);
}

}  // namespace
