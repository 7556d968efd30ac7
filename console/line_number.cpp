/*
 * Turns typed text into a 16-bit integer or a double without consulting the locale. Two scanners
 * do the work: each skips blanks, takes an optional sign, walks over the digits and reports both a
 * result and the position where it stopped. The leading forms drop that position, while the
 * whole-line forms go through one template that uses it to demand that only blanks follow. No
 * state is kept between calls, and bad input comes back as a scan state with a zero value.
 */
#include "console/line_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>

namespace {

// A plain range test, unlike std::isdigit, is also defined for negative char values.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skip_blanks(std::string_view line, std::size_t i) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return i;
}

// Returns i unchanged when no digit is there, including when i equals the size, as after the point
// in "5.".
std::size_t skip_digits(std::string_view line, std::size_t i) {
    while (i < line.size() && is_digit(line[i])) ++i;
    return i;
}

// Scans an optionally signed whole number at the start of the line, after
// leading blanks; end is where it stopped (0 when there is no number).
ScannedNumber<std::int16_t> scan_int(std::string_view line, std::size_t& end) {
    std::size_t i = skip_blanks(line, 0);
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
    // A lone sign leaves i here, so "-" or "+x" is none and not zero.
    const std::size_t digits_begin = i;
    // Saturates well above 32768, so any number of digits is safe.
    long magnitude = 0;
    for (; i < line.size() && is_digit(line[i]); ++i) magnitude = std::min(magnitude * 10 + (line[i] - '0'), 1'000'000L);
    if (i == digits_begin) {
        end = 0;
        return {};
    }
    end = i;
    // The sign goes on before the range check because the range is lopsided: "-32768" is a number,
    // "32768" an overflow.
    const long value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max()) {
        return {NumberScan::overflow, 0};
    }
    return {NumberScan::number, static_cast<std::int16_t>(value)};
}

ScannedNumber<double> scan_real(std::string_view line, std::size_t& end) {
    std::size_t i = skip_blanks(line, 0);
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
    const std::size_t number_begin = i;
    const std::size_t integer_end = skip_digits(line, i);
    std::size_t fraction_end = integer_end;
    if (fraction_end < line.size() && line[fraction_end] == '.') fraction_end = skip_digits(line, fraction_end + 1);
    // The point itself takes one place, so a fraction needs more than integer_end + 1: "." has no
    // digits, ".5" and "5." do.
    const bool has_digits = integer_end > number_begin || fraction_end > integer_end + 1;
    if (!has_digits) {
        end = 0;
        return {};
    }
    i = fraction_end;
    // An exponent counts only with at least one digit.
    bool negative_exponent = false;
    if (i < line.size() && (line[i] == 'e' || line[i] == 'E')) {
        // k looks ahead while i stays on the 'e'. For "2e+" no digit follows, so the number is 2
        // and end is 1.
        std::size_t k = i + 1;
        if (k < line.size() && (line[k] == '+' || line[k] == '-')) negative_exponent = line[k++] == '-';
        if (const std::size_t exponent_end = skip_digits(line, k); exponent_end > k) {
            i = exponent_end;
        } else {
            negative_exponent = false;
        }
    }
    end = i;
    // from_chars takes no sign and ignores the locale, which is what we want here.
    const std::string_view text = line.substr(number_begin, i - number_begin);
    double value = 0.0;
    const auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // Too small to tell from zero is zero; too large is an overflow.
        if (negative_exponent) return {NumberScan::number, 0.0};
        return {NumberScan::overflow, 0.0};
    }
    if (error != std::errc{} || ptr != text.data() + text.size() || !std::isfinite(value)) return {NumberScan::overflow, 0.0};
    return {NumberScan::number, negative ? -value : value};
}

template <typename T>
ScannedNumber<T> whole_line(std::string_view line, ScannedNumber<T> (*scan)(std::string_view, std::size_t&)) {
    std::size_t end = 0;
    const ScannedNumber<T> result = scan(line, end);
    // Text after the number outranks its size: "99999 x" is none, "99999 " is still an overflow.
    if (result.scan == NumberScan::none || skip_blanks(line, end) != line.size()) return {};
    return result;
}

}  // namespace

ScannedNumber<std::int16_t> leading_int(std::string_view line) {
    std::size_t end = 0;
    return scan_int(line, end);
}

ScannedNumber<double> leading_real(std::string_view line) {
    std::size_t end = 0;
    return scan_real(line, end);
}

ScannedNumber<std::int16_t> whole_line_int(std::string_view line) { return whole_line(line, scan_int); }

ScannedNumber<double> whole_line_real(std::string_view line) { return whole_line(line, scan_real); }

// An empty line counts as blank, since 0 equals its size.
bool is_blank_line(std::string_view line) { return skip_blanks(line, 0) == line.size(); }
