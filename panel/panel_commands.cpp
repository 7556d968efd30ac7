#include "panel/panel_commands.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "card/card.h"
#include "channels/channel_table.h"
#include "console/console.h"
#include "panel/panel_layout.h"
#include "panel/panel_screen.h"

namespace {

constexpr std::uint8_t SCAN_F1 = 0x3B;
constexpr std::uint8_t SCAN_F8 = 0x42;
constexpr std::uint8_t SCAN_SHIFT_F1 = 0x54;
constexpr std::uint8_t SCAN_SHIFT_F8 = 0x5B;

constexpr std::int16_t DIGITAL_MAX = 255;

constexpr std::string_view DIGITAL_HIGHER_PROMPT = " Digitaler Wert higher (0..255) ? : ";
constexpr std::string_view DIGITAL_LOWER_PROMPT = " Digitaler Wert lower (0..255)  ? : ";
constexpr std::string_view CHANNEL_PROMPT = "Analoger Ausgabekanal (1..8) ?  : ";
constexpr std::string_view VOLTAGE_PROMPT = "Analoger Ausgabewert in VOLT ?  : ";
constexpr std::string_view RANGE_MESSAGE = " Spannung ausserhalb der Grenzen !";
constexpr std::string_view CHANNEL_MESSAGE = " Kanal ausserhalb der Grenzen !";

void blank_command_row(const PanelContext& panel, const RowBlanking& blanking) {
    panel.console.goto_xy(1, command_row(panel.settings));
    if (blanking.by == BlankBy::blanks) {
        panel.console.write_text(std::string(static_cast<std::size_t>(blanking.blank_count), ' '));
    } else {
        panel.console.clear_to_eol();
    }
}

// A message on the command row, padded with blanks to the program's message length.
void show_message(const PanelContext& panel, std::string_view message) {
    std::string line(message);
    line.resize(std::max(line.size(), static_cast<std::size_t>(panel.settings.message_length)), ' ');
    panel.console.goto_xy(1, command_row(panel.settings));
    panel.console.write_text(line);
}

std::int16_t prompt_int(const PanelContext& panel, std::string_view prompt) {
    panel.console.goto_xy(1, command_row(panel.settings));
    return panel.console.read_int(prompt);
}

double prompt_real(const PanelContext& panel, std::string_view prompt) {
    panel.console.goto_xy(1, command_row(panel.settings));
    return panel.console.read_real(prompt);
}

// One code step on one output. The code stops at the DAC's range, so the field
// always shows what the output makes; at the end the same code is written again.
void step_output(const PanelContext& panel, int channel, int step) {
    ChannelEntry& entry = panel.channels[channel];
    entry.dac_code = static_cast<std::int16_t>(std::clamp(entry.dac_code + step, int{MIN_CODE}, int{MAX_CODE}));
    panel.card.dac_write(static_cast<std::int16_t>(channel), entry.dac_code);
    write_output_field(panel, channel);
}

void handle_extended_key(const PanelContext& panel, std::uint8_t scan) {
    if (scan >= SCAN_F1 && scan <= SCAN_F8) {
        step_output(panel, scan - (SCAN_F1 - 1), -1);
    } else if (scan >= SCAN_SHIFT_F1 && scan <= SCAN_SHIFT_F8) {
        step_output(panel, scan - (SCAN_SHIFT_F1 - 1), +1);
    }
}

std::int16_t limit_digital(const PanelContext& panel, std::int16_t value) {
    if (value > DIGITAL_MAX) return DIGITAL_MAX;
    if (value < 0 && panel.settings.negative_digital_is_255) return DIGITAL_MAX;
    return value;
}

// "d": both digital output bytes; the monitor's next bit-row pass writes them.
void digital_command(const PanelContext& panel, std::int16_t& out_higher, std::int16_t& out_lower) {
    blank_command_row(panel, panel.settings.clear_row_before_d);
    out_higher = prompt_int(panel, DIGITAL_HIGHER_PROMPT);
    blank_command_row(panel, panel.settings.clear_row);
    out_lower = prompt_int(panel, DIGITAL_LOWER_PROMPT);
    blank_command_row(panel, panel.settings.clear_row);
    out_higher = limit_digital(panel, out_higher);
    out_lower = limit_digital(panel, out_lower);
}

// "a": one output set to a typed voltage; the field shows the code's voltage.
void analog_command(const PanelContext& panel) {
    blank_command_row(panel, panel.settings.clear_row);
    const int channel = prompt_int(panel, CHANNEL_PROMPT);
    if (channel < 1 || channel > CHANNEL_COUNT) {
        // No table entry and no card channel to set: refuse before asking for a voltage.
        show_message(panel, CHANNEL_MESSAGE);
        return;
    }
    blank_command_row(panel, panel.settings.clear_row);
    const double volts = prompt_real(panel, VOLTAGE_PROMPT);
    const auto code = panel.channels.volts_to_code(channel, volts);
    if (!code) {
        show_message(panel, RANGE_MESSAGE);
        return;
    }
    panel.channels[channel].dac_code = *code;
    panel.card.dac_write(static_cast<std::int16_t>(channel), *code);
    write_output_field(panel, channel);
    blank_command_row(panel, panel.settings.blank_after_analog);
}

}  // namespace

void handle_panel_key(const PanelContext& panel, bool& panel_quit, std::int16_t& out_higher,
                      std::int16_t& out_lower) {
    const std::uint8_t key = panel.console.read_key();
    if (key == 0) {
        handle_extended_key(panel, panel.console.read_key());
        return;
    }
    switch (key) {
    case 'q':
        panel_quit = true;
        break;
    case 'd':
        digital_command(panel, out_higher, out_lower);
        break;
    case 'a':
        analog_command(panel);
        break;
    default:
        break;  // capitals and every other character are no command
    }
}
