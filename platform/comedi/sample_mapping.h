#pragma once
// Volts and a Comedi channel's samples: which of the device's ranges a card
// channel uses, and the conversions both ways through the channel's
// calibration polynomials (comedilib's), clamped to the range.
#include <comedilib.h>

#include <cstddef>
#include <optional>
#include <span>

struct VoltRange {
    double min = 0.0;
    double max = 0.0;
    double width() const { return max - min; }
    bool holds(VoltRange span) const { return min <= span.min && max >= span.max; }
};

// The finest range that holds the whole span, else the widest; nullopt for no range.
std::optional<std::size_t> choose_range(std::span<const VoltRange> ranges, VoltRange span);

// One channel in its chosen range: the polynomials from samples to volts and back.
struct SampleMapping {
    VoltRange range;
    lsampl_t maxdata = 0;
    comedi_polynomial_t to_volts{};
    comedi_polynomial_t from_volts{};
};

// The plain linear mapping of a range onto 0..maxdata (a device without calibration).
SampleMapping linear_mapping(VoltRange range, lsampl_t maxdata);

struct OutputSample {
    lsampl_t sample = 0;
    bool clamped = false;  // the voltage lay outside the range and was put at its bound
};
// The sample that puts out volts: nearest, the voltage clamped to the range first.
OutputSample volts_to_sample(const SampleMapping& mapping, double volts);
// The voltage a sample stands for.
double sample_to_volts(const SampleMapping& mapping, lsampl_t sample);
