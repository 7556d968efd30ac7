/*
 * Converts between card codes and volts, 0.0025 V a step above a channel's low bound, and puts the
 * outputs at rest. Volts become codes through real_to_code with the table's own rule. The
 * conversions read the entries' low bounds, so a table built without its constants needs
 * fill_constants, or reset_outputs, before channels 1 to 4 convert correctly.
 */
#include "channels/channel_table.h"

#include <cmath>

#include "card/card.h"

namespace {
constexpr double BIPOLAR_LOW = -5.12;
constexpr double UNIPOLAR_LOW = 0.0;

bool bipolar(int channel) { return channel <= 4; }
}  // namespace

long real_to_code(RealToCode rule, double value) {
    switch (rule) {
    case RealToCode::nearest_even: return std::lrint(value);  // the default rounding mode sends halves to even
    case RealToCode::truncate: return static_cast<long>(std::trunc(value));
    }
    return 0;
}

ChannelTable::ChannelTable(RealToCode rule, bool constants_at_load) : m_rule(rule) {
    if (constants_at_load) fill_constants();
}

// at() throws std::out_of_range for 9 and above, and for negative channels, which the cast turns
// into huge indexes; 0 reaches the unused entry.
ChannelEntry& ChannelTable::operator[](int channel) { return m_entries.at(static_cast<std::size_t>(channel)); }

const ChannelEntry& ChannelTable::operator[](int channel) const { return m_entries.at(static_cast<std::size_t>(channel)); }

void ChannelTable::fill_constants() {
    for (int channel = 1; channel <= CHANNEL_COUNT; ++channel) {
        ChannelEntry& entry = m_entries[static_cast<std::size_t>(channel)];
        entry.panel_column = static_cast<std::int16_t>(2 + 10 * (channel - 1));
        entry.out_low = bipolar(channel) ? BIPOLAR_LOW : UNIPOLAR_LOW;
        entry.in_low = entry.out_low;
    }
}

std::int16_t ChannelTable::zero_code(int channel) const {
    // |out_low| / VOLTS_PER_STEP is a whole number in decimal (2048 or 0); the
    // binary quotient can fall a hair below it, which would truncate to 2047.
    double steps = std::fabs((*this)[channel].out_low) / VOLTS_PER_STEP;
    const double whole = std::round(steps);
    if (std::fabs(steps - whole) < 1e-6) steps = whole;
    return static_cast<std::int16_t>(real_to_code(m_rule, steps));
}

double ChannelTable::code_to_volts(int channel, int code) const {
    return static_cast<double>(code) * VOLTS_PER_STEP + (*this)[channel].out_low;
}

double ChannelTable::input_volts(int channel, int code) const {
    return static_cast<double>(code) * VOLTS_PER_STEP + (*this)[channel].in_low;
}

std::optional<std::int16_t> ChannelTable::volts_to_code(int channel, double volts) const {
    const double out_low = (*this)[channel].out_low;
    // The guard shifts both bounds down by 0.0001 V: on channel 5, 10.2372 passes as 10.2373 and
    // makes 4094.92 steps, while 10.2375 is refused. It also keeps a voltage on a step from
    // truncating one code low.
    const double v = volts + VOLT_GUARD;
    if (v < out_low || v > out_low + FULL_SPAN) return std::nullopt;
    return static_cast<std::int16_t>(real_to_code(m_rule, (v - out_low) / VOLTS_PER_STEP));
}

void reset_outputs(ChannelTable& table, Card& card) {
    card.cursor_hide();
    // zero_code reads out_low, so the constants must come first; with zeros, channel 1 would get
    // code 0 instead of 2048.
    table.fill_constants();
    for (int channel = 1; channel <= CHANNEL_COUNT; ++channel) {
        table[channel].dac_code = table.zero_code(channel);
        card.dac_write(static_cast<std::int16_t>(channel), table[channel].dac_code);
    }
    card.dio_write(0, 0);
}
