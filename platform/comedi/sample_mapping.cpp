/*
 * Picks a range for a span of volts and converts between volts and samples through a pair of
 * polynomials. Without calibration, linear_mapping fills both as first-order polynomials, so the
 * two conversions run the same way for either kind of device.
 */
#include "platform/comedi/sample_mapping.h"

#include <algorithm>
#include <cmath>

std::optional<std::size_t> choose_range(std::span<const VoltRange> ranges, VoltRange span) {
    std::optional<std::size_t> finest;
    std::optional<std::size_t> widest;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const VoltRange& range = ranges[i];
        // The strict comparison keeps the first of equally wide ranges.
        if (range.holds(span) && (!finest || range.width() < ranges[*finest].width())) finest = i;
        if (!widest || range.width() > ranges[*widest].width()) widest = i;
    }
    return finest ? finest : widest;
}

SampleMapping linear_mapping(VoltRange range, lsampl_t maxdata) {
    SampleMapping mapping;
    mapping.range = range;
    mapping.maxdata = maxdata;
    // Both maxdata and the range's width must be nonzero, as each ends up as a divisor.
    const double volts_per_step = range.width() / maxdata;
    mapping.to_volts.order = 1;
    mapping.to_volts.expansion_origin = 0.0;
    mapping.to_volts.coefficients[0] = range.min;
    mapping.to_volts.coefficients[1] = volts_per_step;
    mapping.from_volts.order = 1;
    // Expanding around range.min makes the constant term 0: for -10..10 V and maxdata 65535, -5.12
    // V gives 4.88 * 3276.75 = 15990.54, rounded to 15991.
    mapping.from_volts.expansion_origin = range.min;
    mapping.from_volts.coefficients[0] = 0.0;
    mapping.from_volts.coefficients[1] = 1.0 / volts_per_step;
    return mapping;
}

namespace {
// A polynomial at x, as comedilib defines it (powers of x - expansion_origin).
double evaluate(const comedi_polynomial_t& polynomial, double x) {
    double value = 0.0;
    double power = 1.0;
    for (unsigned i = 0; i <= polynomial.order && i < COMEDI_MAX_NUM_POLYNOMIAL_COEFFICIENTS; ++i) {
        value += polynomial.coefficients[i] * power;
        power *= x - polynomial.expansion_origin;
    }
    return value;
}
}  // namespace

// comedilib's own from_physical wraps a value below 0 or above maxdata, so the
// voltage is held to the range and the sample to 0..maxdata here.
OutputSample volts_to_sample(const SampleMapping& mapping, double volts) {
    OutputSample out;
    double held = volts;
    if (!(held >= mapping.range.min)) held = mapping.range.min;  // also NaN
    if (held > mapping.range.max) held = mapping.range.max;
    // NaN was replaced by range.min and compares unequal, so it counts as clamped too.
    out.clamped = held != volts;
    const double sample = std::round(evaluate(mapping.from_volts, held));
    // A calibration polynomial can leave 0..maxdata even for a voltage inside the range; the clamp
    // must precede the cast, because converting a negative double to an unsigned type is
    // undefined. This clamp does not set out.clamped.
    out.sample = static_cast<lsampl_t>(std::clamp(sample, 0.0, static_cast<double>(mapping.maxdata)));
    return out;
}

double sample_to_volts(const SampleMapping& mapping, lsampl_t sample) {
    return evaluate(mapping.to_volts, static_cast<double>(std::min(sample, mapping.maxdata)));
}
