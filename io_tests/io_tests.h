#pragma once
// Menu items 1 to 4: square wave, sine, one code to one output, one input
// shown again and again. Each test reads its channel (and code), writes its
// texts, drives the card through the card routines and returns when a key
// ends it; none touches the channel table.
#include <cstdint>

#include "console/choice_mode.h"
#include "io_tests/io_test_settings.h"
#include "io_tests/sine_table.h"

class Card;
class Console;

inline constexpr std::int16_t SQUARE_HIGH = 4095;

class IoTests {
public:
    // key_taking: a test takes the key that ends it the way the program's menu
    // takes a choice (one step polled and whole, whole, or one character).
    IoTests(Console& console, Card& card, const IoTestSettings& settings, ChoiceMode key_taking);

    void run_square_wave();    // item 1
    void run_sine_wave();      // item 2
    void run_single_output();  // item 3
    void run_single_input();   // item 4

    // The loops' steps (also what the benchmarks time).
    void square_wave_pass(std::int16_t channel);
    void sine_period(std::int16_t channel, const SineTable& table);
    void sine_period(double channel, const SineTable& table);  // converted at every write
    // The keyboard test at the end of a pass: true when a key waits. In the
    // one-step mode it has taken the key already.
    bool key_test();

private:
    // Takes the key that key_test found, where key_test has not taken it.
    void take_ending_key();
    void wait_for_ending_key();
    // The real channel of the sine, refused at the entry while it does not fit 16 bits.
    double read_real_channel();
    template <typename Channel>
    void play_sine(Channel channel, const SineTable& table);

    Console& m_console;
    Card& m_card;
    IoTestSettings m_settings;
    ChoiceMode m_key_taking;
};
