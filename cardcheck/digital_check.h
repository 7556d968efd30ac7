#pragma once
// The digital loopback check: the 16 output bits (0x306 the high byte, 0x307
// the low byte) through all-0, all-1, 0x5555, 0xAAAA, a walking 1 and a
// walking 0, each read back; stuck bits, shorted pairs, bits arriving
// elsewhere and crossed bytes named from what came back.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class Card;

struct DigitalSample {
    std::uint16_t written = 0;
    std::uint16_t read = 0;
};

struct DigitalResult {
    bool passed = true;
    std::uint16_t stuck0 = 0;  // bits that read 0 in every pattern
    std::uint16_t stuck1 = 0;  // bits that read 1 in every pattern
    std::vector<std::pair<int, int>> shorted;   // pairs that read the AND of the two
    std::vector<std::pair<int, int>> miswired;  // output bit first, the input bit it arrives at second
    bool crossed_bytes = false;                 // the two ports' bytes arrive at each other's
    int patterns = 0;
    std::vector<std::string> findings;          // in words; empty when it passed
};

std::vector<std::uint16_t> digital_check_patterns();

// Writes each pattern (dio_write) and reads it back (dio_read).
std::vector<DigitalSample> sample_digital(Card& card);

DigitalResult analyse_digital(const std::vector<DigitalSample>& samples);
