/*
 * Asks for a channel and a code, hands both unchecked to a single dac_write, then returns at once
 * or waits for a key, as the settings say.
 */
#include "card/card.h"
#include "console/console.h"
#include "io_tests/io_tests.h"

void IoTests::run_single_output() {
    const SingleOutputSettings& s = m_settings.single_output;
    m_console.write_newlines(s.line_ends_before_channel_prompt);
    const std::int16_t channel = m_console.read_int(s.channel_prompt);
    m_console.write_newlines(s.line_ends_before_code_prompt);
    const std::int16_t code = m_console.read_int(s.code_prompt);
    m_card.dac_write(channel, code);
    // The write is already done, so this setting affects only the text and the wait.
    if (!s.waits_for_key) return;

    m_console.write_newlines(s.line_ends_before_key_text);
    m_console.write_text(s.key_text);
    m_console.write_newlines(s.line_ends_after_key_text);
    wait_for_ending_key();
}
