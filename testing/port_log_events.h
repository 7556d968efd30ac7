#pragma once
// A port log read back for tests: its header line and its event lines with
// the times taken off ("out 0x302 0x07"), to compare two runs' event
// sequences whose clocks differ (the simulated PC against a program under
// cardsim, say).
#include <string>
#include <vector>

struct PortLogEvents {
    std::string header;               // the first line, "# ... port log; ..."
    std::vector<std::string> events;  // every other line that is no comment, without its time
    std::vector<std::string> comments;  // the comment lines after the header ("# truncated")
    bool times_in_order = true;       // no time smaller than the one before
    bool well_formed = true;          // every event line began with a decimal time
};

PortLogEvents read_port_log_events(const std::string& path);
// Only the accesses to the card's ports 0x300-0x307 (no 8259, no interrupt entries).
std::vector<std::string> card_port_events(const std::vector<std::string>& events);
// Empty if both sequences are the same; else where they first differ, both sides shown.
std::string event_sequence_difference(const std::vector<std::string>& expected, const std::vector<std::string>& actual);
