#pragma once
// The channel model: each analog channel's ranges and panel column, the code
// last written to its output, the conversions between codes and volts, and
// the reset that puts the card at rest.
#include <array>
#include <cstdint>
#include <optional>

class Card;

inline constexpr double VOLTS_PER_STEP = 0.0025;
inline constexpr double VOLT_GUARD = 0.0001;
inline constexpr double FULL_SPAN = 10.2375;
inline constexpr int CHANNEL_COUNT = 8;
// The codes an output can make: the card's DAC takes 12 bits.
inline constexpr std::int16_t MIN_CODE = 0;
inline constexpr std::int16_t MAX_CODE = 4095;

// How a real number becomes a code.
enum class RealToCode {
    nearest_even,  // nearest integer, halves to the even one
    truncate,      // toward zero
};

// One program's rule applied to a real number (also used by other subsystems).
long real_to_code(RealToCode rule, double value);

struct ChannelEntry {
    std::int16_t panel_column = 0;
    double out_low = 0.0;
    double in_low = 0.0;
    std::int16_t dac_code = 0;
    std::uint16_t in_code = 0;
};

class ChannelTable {
public:
    // constants_at_load: the constant fields hold their values from the start
    // (otherwise zeros until reset_outputs fills them).
    ChannelTable(RealToCode rule, bool constants_at_load);

    ChannelEntry& operator[](int channel);              // 1..8
    const ChannelEntry& operator[](int channel) const;  // 1..8
    RealToCode rule() const { return m_rule; }

    void fill_constants();
    std::int16_t zero_code(int channel) const;
    double code_to_volts(int channel, int code) const;
    double input_volts(int channel, int code) const;
    // The code for a typed voltage, or nothing when it lies outside the channel's range.
    std::optional<std::int16_t> volts_to_code(int channel, double volts) const;

private:
    RealToCode m_rule;
    std::array<ChannelEntry, CHANNEL_COUNT + 1> m_entries{};  // index 0 unused
};

// Cursor hidden, every output to its 0-V code, both digital bytes to 0.
void reset_outputs(ChannelTable& table, Card& card);
