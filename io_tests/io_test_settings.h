#pragma once
// What differs between the programs in menu items 1 to 4. Every default is
// what iotest3 and iotest4 do; the other records name only their differences.
// A "line end" is the console's write_newline.
#include <cstdint>
#include <string_view>

#include "channels/channel_table.h"

// Item 1: square wave.
struct SquareWaveSettings {
    std::int16_t low_code = 0;  // SQUARE_LOW; SQUARE_HIGH is 4095 everywhere
    int line_ends_before_prompt = 0;
    std::string_view prompt = "Analog-Ausgabe-Kanal ? (1-8) : ";
    int line_ends_before_toggle_text = 2;
    std::string_view toggle_text = "                      Ausgang toggelt gerade ... ";
    int line_ends_before_key_text = 3;
    std::string_view key_text = "                      Weiter mit beliebiger Taste !";
    int line_ends_after_key_text = 1;
};

// How the angle of sine table index i is written.
enum class SineAngle {
    i_times_6_283,             // i x 6.283 / 100
    two_i_times_3_1415927,     // (2 x i) x 3.1415927 / 100
    i_times_two_pi,            // i x 2 x pi / 100
};

// The number format the sine table is computed in.
enum class SineArithmetic {
    single_precision,  // float throughout
    double_precision,  // double throughout
    mantissa_40_bits,  // a 40-bit mantissa, each result chopped toward zero (see sine_table.h)
};

// Item 2: sine wave.
struct SineWaveSettings {
    SineAngle angle = SineAngle::i_times_two_pi;
    SineArithmetic arithmetic = SineArithmetic::mantissa_40_bits;
    // The table's values to codes; with a real channel also the channel at every write.
    RealToCode real_to_code = RealToCode::truncate;
    bool channel_is_real = false;  // read with read_real, converted to a whole number at every write
    int line_ends_before_prompt = 2;
    std::string_view prompt = "           Analog-Ausgabe-Kanal ? (1-8) : ";
    int line_ends_before_running_text = 0;
    std::string_view running_text = "          Sinuswerte werden gerade ausgegeben ... ";
    int line_ends_before_key_text = 3;
    std::string_view key_text = "          Weiter mit beliebiger Taste !";
    int line_ends_after_key_text = 0;
};

// Item 3: one code to one output.
struct SingleOutputSettings {
    int line_ends_before_channel_prompt = 2;
    std::string_view channel_prompt = "        Analog-Ausgabe-Kanal    (1-8) ?    : ";
    int line_ends_before_code_prompt = 2;
    std::string_view code_prompt = "        Analog-Ausgabe-Wert  (0-4095) ?    : ";
    bool waits_for_key = true;  // otherwise the test returns right after the write
    int line_ends_before_key_text = 2;
    std::string_view key_text = "                      Weiter mit beliebiger Taste !";
    int line_ends_after_key_text = 1;
};

// Item 4: one input converted again and again.
struct SingleInputSettings {
    int line_ends_before_prompt = 2;
    std::string_view prompt = "       Analog-Eingabe-Kanal  (1-8) ?     : ";
    int line_ends_before_label = 2;
    std::string_view label = "       Analog-Eingabe-Wert ist (digital) --->  :  ";
    int line_ends_before_key_text = 4;  // the label's own line end included
    std::string_view key_text = "             Weiter mit beliebiger Taste !";
    int line_ends_after_key_text = 1;
    int value_column = 50;
    int value_row = 20;
    bool blank_before_value = false;     // a blank first, so the four columns start one further right
    bool line_end_after_value = false;
};

struct IoTestSettings {
    SquareWaveSettings square_wave;
    SineWaveSettings sine_wave;
    SingleOutputSettings single_output;
    SingleInputSettings single_input;
};
