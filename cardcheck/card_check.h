#pragma once
// The whole loopback check of one card: is a card there at all, then the
// analog channels, the digital port, the interrupt line and the conversion
// times; the card at rest at the end (also when a signal ends the check).
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "cardcheck/analog_check.h"
#include "cardcheck/digital_check.h"
#include "cardcheck/irq_search.h"

class Card;
class Pc;

struct ConversionTimes {
    int count = 0;
    int without_result = 0;  // conversions whose busy bit never cleared
    double min_us = 0.0;
    double median_us = 0.0;
    double max_us = 0.0;
};

struct CardCheckReport {
    bool card_answers = true;
    int tolerance_lsb = 2;
    std::array<AnalogResult, ANALOG_CHANNELS> analog{};
    DigitalResult digital;
    IrqSearchResult irq;
    ConversionTimes conversions;
    int failed_checks() const;
    bool passed() const { return card_answers && failed_checks() == 0; }
};

struct CardCheckSetup {
    int tolerance_lsb = 2;
    std::function<std::uint64_t()> now_ns;            // the PC's clock, for the conversion times
    std::function<void(std::string_view)> progress;   // what the check does now (may be empty)
};

CardCheckReport run_card_check(Pc& pc, Card& card, const CardCheckSetup& setup);

// The same, ended early by a termination signal: then the card is put at rest
// and the signal's number given (0 when the check ran to its end).
struct CheckOutcome {
    CardCheckReport report;
    int signal = 0;
};
CheckOutcome run_card_check_to_rest(Pc& pc, Card& card, const CardCheckSetup& setup);

// Every output to its 0-V code, both digital bytes 0, the card's interrupt off.
void put_card_at_rest(Card& card);
