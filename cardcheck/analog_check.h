#pragma once
// The analog loopback check: every output driven through a set of codes and a
// ramp while every input is read, so a dead output, a stuck input, crossed
// channels and offset or gain errors (from a line fit through the ramp) can
// be told apart.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Card;

inline constexpr int ANALOG_CHANNELS = 8;

// The codes written to one output and what its own input read back.
struct AnalogPoint {
    std::uint16_t written = 0;
    std::uint16_t read = 0;
};

// What one output's probe made each input read: at a low and at a high code.
struct AnalogProbe {
    std::array<std::uint16_t, ANALOG_CHANNELS> at_low{};
    std::array<std::uint16_t, ANALOG_CHANNELS> at_high{};
};

struct AnalogSamples {
    std::array<AnalogProbe, ANALOG_CHANNELS> probes{};               // by output 1..8 (index 0..7)
    std::array<std::vector<AnalogPoint>, ANALOG_CHANNELS> points{};  // by channel: the codes and the ramp
};

enum class AnalogFault { none, output_dead, input_stuck, crossed, offset, gain, error };

struct AnalogResult {
    int channel = 0;
    bool passed = true;
    AnalogFault fault = AnalogFault::none;
    int max_error_lsb = 0;        // over the codes and the ramp, on a channel wired to its own input
    double offset_lsb = 0.0;      // from the line fit
    double gain = 1.0;            // from the line fit
    std::uint16_t stuck_code = 0;  // what a stuck input (or the dead output's input) reads
    std::vector<int> moves_inputs;  // the inputs other than its own that this output moves
    std::string finding;           // in words; empty when the channel passed
};

// The codes of the check (0, 1, 2048, 4094, 4095) and the ramp.
std::vector<std::uint16_t> analog_check_codes();

// Drives the card; the step is called before each channel (1..8), for progress.
// No-result conversions (bit 15) read as 0xFFFF.
AnalogSamples sample_analog(Card& card, const std::function<std::uint16_t(int channel)>& convert,
                            const std::function<void(int channel)>& step);

std::array<AnalogResult, ANALOG_CHANNELS> analyse_analog(const AnalogSamples& samples, int tolerance_lsb);

// The input code for 0 V: mid-scale on the bipolar channels 1-4, 0 on 5-8.
std::uint16_t zero_volt_code(int channel);
