#pragma once
// What every part of the monitor panel works with: the console, the card, the
// channel table and the program's panel settings. All live for the program's run.
#include "panel/panel_settings.h"

class Card;
class ChannelTable;
class Console;

struct PanelContext {
    Console& console;
    Card& card;
    ChannelTable& channels;
    const PanelSettings& settings;
};
