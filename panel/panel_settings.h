#pragma once
// What differs between the programs on the monitor panel (items 5 and 6).
#include <cstdint>
#include <string_view>

// How a stretch of the command row is blanked: by the console's clear to the
// end of the row, or by a counted run of blanks written from column 1.
enum class BlankBy { clear_to_eol, blanks };

struct RowBlanking {
    BlankBy by = BlankBy::clear_to_eol;
    int blank_count = 0;  // used with BlankBy::blanks
};

// A digital port of the card by its name: DIO_HIGHER (0x306) or DIO_LOWER (0x307).
enum class DioPort { dio_higher, dio_lower };

// Who keeps the conversion hand-off that item 6 shares with card_isr.
enum class HandOffOwner {
    monitor,         // the monitor's own variables; it marks a conversion pending itself
    card_interface,  // the card's variables: adc_start marks it, the monitor reads adc_peek
};

struct PanelSettings {
    // The row of the input labels; the whole lower half of the panel (input
    // boxes and fields, bit rows, command row) hangs off it.
    int input_label_row = 12;
    // OUT_HIGHER_PORT: the card port that receives the byte typed as "higher"
    // (the other byte goes to the other port).
    DioPort out_higher_port = DioPort::dio_higher;
    // Header line 4, all of it (80 characters, or 79 where the programs differ).
    std::string_view header_line_4 = "Digital-Ausgabe mit <D>  |  Analog-Einzelwertausgabe mit <A>   |  ENDE mit <Q>  ";

    // Clearing the command row before each prompt and after "d".
    RowBlanking clear_row{};
    // The same before the first prompt of "d".
    RowBlanking clear_row_before_d{};
    // Blanking the row after a successful "a".
    RowBlanking blank_after_analog{BlankBy::blanks, 51};
    // Length of a message on the command row, padded with blanks.
    int message_length = 49;
    // A negative digital value typed for "d" becomes 255 (otherwise it is kept).
    bool negative_digital_is_255 = false;

    // Item 6: what follows the default IRQ number in the prompt.
    std::string_view irq_prompt_tail = ") ?   : ";
    HandOffOwner irq_hand_off_owner = HandOffOwner::monitor;
};
