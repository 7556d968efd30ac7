#pragma once
// Line entry under arbitrary keys: read_int and read_real are fed a byte
// stream as keys, and every property a caller relies on is checked on the way:
// no crash; every value handed back is a number in range and is the number the
// screen shows in the entry's row (read independently with the C library);
// every other line is refused, with the rows the entry style writes; the echo
// never leaves the entry's row nor its 20 cells, and nothing else on the
// screen changes meanwhile (row 25 in iotest1 least of all).
//
// Input layout: byte 0 picks int or real entry (bit 0) and the prompt (bits
// 1-2), byte 1 the start column, byte 2 the start row; the rest are keys, a
// 0 byte and the byte after it being one extended key (0, scan code). Entries
// are read one after another until the keys run out.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "console/console.h"

struct LineEntryReport {
    std::string failure;    // empty when every property held
    unsigned entries = 0;   // lines ended by Enter
    unsigned values = 0;    // values handed back by read_int / read_real
    unsigned refused = 0;   // lines that yielded no value
    std::vector<double> yielded;  // the values, in order
};

LineEntryReport check_line_entry(std::span<const std::uint8_t> input, const ConsoleSettings& settings);
