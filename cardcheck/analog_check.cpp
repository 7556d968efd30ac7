/*
 * Measures how the card's analog inputs follow its outputs, then names what is wrong with each
 * channel. Measuring and judging are separate: sample_analog drives one output at a time, with the
 * others at 0 V, and stores the readings; analyse_analog works from those samples alone and needs
 * no card. Wiring faults are sought first, from the two-level probe, and only a channel that
 * follows its own output is judged by the size of its errors.
 */
#include "cardcheck/analog_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "card/card.h"
#include "channels/channel_table.h"

namespace {
// The probes lie 3072 codes apart, so an input wired one to one swings by twelve times the
// MOVED_LSB threshold.
constexpr std::uint16_t PROBE_LOW = 512;
constexpr std::uint16_t PROBE_HIGH = 3584;
// An input that changes by less than this between the probes is not driven by that output.
constexpr int MOVED_LSB = 256;
constexpr int RAMP_STEPS = 16;
constexpr double FULL_SCALE = 4095.0;

// Channels run from 1 to 8; a 0 here would wrap to a huge index.
std::size_t at(int channel) { return static_cast<std::size_t>(channel - 1); }

bool moves(const AnalogProbe& probe, int input) {
    return std::abs(int{probe.at_high[at(input)]} - int{probe.at_low[at(input)]}) >= MOVED_LSB;
}

// The outputs not under test rest at their 0-V codes.
void rest_outputs(Card& card) {
    for (int channel = 1; channel <= ANALOG_CHANNELS; ++channel) {
        card.dac_write(static_cast<std::int16_t>(channel), static_cast<std::int16_t>(zero_volt_code(channel)));
    }
}

std::array<std::uint16_t, ANALOG_CHANNELS> read_all(const std::function<std::uint16_t(int)>& convert) {
    std::array<std::uint16_t, ANALOG_CHANNELS> codes{};
    for (int input = 1; input <= ANALOG_CHANNELS; ++input) codes[at(input)] = convert(input);
    return codes;
}

// Strict at both ends, which also keeps a no-result reading of 0xFFFF out of the fit.
bool inside_scale(const AnalogPoint& p) { return p.read > 0 && p.read < 4095 && p.written > 0 && p.written < 4095; }

struct LineFit {
    double gain = 1.0;
    double offset = 0.0;
};

// Least squares through the points inside the scale at both ends: a reading at 0 or 4095 may be clamped.
LineFit fit_line(const std::vector<AnalogPoint>& points) {
    // For the points (1000, 1010) and (3000, 3010) the sums are n = 2, sx = 4000, sy = 4020, sxx =
    // 10000000 and sxy = 10040000. The denominator and the numerator are both 4000000, so the gain
    // is 1 and the offset (4020 - 4000) / 2 = 10.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const AnalogPoint& p : points) {
        if (!inside_scale(p)) continue;
        const double x = p.written, y = p.read;
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double denominator = n * sxx - sx * sx;
    // With fewer than two usable points, or all at one written code, no line is defined and the
    // default, gain 1 and offset 0, comes back.
    if (n < 2 || denominator == 0) return {};
    const double gain = (n * sxy - sx * sy) / denominator;
    return {gain, (sy - gain * sx) / n};
}

std::string text_of(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string moved_list(const std::vector<int>& inputs) {
    std::string text;
    for (int input : inputs) text += (text.empty() ? "" : ",") + std::to_string(input);
    return text;
}

double largest_residual(const std::vector<AnalogPoint>& points, const LineFit& fit) {
    double largest = 0.0;
    for (const AnalogPoint& p : points) {
        if (inside_scale(p)) largest = std::max(largest, std::abs(p.read - (fit.gain * p.written + fit.offset)));
    }
    return largest;
}

// A channel whose input follows its own output: within the tolerance it passes; beyond it, a
// scatter about the fitted line is noise, else the line's offset or gain is named.
void judge_errors(AnalogResult& result, const std::vector<AnalogPoint>& points, int tolerance_lsb) {
    // Clamped points count here, unlike in the fit; a 0xFFFF reading adds an error of at least
    // 61440.
    for (const AnalogPoint& p : points) {
        result.max_error_lsb = std::max(result.max_error_lsb, std::abs(int{p.read} - int{p.written}));
    }
    const LineFit fit = fit_line(points);
    result.gain = fit.gain;
    result.offset_lsb = fit.offset;
    if (result.max_error_lsb <= tolerance_lsb) return;
    // This fault stands when offset and gain are each within the tolerance but add up beyond it:
    // at tolerance 2, an offset of 1.5 and a gain error of 2 LSB give about 3.5 near full scale.
    result.fault = AnalogFault::error;
    result.finding = "error up to " + std::to_string(result.max_error_lsb) + " LSB";
    // Tested before offset and gain, which say little when the points do not lie on a line.
    if (largest_residual(points, fit) > tolerance_lsb) {
        result.finding += " (noise)";
        return;
    }
    const double gain_error_lsb = (fit.gain - 1.0) * FULL_SCALE;
    const bool offset_beyond = std::abs(fit.offset) > tolerance_lsb;
    const bool gain_beyond = std::abs(gain_error_lsb) > tolerance_lsb;
    if (offset_beyond) {
        result.fault = AnalogFault::offset;
        result.finding = "offset " + text_of(fit.offset, 1) + " LSB";
    }
    // When both are beyond, gain becomes the fault and the text keeps both, such as "offset 12.0
    // LSB, gain 1.010 (41 LSB at full scale)".
    if (gain_beyond) {
        result.fault = AnalogFault::gain;
        result.finding = (offset_beyond ? result.finding + ", gain " : "gain ") + text_of(fit.gain, 3) + " (" +
                         text_of(gain_error_lsb, 0) + " LSB at full scale)";
    }
}

AnalogResult judge_channel(const AnalogSamples& samples, int channel, int tolerance_lsb) {
    AnalogResult result;
    result.channel = channel;
    const AnalogProbe& own = samples.probes[at(channel)];
    for (int input = 1; input <= ANALOG_CHANNELS; ++input) {
        if (input != channel && moves(own, input)) result.moves_inputs.push_back(input);
    }
    bool input_moved = false;
    for (const AnalogProbe& probe : samples.probes) input_moved = input_moved || moves(probe, channel);
    // Moving a foreign input counts as crossed even if the channel's own input moves too. The next
    // branch needs an input that none of the eight outputs moves.
    if (!result.moves_inputs.empty()) {
        result.fault = AnalogFault::crossed;
        result.finding = "crossed: output " + std::to_string(channel) + " moves input " + moved_list(result.moves_inputs);
    } else if (!input_moved) {
        // An unmoved input reading exactly its 0-V code points to the output, any other code to
        // the input: on channel 6, 0 means a dead output and 4095 a stuck input.
        result.stuck_code = own.at_high[at(channel)];
        const bool at_zero_volts = result.stuck_code == zero_volt_code(channel);
        result.fault = at_zero_volts ? AnalogFault::output_dead : AnalogFault::input_stuck;
        result.finding = at_zero_volts ? "output " + std::to_string(channel) + " dead (input stays at 0 V)"
                                       : "input " + std::to_string(channel) + " stuck at " + std::to_string(result.stuck_code);
    } else if (!moves(own, channel)) {
        result.fault = AnalogFault::crossed;
        result.finding = "crossed: output " + std::to_string(channel) + " moves no input, input " + std::to_string(channel) +
                         " follows another output";
    } else {
        judge_errors(result, samples.points[at(channel)], tolerance_lsb);
    }
    result.passed = result.fault == AnalogFault::none;
    return result;
}
}  // namespace

std::uint16_t zero_volt_code(int channel) {
    static const ChannelTable table(RealToCode::truncate, true);
    return static_cast<std::uint16_t>(table.zero_code(channel));
}

std::vector<std::uint16_t> analog_check_codes() {
    std::vector<std::uint16_t> codes = {0, 1, 2048, 4094, 4095};
    for (int step = 0; step <= RAMP_STEPS; ++step) {
        // Steps are 256 codes apart; the last, 16 * 4096 / 16 = 4096, is cut to 4095. The codes 0,
        // 2048 and 4095 thus occur twice, giving 22 points per channel.
        codes.push_back(static_cast<std::uint16_t>(std::min(4095, step * 4096 / RAMP_STEPS)));
    }
    return codes;
}

AnalogSamples sample_analog(Card& card, const std::function<std::uint16_t(int)>& convert, const std::function<void(int)>& step) {
    AnalogSamples samples;
    const std::vector<std::uint16_t> codes = analog_check_codes();
    rest_outputs(card);
    for (int channel = 1; channel <= ANALOG_CHANNELS; ++channel) {
        step(channel);
        const auto output = static_cast<std::int16_t>(channel);
        AnalogProbe& probe = samples.probes[at(channel)];
        card.dac_write(output, PROBE_LOW);
        probe.at_low = read_all(convert);
        card.dac_write(output, PROBE_HIGH);
        probe.at_high = read_all(convert);
        for (std::uint16_t code : codes) {
            card.dac_write(output, static_cast<std::int16_t>(code));
            samples.points[at(channel)].push_back({code, convert(channel)});
        }
        // The ramp ends at 4095, so the output must go back to 0 V before the next one is driven.
        card.dac_write(output, static_cast<std::int16_t>(zero_volt_code(channel)));
    }
    return samples;
}

std::array<AnalogResult, ANALOG_CHANNELS> analyse_analog(const AnalogSamples& samples, int tolerance_lsb) {
    std::array<AnalogResult, ANALOG_CHANNELS> results;
    for (int channel = 1; channel <= ANALOG_CHANNELS; ++channel) results[at(channel)] = judge_channel(samples, channel, tolerance_lsb);
    return results;
}
