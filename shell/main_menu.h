#pragma once
// The program shell: start-up (card at rest), the numbered main menu with its
// dispatch table, and shut-down.
#include <array>
#include <functional>
#include <string_view>

#include "console/choice_mode.h"

class Card;
class ChannelTable;
class Console;

struct MenuSettings {
    ChoiceMode choice_mode = ChoiceMode::one_character;
    bool offers_item_6 = true;  // row 15 shows item 6
    int prompt_row = 20;
    std::string_view prompt = "           Ihr Wunsch ? : ";
};

// The operations of menu items 1 to 6; an empty entry is no menu item.
using MenuTable = std::array<std::function<void()>, 7>;

// Start-up, menu passes until "0", shut-down. Returns the exit status (0).
int run_shell(Console& console, Card& card, ChannelTable& channels, const MenuSettings& settings,
              const MenuTable& items);
void main_menu(Console& console, const MenuSettings& settings, const MenuTable& items);
