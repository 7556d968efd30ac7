/*
 * Parses fault descriptions into the fault tables and applies those that change a converted code
 * or the digital inputs. Text is split at colons, matched by field count and keywords, and its
 * numbers are range-checked before anything is stored, so refused text leaves the faults as they
 * were. Faults accumulate over successive calls. Noise, dead outputs, crossed wiring and the
 * missing interrupt are only recorded here for the card model to consult.
 */
#include "platform/sim/card_faults.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {
constexpr double MAX_CODE = 4095;

// Keeps empty parts, so "a::b" gives three and empty text gives one; the field counts tested by
// the callers rely on this. The parts are views into the text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

std::optional<int> whole(std::string_view text, int low, int high) {
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The parse must use up the whole text: "12x" is refused, not read as 12.
    if (text.empty() || result.ec != std::errc{} || result.ptr != text.data() + text.size()) return std::nullopt;
    if (value < low || value > high) return std::nullopt;
    return value;
}

std::optional<double> real(std::string_view text, double low, double high) {
    // strtod needs a terminating zero, which a string_view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    const double value = copy.empty() ? 0.0 : std::strtod(copy.c_str(), &end);
    // strtod also accepts "inf" and "nan". The finite test matters for NaN, which would pass both
    // range comparisons below.
    if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
    if (value < low || value > high) return std::nullopt;
    return value;
}

std::optional<int> channel(std::string_view text) { return whole(text, 1, CardFaults::CHANNELS); }
std::optional<int> bit(std::string_view text) { return whole(text, 0, 15); }

// "A,B" of two different channels or bits.
template <class Parse>
std::optional<std::pair<int, int>> pair_of(std::string_view text, Parse parse) {
    const std::vector<std::string_view> parts = split(text, ',');
    if (parts.size() != 2) return std::nullopt;
    const auto first = parse(parts[0]);
    const auto second = parse(parts[1]);
    if (!first || !second || *first == *second) return std::nullopt;
    return std::pair{*first, *second};
}

// Channels count from 1, the arrays from 0. The channel must already be checked.
std::size_t index(int channel) { return static_cast<std::size_t>(channel - 1); }
}  // namespace

bool CardFaults::add(std::string_view text) {
    const std::vector<std::string_view> f = split(text, ':');
    bool added = false;
    if (f.size() == 3 && f[0] == "aout" && f[2] == "dead") {
        if (const auto n = channel(f[1])) aout_dead[index(*n)] = added = true;
    } else if (f.size() == 4 && f[0] == "ain") {
        const auto n = channel(f[1]);
        if (!n) return false;
        const std::size_t i = index(*n);
        if (f[2] == "stuck") {
            if (const auto code = whole(f[3], 0, 4095)) {
                ain_stuck[i] = static_cast<std::uint16_t>(*code);
                added = true;
            }
        } else if (f[2] == "offset") {
            if (const auto lsb = real(f[3], -MAX_CODE, MAX_CODE)) {
                ain_offset[i] = *lsb;
                added = true;
            }
        } else if (f[2] == "gain") {
            if (const auto factor = real(f[3], 0.0, 16.0)) {
                ain_gain[i] = *factor;
                added = true;
            }
        } else if (f[2] == "noise") {
            if (const auto lsb = whole(f[3], 0, 4095)) {
                ain_noise[i] = static_cast<unsigned>(*lsb);
                added = true;
            }
        }
    } else if (f.size() == 3 && f[0] == "analog" && f[2] == "crossed") {
        if (const auto ab = pair_of(f[1], channel)) {
            // Swaps the current wiring, so crossings build on each other: 1,2 followed by 2,3
            // leaves inputs 1, 2, 3 on outputs 2, 3, 1. Repeating the same crossing undoes it.
            std::swap(ain_source[index(ab->first)], ain_source[index(ab->second)]);
            added = true;
        }
    } else if (f.size() == 3 && f[0] == "dio" && (f[2] == "stuck0" || f[2] == "stuck1")) {
        if (const auto b = bit(f[1])) {
            (f[2] == "stuck0" ? dio_stuck0 : dio_stuck1) |= static_cast<std::uint16_t>(1u << *b);
            added = true;
        }
    } else if (f.size() == 3 && f[0] == "dio" && f[2] == "shorted") {
        if (const auto ab = pair_of(f[1], bit)) {
                dio_shorted.push_back(*ab);
                added = true;
            }
    } else if (f.size() == 2 && f[0] == "irq" && f[1] == "none") {
        irq_none = added = true;
    }
    // Stays true once a fault has been accepted, even if a later text is refused.
    m_any = m_any || added;
    return added;
}

// A stuck code wins over gain and offset. Otherwise gain comes first, then offset, then rounding:
// 1000 with gain 1.5 and offset -20 gives 1480. The clamp must precede the cast, since 3000 with
// gain 1.5 makes 4500, which becomes 4095, and a negative result becomes 0.
std::uint16_t CardFaults::analog_code(int channel_number, std::uint16_t wired_code) const {
    const std::size_t i = index(channel_number);
    if (ain_stuck[i]) return *ain_stuck[i];
    const double code = std::round(wired_code * ain_gain[i] + ain_offset[i]);
    return static_cast<std::uint16_t>(std::clamp(code, 0.0, MAX_CODE));
}

std::uint16_t CardFaults::digital_bits(std::uint16_t wired_bits) const {
    unsigned bits = wired_bits;
    for (const auto& [a, b] : dio_shorted) {
        // Takes the levels from the wired bits, not from the result so far. With bits 0 and 3
        // shorted, a wired 0x0001 reads 0x0000, while 0x0009 stays 0x0009.
        const unsigned both = (wired_bits >> a) & (wired_bits >> b) & 1u;
        bits = (bits & ~(1u << a) & ~(1u << b)) | (both << a) | (both << b);
    }
    // Applied after the shorts, so a stuck bit overrides its pair's result without changing its
    // partner. A bit stuck both ways reads 1, because the OR comes last.
    bits = (bits & ~unsigned{dio_stuck0}) | dio_stuck1;
    return static_cast<std::uint16_t>(bits);
}

// Keep these forms and ranges in step with what add accepts.
std::string_view fault_forms() {
    return "aout:N:dead, ain:N:stuck:CODE, ain:N:offset:LSB, ain:N:gain:FACTOR, ain:N:noise:LSB, "
           "analog:A,B:crossed, dio:BIT:stuck0, dio:BIT:stuck1, dio:A,B:shorted or irq:none "
           "(N, A, B a channel 1-8, BIT a digital input bit 0-15, CODE 0-4095, LSB for noise 0-4095, FACTOR 0-16)";
}
