#include "programs/program_settings.h"

// ---- iotest1 ----
const ProgramSettings IOTEST1{
    .name = "iotest1",
    .console = {.scroll_bottom_row = 24, .entry_style = EntryStyle::redo_on_error},
    .real_to_code = RealToCode::nearest_even,
    .channel_constants_at_load = false,
    .menu = {.choice_mode = ChoiceMode::whole_key_string,
             .offers_item_6 = false,
             .prompt_row = 19,
             .prompt = "          Ihr Wunsch ? : "},
    .io_tests = {.square_wave = {.line_ends_before_toggle_text = 3, .line_ends_before_key_text = 4},
                 .sine_wave = {.angle = SineAngle::i_times_6_283,
                               .arithmetic = SineArithmetic::single_precision,
                               .real_to_code = RealToCode::nearest_even,
                               .channel_is_real = true,
                               .prompt = "           Analog-Ausgabe-Kanal  (1-8) : ? ",
                               .line_ends_before_running_text = 1,
                               .line_ends_before_key_text = 2},
                 .single_output = {.line_ends_before_key_text = 3},
                 .single_input = {.line_ends_before_label = 3,
                                  .line_ends_before_key_text = 5,
                                  .value_row = 18,
                                  .line_end_after_value = true}},
    .panel = {.input_label_row = 11,
              .out_higher_port = DioPort::dio_lower,
              .clear_row = {BlankBy::blanks, 75},
              .clear_row_before_d = {BlankBy::blanks, 74},
              .blank_after_analog = {BlankBy::blanks, 51},
              .message_length = 50,
              .negative_digital_is_255 = true},
};

// ---- iotest2 ----
const ProgramSettings IOTEST2{
    .name = "iotest2",
    .console = {.scroll_bottom_row = 25, .entry_style = EntryStyle::skip_until_number},
    .real_to_code = RealToCode::truncate,
    .channel_constants_at_load = true,
    .menu = {.choice_mode = ChoiceMode::whole_key_character, .offers_item_6 = true},
    .io_tests = {.square_wave = {.low_code = 1,
                                 .line_ends_before_prompt = 3,
                                 .prompt = "       Analog-Ausgabe-Kanal ? (1-8) : ",
                                 .toggle_text = "           Ausgang toggelt gerade ... ",
                                 .key_text = "         Weiter mit beliebiger Taste !",
                                 .line_ends_after_key_text = 0},
                 .sine_wave = {.angle = SineAngle::two_i_times_3_1415927,
                               .arithmetic = SineArithmetic::double_precision,
                               .prompt = "       Analog-Ausgabe-Kanal ? (1-8) : ",
                               .line_ends_before_running_text = 2,
                               .running_text = "        Sinuswerte werden gerade ausgegeben ... ",
                               .line_ends_before_key_text = 5},
                 .single_output = {.waits_for_key = false},
                 .single_input = {.key_text = "                      Weiter mit beliebiger Taste !",
                                  .blank_before_value = true}},
    .panel = {.out_higher_port = DioPort::dio_lower,
              .header_line_4 = "Digital-Ausgabe mit <D>  |  Analog-Einzelwertausgabe mit <A>   |  ENDE mit <Q> ",
              .blank_after_analog = {BlankBy::clear_to_eol, 0},
              .irq_prompt_tail = " ) ?   : ",
              .irq_hand_off_owner = HandOffOwner::monitor},
};

// ---- iotest3 ----
const ProgramSettings IOTEST3{
    .name = "iotest3",
    .console = {.scroll_bottom_row = 25, .entry_style = EntryStyle::skip_until_number},
    .real_to_code = RealToCode::truncate,
    .channel_constants_at_load = false,
    .menu = {.choice_mode = ChoiceMode::one_character, .offers_item_6 = true},
    .io_tests = {},  // the defaults are iotest3's and iotest4's
    .panel = {.out_higher_port = DioPort::dio_higher,
              .irq_hand_off_owner = HandOffOwner::monitor},
};

// ---- iotest4 ----
const ProgramSettings IOTEST4{
    .name = "iotest4",
    .console = {.scroll_bottom_row = 25, .entry_style = EntryStyle::skip_until_number},
    .real_to_code = RealToCode::truncate,
    .channel_constants_at_load = false,
    .menu = {.choice_mode = ChoiceMode::one_character, .offers_item_6 = true},
    .io_tests = {},  // the defaults are iotest3's and iotest4's
    .panel = {.out_higher_port = DioPort::dio_higher,
              .irq_hand_off_owner = HandOffOwner::card_interface},
};
