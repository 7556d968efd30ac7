/*
 * Draws the numbered menu, turns a key into a choice and calls the matching entry of the caller's
 * table, pass after pass until '0'. run_shell puts reset_outputs on both sides of that loop and
 * shows the cursor again at the end.
 */
#include "shell/main_menu.h"

#include <string_view>

#include "card/card.h"
#include "channels/channel_table.h"
#include "console/console.h"

namespace {

constexpr int FIRST_ITEM_ROW = 9;

constexpr std::string_view ITEM_TEXTS[] = {
    "               0     Ende des Programms",
    "               1     Rechteck-Ausgabe auf beliebigem Analog-Kanal",
    "               2     Sinus-Ausgabe auf beliebigem Analog-Kanal",
    "               3     Analog-Ausgabe mit Einzelwerten",
    "               4     Analog-Einlesen mit Einzelwerten ",
    "               5     Alle Ein/Ausgaben per Polling darstellen",
    "               6     Alle Ein/Ausgaben per Interrupt darstellen",
};

void write_menu(Console& console, const MenuSettings& settings) {
    console.write_newlines(3);
    console.write_text("     Testprogramm für das AD/DA/IO-Interface für IBM-PC/XT/AT von M.Uster");
    // The title stands on row 4, three newlines below the top, so 9 - 4 = 5 newlines reach the
    // first item row.
    console.write_newlines(FIRST_ITEM_ROW - 4);
    int row = FIRST_ITEM_ROW;
    for (int item = 0; item <= 6; ++item) {
        if (item == 6 && !settings.offers_item_6) break;
        console.write_text(ITEM_TEXTS[item]);
        console.write_newline();
        ++row;
    }
    // row is now the line after the last item: 16 with item 6, 15 without. A prompt on row 20 or
    // 19 then needs 4 newlines; prompt_row must not lie above row.
    console.write_newlines(settings.prompt_row - row);
    console.write_text(settings.prompt);
}

// The character that is this pass's choice, or 0 for a key that is none.
char read_choice(Console& console, ChoiceMode mode) {
    switch (mode) {
    case ChoiceMode::one_character:
        return static_cast<char>(console.read_key());
    case ChoiceMode::whole_key_character:
        return static_cast<char>(console.read_whole_key().character);
    case ChoiceMode::whole_key_string:
        // Polls until a key is there, so the function does not return without one.
        for (;;) {
            if (const auto key = console.take_key_if_pressed()) {
                // An extended key is a two-character string and matches no item.
                return key->is_extended() ? '\0' : static_cast<char>(key->character);
            }
        }
    }
    return '\0';
}

}  // namespace

void main_menu(Console& console, const MenuSettings& settings, const MenuTable& items) {
    bool quit_flag = false;
    while (!quit_flag) {
        console.clear_screen();
        write_menu(console, settings);
        const char choice = read_choice(console, settings.choice_mode);
        if (choice == '0') {
            quit_flag = true;
        } else if (choice >= '1' && choice <= '6') {
            // '6' passes the range check even where the menu does not show it; only an empty entry
            // makes it do nothing. Calling an empty std::function would throw.
            const auto& operation = items[static_cast<std::size_t>(choice - '0')];
            if (operation) operation();
        }
    }
}

int run_shell(Console& console, Card& card, ChannelTable& channels, const MenuSettings& settings,
              const MenuTable& items) {
    reset_outputs(channels, card);
    main_menu(console, settings, items);
    reset_outputs(channels, card);
    card.cursor_show();
    return 0;
}
