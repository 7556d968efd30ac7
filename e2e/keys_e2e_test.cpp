// Keys in a real terminal beyond the ones each entry names: modified keys and pastes,
// which must never act, and the numeric keypad, which must act as the main keys do.
#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/tmux_session.h"

namespace {

const std::string IOTEST3 = std::string(IOTEST_BIN_DIR) + "/iotest3";
constexpr const char* MENU_PROMPT = "           Ihr Wunsch ? :";
constexpr const char* KEY_TEXT = "Weiter mit beliebiger Taste !";
constexpr const char* CHANNEL_PROMPT = "Analoger Ausgabekanal (1..8) ?  :";
constexpr const char* VOLTAGE_PROMPT = "Analoger Ausgabewert in VOLT ?  :";
const std::string START_FIELDS = " ║ 0.500║  ║ 0.500║  ║ 0.500║  ║ 0.500║  ║ 0.500║  ║ 0.500║  ║ 0.500║  ║ 0.500║";

std::string term_name(const testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    return name;
}

TmuxOptions under(const char* term) {
    TmuxOptions options;
    options.term = term;
    return options;
}

// The panel's row of output fields with some fields replaced (channel, six characters).
std::string fields_with(std::initializer_list<std::pair<int, std::string>> fields) {
    std::string row = START_FIELDS;
    const std::string bar = "║";
    for (const auto& [channel, field] : fields) {
        std::size_t at = 0;
        for (int k = 0; k < 2 * channel - 1; ++k) at = row.find(bar, at) + bar.size();
        row.replace(at, 6, field);
    }
    return row;
}

// Polls until row (1-based) reads exactly the text; the row as last seen.
std::string wait_for_row(const TmuxSession& session, int row, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + TmuxSession::DEFAULT_TIMEOUT;
    std::string seen;
    for (;;) {
        seen = session.capture()[static_cast<std::size_t>(row - 1)];
        if (seen == text || std::chrono::steady_clock::now() >= deadline) return seen;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

class UnknownKeys : public testing::TestWithParam<const char*> {};

// Modified keys the PC keys do not have, at the menu, in an entry and in the panel, and a
// paste whose brackets begin with a "2": only the pasted "1", the typed "5" and F3 act.
TEST_P(UnknownKeys, NeitherPickAMenuItemNorTypeIntoAnEntryNorStepAnOutput) {
    TmuxSession session({IOTEST3}, under(GetParam()));
    ASSERT_TRUE(session.wait_for(MENU_PROMPT));
    session.send_keys({"C-Right", "M-Up", "C-F1", "S-F11", "S-Up"});
    session.send_text("\x1b[200~1\x1b[201~");
    ASSERT_TRUE(session.wait_for("Analog-Ausgabe-Kanal ? (1-8) :"));
    session.send_keys({"C-Left", "M-Right", "5", "Enter"});
    ASSERT_TRUE(session.wait_for(KEY_TEXT));
    EXPECT_EQ(session.capture()[17], "           Ihr Wunsch ? : Analog-Ausgabe-Kanal ? (1-8) : 5");
    session.send_keys({"x"});
    ASSERT_TRUE(session.wait_for(MENU_PROMPT));

    session.send_keys({"5"});
    ASSERT_EQ(wait_for_row(session, 9, START_FIELDS), START_FIELDS);
    session.send_keys({"C-Left", "C-Right", "M-Left", "M-Right", "S-Up", "S-Down", "C-Up", "C-Down", "C-Home",
                       "C-End", "S-Left", "S-Right", "M-Up", "M-Down", "C-PageUp", "C-Delete", "C-F3", "M-F3"});
    session.send_keys({"F3", "F3"});
    const std::string expected = fields_with({{3, " 0.495"}});
    EXPECT_EQ(wait_for_row(session, 9, expected), expected);
    session.send_keys({"q"});
    ASSERT_TRUE(session.wait_for(MENU_PROMPT));
    session.send_keys({"0"});
    EXPECT_EQ(session.wait_for_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Terms, UnknownKeys,
                         testing::Values("screen", "linux", "vt100", "tmux-256color", "xterm-256color"), term_name);

class Keypad : public testing::TestWithParam<const char*> {};

// The keypad in application mode: its digits, point, minus and Enter in the panel's
// commands as the main keys; a keypad digit in the panel itself leaves nothing behind.
TEST_P(Keypad, ActsAsTheMainKeysInThePanelAndTheMenu) {
    TmuxSession session({IOTEST3}, under(GetParam()));
    ASSERT_TRUE(session.wait_for(MENU_PROMPT));
    session.send_keys({"5"});
    ASSERT_EQ(wait_for_row(session, 9, START_FIELDS), START_FIELDS);
    session.send_keys({"KP1"});  // no command of the panel

    struct Setting {
        const char* channel_key;
        std::initializer_list<const char*> voltage_keys;
    };
    const Setting settings[] = {
        {"KP3", {"KP3", "KP.", "KP7", "KP5"}},
        {"KP7", {"KP9", "KP.", "KP2", "KP5"}},
        {"KP1", {"KP-", "KP1", "KP.", "KP0", "KP2"}},
    };
    for (const Setting& setting : settings) {
        session.send_keys({"a"});
        ASSERT_TRUE(session.wait_for(CHANNEL_PROMPT));
        session.send_keys({setting.channel_key, "KPEnter"});
        ASSERT_TRUE(session.wait_for(VOLTAGE_PROMPT)) << session.capture_text();
        for (const char* key : setting.voltage_keys) session.send_keys({key});
        session.send_keys({"KPEnter"});
    }
    const std::string expected = fields_with({{1, "-1.020"}, {3, " 3.750"}, {7, " 9.250"}});
    EXPECT_EQ(wait_for_row(session, 9, expected), expected);

    session.send_keys({"q"});
    ASSERT_TRUE(session.wait_for(MENU_PROMPT));
    session.send_keys({"KP0"});
    EXPECT_EQ(session.wait_for_exit(), 0);
}

// vt100's entry names the keypad's 1 KEY_A1 where xterm's names its 7 so.
INSTANTIATE_TEST_SUITE_P(Terms, Keypad, testing::Values("tmux-256color", "xterm-256color", "screen", "vt100"),
                         term_name);

}  // namespace
