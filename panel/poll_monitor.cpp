/*
 * Loads the start codes once, then repeats passes until a key sets panel_quit. Both digital bytes
 * live outside the loop, so a change made by a key reaches the ports at the start of the next
 * pass.
 */
#include "panel/poll_monitor.h"

#include "card/card.h"
#include "channels/channel_table.h"
#include "console/console.h"
#include "panel/panel_commands.h"
#include "panel/panel_screen.h"

void set_panel_start_codes(const PanelContext& panel) {
    for (int channel = 1; channel <= CHANNEL_COUNT; ++channel) {
        ChannelEntry& entry = panel.channels[channel];
        // A zero code of 2048 gives 2248, a zero code of 0 gives 200.
        entry.dac_code = static_cast<std::int16_t>(panel.channels.zero_code(channel) + PANEL_START_STEPS);
        panel.card.dac_write(static_cast<std::int16_t>(channel), entry.dac_code);
        write_output_field(panel, channel);
    }
}

void run_poll_monitor(const PanelContext& panel) {
    draw_panel_screen(panel);
    set_panel_start_codes(panel);
    std::int16_t out_higher = 0;
    std::int16_t out_lower = 0;
    bool panel_quit = false;
    do {
        draw_bit_rows(panel, out_higher, out_lower);
        for (int channel = 1; channel <= CHANNEL_COUNT; ++channel) {
            std::uint16_t& in_code = panel.channels[channel].in_code;
            panel.card.adc_read(static_cast<std::int16_t>(channel), in_code);
            write_input_field(panel, channel, in_code);
        }
        // Comes after the conversions, so the quitting pass is still a full one.
        if (panel.console.key_pressed()) handle_panel_key(panel, panel_quit, out_higher, out_lower);
    } while (!panel_quit);
}
