#include <cmath>

#include "card/card.h"
#include "console/console.h"
#include "io_tests/io_tests.h"

namespace {
// The whole number a real channel becomes at a write, if it fits 16 bits.
bool fits_channel(RealToCode rule, double channel) {
    if (!std::isfinite(channel) || std::fabs(channel) > 65536.0) return false;
    const long code = real_to_code(rule, channel);
    return code >= INT16_MIN && code <= INT16_MAX;
}
}  // namespace

void IoTests::sine_period(std::int16_t channel, const SineTable& table) {
    for (const std::int16_t code : table) m_card.dac_write(channel, code);
}

void IoTests::sine_period(double channel, const SineTable& table) {
    const RealToCode rule = m_settings.sine_wave.real_to_code;
    for (const std::int16_t code : table) {
        m_card.dac_write(static_cast<std::int16_t>(real_to_code(rule, channel)), code);
    }
}

template <typename Channel>
void IoTests::play_sine(Channel channel, const SineTable& table) {
    // A key ends the test only after index 99: the channel is left at its code.
    do {
        sine_period(channel, table);
    } while (!key_test());
    take_ending_key();
}

double IoTests::read_real_channel() {
    const SineWaveSettings& s = m_settings.sine_wave;
    for (;;) {
        const double channel = m_console.read_real(s.prompt);
        if (fits_channel(s.real_to_code, channel)) return channel;
        // Answered as the console answers a whole number out of 16 bits; read_real writes the prompt again.
        m_console.write_entry_error(EntryError::overflow);
    }
}

void IoTests::run_sine_wave() {
    const SineWaveSettings& s = m_settings.sine_wave;
    m_console.write_newlines(s.line_ends_before_prompt);
    double real_channel = 0.0;
    std::int16_t channel = 0;
    if (s.channel_is_real) {
        real_channel = read_real_channel();
    } else {
        channel = m_console.read_int(s.prompt);
    }
    const SineTable table = build_sine_table(s.angle, s.arithmetic, s.real_to_code);
    m_console.write_newlines(s.line_ends_before_running_text);
    m_console.write_text(s.running_text);
    m_console.write_newlines(s.line_ends_before_key_text);
    m_console.write_text(s.key_text);
    m_console.write_newlines(s.line_ends_after_key_text);

    if (s.channel_is_real) {
        play_sine(real_channel, table);
    } else {
        play_sine(channel, table);
    }
}
