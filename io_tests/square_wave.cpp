#include "card/card.h"
#include "console/console.h"
#include "io_tests/io_tests.h"

void IoTests::square_wave_pass(std::int16_t channel) {
    m_card.dac_write(channel, m_settings.square_wave.low_code);
    m_card.dac_write(channel, SQUARE_HIGH);
}

void IoTests::run_square_wave() {
    const SquareWaveSettings& s = m_settings.square_wave;
    m_console.write_newlines(s.line_ends_before_prompt);
    const std::int16_t channel = m_console.read_int(s.prompt);
    m_console.write_newlines(s.line_ends_before_toggle_text);
    m_console.write_text(s.toggle_text);
    m_console.write_newlines(s.line_ends_before_key_text);
    m_console.write_text(s.key_text);
    m_console.write_newlines(s.line_ends_after_key_text);

    // A key ends the test only after a whole pass: the channel is left at SQUARE_HIGH.
    do {
        square_wave_pass(channel);
    } while (!key_test());
    take_ending_key();
}
