/*
 * Reads a port log into its header, comments and time-free events, narrows events to the card's
 * ports, and describes where two sequences part. Irregular lines set flags in the result instead
 * of stopping the read.
 */
#include "testing/port_log_events.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>

PortLogEvents read_port_log_events(const std::string& path) {
    PortLogEvents log;
    std::ifstream in(path);
    std::string line;
    std::uint64_t last_time = 0;
    bool first = true;
    while (std::getline(in, line)) {
        if (first) {
            // The first line is taken as the header whatever it holds.
            log.header = line;
            first = false;
            continue;
        }
        if (line.starts_with("#")) {
            log.comments.push_back(line);
            continue;
        }
        const std::size_t space = line.find(' ');
        const std::string time = line.substr(0, space);
        if (space == std::string::npos || time.empty() ||
            !std::all_of(time.begin(), time.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
            // The line is kept whole, so it still shows up in a comparison; last_time stays as it
            // was.
            log.well_formed = false;
            log.events.push_back(line);
            continue;
        }
        const std::uint64_t t = std::stoull(time);
        // Each time is compared with the one directly before it, even if that one was itself out
        // of order; equal times are in order.
        if (t < last_time) log.times_in_order = false;
        last_time = t;
        log.events.push_back(line.substr(space + 1));
    }
    return log;
}

std::vector<std::string> card_port_events(const std::vector<std::string>& events) {
    std::vector<std::string> card;
    for (const std::string& event : events) {
        // "out 0x30N 0xVV" or "in 0x30N 0xVV"
        if (!event.starts_with("in 0x") && !event.starts_with("out 0x")) continue;
        // The five characters after the first space are the port: "out 0x302 0x07" gives "0x302",
        // and base 16 accepts the prefix. Interrupt entries never get here, since "int 0x0b" does
        // not start with "in 0x".
        const unsigned long port = std::stoul(event.substr(event.find(' ') + 1, 5), nullptr, 16);
        if (port >= 0x300 && port <= 0x307) card.push_back(event);
    }
    return card;
}

std::string event_sequence_difference(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
    const std::size_t common = std::min(expected.size(), actual.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (expected[i] != actual[i]) {
            return "event " + std::to_string(i + 1) + ": expected '" + expected[i] + "', got '" + actual[i] + "'";
        }
    }
    if (expected.size() == actual.size()) return "";
    // One sequence is a prefix of the other here, so index common is the first element that only
    // the longer one has.
    return "expected " + std::to_string(expected.size()) + " events, got " + std::to_string(actual.size()) +
           (expected.size() > actual.size() ? "; first missing: '" + expected[common] + "'"
                                            : "; first extra: '" + actual[common] + "'");
}
