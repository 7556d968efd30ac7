/*
 * Checks the digital port by writing known words, reading them back and working out which wiring
 * fault explains the differences. sample_digital() is the part that touches the card;
 * analyse_digital() works on the samples alone, so any wiring can be tried without a card. Stuck
 * bits are found first, because the search for shorts and moved bits has to leave them out.
 */
#include "cardcheck/digital_check.h"

#include <bit>
#include <string>

#include "card/card.h"

namespace {
constexpr int BITS = 16;
constexpr std::uint16_t ALL = 0xFFFF;

std::uint16_t bit(int n) { return static_cast<std::uint16_t>(1u << n); }

// "bit 3", "bits 3, 9", "bits 0-7, 12": runs of three or more as ranges.
std::string bit_list(std::uint16_t bits) {
    std::string text;
    int count = 0;
    for (int n = 0; n < BITS; ++n) {
        if (!(bits & bit(n))) continue;
        // For 0x10FF the run from 0 reaches 7 and is written "0-7", then n jumps to 7 and the loop
        // goes on to 12: "bits 0-7, 12". A run of two is not a range, and its second bit gets its
        // own turn.
        int last = n;
        while (last + 1 < BITS && (bits & bit(last + 1))) ++last;
        const bool range = last - n >= 2;
        text += (text.empty() ? "" : ", ") + std::to_string(n) + (range ? "-" + std::to_string(last) : "");
        count += range ? last - n + 1 : 1;
        if (range) n = last;
    }
    return (count == 1 ? "bit " : "bits ") + text;
}

// The read-back of the walking pattern with only bit n set (walking 1) or clear (walking 0).
const DigitalSample* walking(const std::vector<DigitalSample>& samples, int n, bool one) {
    const std::uint16_t pattern = one ? bit(n) : static_cast<std::uint16_t>(ALL ^ bit(n));
    for (const DigitalSample& s : samples) {
        if (s.written == pattern) return &s;
    }
    return nullptr;
}

void find_stuck(DigitalResult& result, const std::vector<DigitalSample>& samples) {
    // A bit that never read 1 is stuck at 0, and the reverse. If bit 3 reads 0 throughout, ever1
    // ends as 0xFFF7 and stuck0 as 0x0008. This needs samples that drive each bit both ways, as
    // the all-0 and all-1 patterns do.
    std::uint16_t ever0 = 0, ever1 = 0;
    for (const DigitalSample& s : samples) {
        ever1 |= s.read;
        ever0 |= static_cast<std::uint16_t>(~s.read);
    }
    result.stuck0 = static_cast<std::uint16_t>(~ever1);
    result.stuck1 = static_cast<std::uint16_t>(~ever0);
    if (result.stuck0) result.findings.push_back(bit_list(result.stuck0) + " stuck at 0");
    if (result.stuck1) result.findings.push_back(bit_list(result.stuck1) + " stuck at 1");
}

// With the stuck bits left out: where does a walking 1 arrive, and which bits does a walking 0 pull down?
void find_wiring(DigitalResult& result, const std::vector<DigitalSample>& samples) {
    const std::uint16_t live = static_cast<std::uint16_t>(~(result.stuck0 | result.stuck1));
    int crossed = 0;
    for (int n = 0; n < BITS; ++n) {
        const DigitalSample* one = walking(samples, n, true);
        const DigitalSample* zero = walking(samples, n, false);
        if (!one || !zero || !(live & bit(n))) continue;
        const std::uint16_t ones = one->read & live;
        const std::uint16_t zeros = static_cast<std::uint16_t>(~zero->read & live);
        if (ones == bit(n) && zeros == bit(n)) continue;
        // Shorted bits read the AND of the two. With 2 and 3 shorted, a walking 1 on bit 2 arrives
        // nowhere, while a walking 0 pulls down both, giving zeros = 0x000C and other = 3. Bit 3
        // finds the same pair, and n < other keeps it from being listed twice.
        if (ones == 0 && zeros != bit(n) && std::popcount(zeros) == 2) {
            const int other = std::countr_zero(static_cast<std::uint16_t>(zeros & ~bit(n)));
            if (n < other) result.shorted.emplace_back(n, other);
        } else if (std::popcount(ones) == 1 && ones == zeros) {
            // Both walks point to the same single bit, so the signal has moved there whole.
            const int to = std::countr_zero(ones);
            result.miswired.emplace_back(n, to);
            // n ^ 8 is the same position in the other byte: 2 becomes 10. All 16 bits must do this
            // to count as crossed bytes.
            if (to == (n ^ 8)) ++crossed;
        }
    }
    result.crossed_bytes = crossed == BITS && result.miswired.size() == BITS;
}

void name_wiring(DigitalResult& result) {
    for (const auto& [a, b] : result.shorted) {
        result.findings.push_back("bits " + std::to_string(a) + " and " + std::to_string(b) + " shorted");
    }
    if (result.crossed_bytes) {
        result.findings.push_back("bytes crossed (0x306 arrives at 0x307 and 0x307 at 0x306)");
        // One finding stands for all 16 moved bits, which stay listed in miswired.
        return;
    }
    for (const auto& [from, to] : result.miswired) {
        result.findings.push_back("bit " + std::to_string(from) + " arrives at bit " + std::to_string(to));
    }
}
}  // namespace

std::vector<std::uint16_t> digital_check_patterns() {
    std::vector<std::uint16_t> patterns = {0x0000, 0xFFFF, 0x5555, 0xAAAA};
    for (int n = 0; n < BITS; ++n) patterns.push_back(bit(n));
    for (int n = 0; n < BITS; ++n) patterns.push_back(static_cast<std::uint16_t>(ALL ^ bit(n)));
    return patterns;
}

std::vector<DigitalSample> sample_digital(Card& card) {
    std::vector<DigitalSample> samples;
    for (std::uint16_t pattern : digital_check_patterns()) {
        card.dio_write(static_cast<std::int16_t>(pattern >> 8), static_cast<std::int16_t>(pattern & 0xFF));
        std::uint16_t lower = 0, higher = 0;
        card.dio_read(lower, higher);
        // The high byte was written first, but dio_read() hands back the lower one first: lower
        // 0x34 and higher 0x12 make 0x1234.
        samples.push_back({pattern, static_cast<std::uint16_t>((higher & 0xFF) << 8 | (lower & 0xFF))});
    }
    card.dio_write(0, 0);
    return samples;
}

DigitalResult analyse_digital(const std::vector<DigitalSample>& samples) {
    DigitalResult result;
    result.patterns = static_cast<int>(samples.size());
    find_stuck(result, samples);
    find_wiring(result, samples);
    name_wiring(result);
    // Whatever the names, every pattern must come back as written.
    bool all_back = true;
    for (const DigitalSample& s : samples) all_back = all_back && s.read == s.written;
    // Catches faults that fit no rule above. Three bits shorted together pull down three at once,
    // which is neither a pair nor a move.
    if (!all_back && result.findings.empty()) result.findings.push_back("patterns read back wrong");
    result.passed = all_back;
    return result;
}
