#pragma once
// Faults the simulated card can carry (--fault, --seed): what the card model
// consults when an input is converted or read and when its interrupt rises.
// Channels are 1..8; digital bits 0..15, bits 0-7 on port 0x307, 8-15 on 0x306.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct CardFaults {
    static constexpr int CHANNELS = 8;

    std::array<bool, CHANNELS> aout_dead{};                     // the output stays at 0 V
    std::array<std::optional<std::uint16_t>, CHANNELS> ain_stuck{};  // the input always converts to this code
    std::array<double, CHANNELS> ain_offset{};                  // LSB added to the input's code
    std::array<double, CHANNELS> ain_gain{1, 1, 1, 1, 1, 1, 1, 1};  // the input's code multiplied by this
    std::array<unsigned, CHANNELS> ain_noise{};                 // uniform error within +-LSB
    std::array<int, CHANNELS> ain_source{1, 2, 3, 4, 5, 6, 7, 8};  // the output wired to each input
    std::uint16_t dio_stuck0 = 0;                               // input bits that always read 0
    std::uint16_t dio_stuck1 = 0;                               // input bits that always read 1
    std::vector<std::pair<int, int>> dio_shorted;               // bit pairs that read the AND of both
    bool irq_none = false;                                      // the interrupt output is not connected
    std::uint64_t seed = 1;                                     // the noise's random sequence

    bool any() const { return m_any; }
    bool any_digital() const { return dio_stuck0 != 0 || dio_stuck1 != 0 || !dio_shorted.empty(); }

    // Adds one fault in the --fault grammar; false if the text is not one.
    bool add(std::string_view text);

    // The input's code from the code its wired output gives: stuck, gain and offset, clamped.
    std::uint16_t analog_code(int channel, std::uint16_t wired_code) const;
    // The 16 input bits (0x306 high byte, 0x307 low byte) from what the wiring gives.
    std::uint16_t digital_bits(std::uint16_t wired_bits) const;

private:
    bool m_any = false;
};

// The accepted forms of --fault, for a usage message.
std::string_view fault_forms();
