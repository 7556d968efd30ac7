#include "card/card.h"
#include "channels/channel_table.h"
#include "console/console.h"
#include "io_tests/io_tests.h"
#include "panel/panel.h"
#include "platform/interrupt_services.h"
#include "platform/termination.h"
#include "programs/program.h"
#include "shell/main_menu.h"

int run_program(const ProgramSettings& settings, Pc& pc, Card& card) {
    Console console(pc, settings.console);
    InterruptServices interrupts(pc);
    ChannelTable channels(settings.real_to_code, settings.channel_constants_at_load);

    MenuTable items{};
    // The operations of menu items 1 to 6; item 6 only in the programs that offer it.
    IoTests io_tests(console, card, settings.io_tests, settings.menu.choice_mode);
    items[1] = [&io_tests] { io_tests.run_square_wave(); };
    items[2] = [&io_tests] { io_tests.run_sine_wave(); };
    items[3] = [&io_tests] { io_tests.run_single_output(); };
    items[4] = [&io_tests] { io_tests.run_single_input(); };
    Panel panel(console, card, channels, interrupts, settings.panel);
    items[5] = [&panel] { panel.run_poll_monitor(); };
    if (settings.menu.offers_item_6) items[6] = [&panel] { panel.run_irq_monitor(); };

    try {
        return run_shell(console, card, channels, settings.menu, items);
    } catch (const Terminated& terminated) {
        // No other signal throws while this termination lives: the rest writes all happen.
        reset_outputs(channels, card);
        return 128 + terminated.signal_number;
    }
}
