#pragma once
// The interrupt search: for each line 2 to 7 in turn, only that line
// unmasked and its vector hooked, one conversion with the card's interrupt
// on. The 8259's mask and every vector are given back, also when a signal
// unwinds through the search.
#include <vector>

class Card;
class Pc;
class InterruptServices;

inline constexpr int FIRST_IRQ_LINE = 2;
inline constexpr int LAST_IRQ_LINE = 7;

struct IrqSearchResult {
    bool checked = false;   // false where no interrupt can reach the program (no driver)
    std::vector<int> lines;  // the lines an interrupt arrived on
    bool passed() const { return !checked || lines.size() == 1; }
};

IrqSearchResult search_irq_line(Pc& pc, Card& card, InterruptServices& interrupts);
