#include "io_tests/io_tests.h"

#include "console/console.h"

IoTests::IoTests(Console& console, Card& card, const IoTestSettings& settings, ChoiceMode key_taking)
    : m_console(console), m_card(card), m_settings(settings), m_key_taking(key_taking) {}

bool IoTests::key_test() {
    if (m_key_taking == ChoiceMode::whole_key_string) return m_console.take_key_if_pressed().has_value();
    return m_console.key_pressed();
}

void IoTests::take_ending_key() {
    switch (m_key_taking) {
    case ChoiceMode::whole_key_string: break;  // key_test took it
    case ChoiceMode::whole_key_character: m_console.read_whole_key(); break;
    // Only the leading 0 of an extended key: its scan code is the menu's next choice.
    case ChoiceMode::one_character: m_console.read_key(); break;
    }
}

void IoTests::wait_for_ending_key() {
    while (!key_test()) {
    }
    take_ending_key();
}

