#include "platform/comedi/sample_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
constexpr VoltRange BIPOLAR_10{-10.0, 10.0};
constexpr VoltRange BIPOLAR_5{-5.0, 5.0};
constexpr VoltRange CARD_BIPOLAR{-5.12, 5.1175};   // the card's channels 1 to 4
constexpr VoltRange CARD_UNIPOLAR{0.0, 10.2375};   // 5 to 8

TEST(ChooseRange, TheFinestThatHoldsTheSpanElseTheWidest) {
    const struct {
        std::vector<VoltRange> ranges;
        VoltRange span;
        std::optional<std::size_t> chosen;
    } cases[] = {
        {{BIPOLAR_10, BIPOLAR_5}, CARD_BIPOLAR, 0},                               // +-5 V misses -5.12 V
        {{BIPOLAR_5, BIPOLAR_10}, CARD_UNIPOLAR, 1},                              // none holds 10.2375 V: the widest
        {{BIPOLAR_10, {-10.24, 10.24}, {0.0, 20.0}}, CARD_UNIPOLAR, 2},           // both hold it; 0..20 V is finer
        {{BIPOLAR_10, {-10.24, 10.24}, {-5.12, 5.12}}, CARD_BIPOLAR, 2},          // a bound on the span's own bound
        {{{0.0, 5.0}, {0.0, 10.0}, {-1.0, 1.0}}, CARD_BIPOLAR, 1},                // unipolar only: the widest
        {{BIPOLAR_10, {-20.0, 0.0}}, CARD_UNIPOLAR, 0},                           // equal widths: the first
        {{}, CARD_BIPOLAR, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose_range(c.ranges, c.span), c.chosen) << c.span.min << ".." << c.span.max;
    }
}

// A 16-bit channel over +-10 V: 65535 steps of 20 V / 65535 = 0.305 mV.
TEST(SampleMapping, VoltsToSampleIsNearestAndClampedToTheRange) {
    const SampleMapping m = linear_mapping(BIPOLAR_10, 65535);
    const struct {
        double volts;
        lsampl_t sample;
        bool clamped;
    } cases[] = {
        {-10.0, 0, false},
        {10.0, 65535, false},
        {0.0, 32768, false},      // 32767.5: half away from zero
        {-5.12, 15991, false},    // 15990.54
        {5.1175, 49536, false},   // 49536.2
        {10.2375, 65535, true},   // the card's top of channels 5 to 8 is beyond +10 V
        {-10.5, 0, true},
        {NAN, 0, true},
    };
    for (const auto& c : cases) {
        const OutputSample out = volts_to_sample(m, c.volts);
        EXPECT_EQ(out.sample, c.sample) << c.volts;
        EXPECT_EQ(out.clamped, c.clamped) << c.volts;
    }
}

TEST(SampleMapping, SampleToVoltsAtTheBoundsAndBeyondMaxdata) {
    const SampleMapping m = linear_mapping(BIPOLAR_10, 65535);
    EXPECT_DOUBLE_EQ(sample_to_volts(m, 0), -10.0);
    EXPECT_DOUBLE_EQ(sample_to_volts(m, 65535), 10.0);
    EXPECT_NEAR(sample_to_volts(m, 32768), 20.0 / 65535 / 2, 1e-12);
    EXPECT_DOUBLE_EQ(sample_to_volts(m, 70000), 10.0);  // a driver's bad sample is held to maxdata
    const SampleMapping unipolar = linear_mapping({0.0, 5.0}, 4095);
    EXPECT_EQ(volts_to_sample(unipolar, 2.5).sample, 2048u);  // 2047.5
    EXPECT_EQ(volts_to_sample(unipolar, 2.4994).sample, 2047u);
}

// A calibration polynomial of second order, as a software-calibrated device's
// file gives it: evaluated in powers of (x - origin), and the sample held to 0..maxdata.
TEST(SampleMapping, PolynomialsAreEvaluatedAroundTheirOrigin) {
    SampleMapping m = linear_mapping(BIPOLAR_10, 4095);
    m.from_volts.order = 2;
    m.from_volts.expansion_origin = 1.0;
    m.from_volts.coefficients[0] = 100.0;
    m.from_volts.coefficients[1] = 200.0;
    m.from_volts.coefficients[2] = 10.0;
    EXPECT_EQ(volts_to_sample(m, 3.0).sample, 540u);  // 100 + 200 * 2 + 10 * 4
    EXPECT_EQ(volts_to_sample(m, -10.0).sample, 0u);  // 100 - 2200 + 1210 < 0
    EXPECT_EQ(volts_to_sample(m, 10.0).sample, 2710u);
}
}  // namespace
