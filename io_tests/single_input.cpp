/*
 * Shows one analog input live: after the channel prompt, label and key text, each pass converts,
 * rewrites the value in place and then tests for a key, so at least one result appears even if a
 * key is already waiting.
 */
#include "card/card.h"
#include "console/console.h"
#include "io_tests/io_tests.h"

namespace {
constexpr int VALUE_WIDTH = 4;
// Shown in the value's columns when no conversion ended (no card answers).
constexpr std::string_view NO_VALUE_TEXT = "----";
}  // namespace

void IoTests::run_single_input() {
    const SingleInputSettings& s = m_settings.single_input;
    m_console.write_newlines(s.line_ends_before_prompt);
    const std::int16_t channel = m_console.read_int(s.prompt);
    m_console.write_newlines(s.line_ends_before_label);
    m_console.write_text(s.label);
    m_console.write_newlines(s.line_ends_before_key_text);
    m_console.write_text(s.key_text);
    m_console.write_newlines(s.line_ends_after_key_text);

    do {
        m_console.goto_xy(s.value_column, s.value_row);
        std::uint16_t code = 0;
        m_card.adc_read(channel, code);
        if (s.blank_before_value) m_console.write_text(" ");
        // The flag is tested before printing because code is no value when it is set; the dashes
        // fill the same four columns, so no old digits remain.
        if (code & ADC_NO_RESULT) {
            m_console.write_text(NO_VALUE_TEXT);
        } else {
            m_console.write_int(code, VALUE_WIDTH);
        }
        if (s.line_end_after_value) m_console.write_newline();
    } while (!key_test());
    take_ending_key();
}
