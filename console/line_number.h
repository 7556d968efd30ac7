#pragma once
// Reading the number out of a typed line, locale-independent: the leading number
// as scanf would take it, or the whole line as one number.
#include <cstdint>
#include <string_view>

enum class NumberScan {
    none,      // no number where one was looked for
    number,    // a number in range
    overflow,  // a number, but outside the range asked for
};

template <typename T>
struct ScannedNumber {
    NumberScan scan = NumberScan::none;
    T value{};
};

// The whole number at the start of the line after leading blanks ([+-]digits), as
// scanf's %d takes it; anything after the digits is left. Out of -32768..32767: overflow.
ScannedNumber<std::int16_t> leading_int(std::string_view line);
// The decimal number at the start of the line after leading blanks
// ([+-]digits[.digits][e[+-]digits], or [+-].digits...), as scanf's %f takes it;
// no inf, nan or hex forms. Beyond the range of double: overflow.
ScannedNumber<double> leading_real(std::string_view line);
// As leading_int and leading_real, but the number must fill the line apart from blanks before
// and after it; other characters make it none.
ScannedNumber<std::int16_t> whole_line_int(std::string_view line);
ScannedNumber<double> whole_line_real(std::string_view line);
// True if the line holds nothing but blanks.
bool is_blank_line(std::string_view line);
