// Each program on its real-card back end (--card=ports) under cardsim against
// the same program on the simulated PC: every menu item's and panel command's
// screen, and what reaches the card's ports (event sequences, times aside).
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/tmux_session.h"
#include "testing/port_log_events.h"

namespace {

const std::string BIN = IOTEST_BIN_DIR;
constexpr const char* MENU_PROMPT = "Ihr Wunsch ? :";
constexpr const char* KEY_TEXT = "Weiter mit beliebiger Taste !";
constexpr const char* PANEL_SHOWN = "AIN  8";

struct Program {
    const char* name;
    bool offers_item_6;
    bool single_output_waits;  // item 3 waits for a key before the menu comes back
};
constexpr Program PROGRAMS[] = {{"iotest1", false, true}, {"iotest2", true, false}, {"iotest3", true, true}, {"iotest4", true, true}};

std::string program_path(const Program& program) { return BIN + "/" + program.name; }

bool has_ports_back_end(const Program& program) {
    return std::system((program_path(program) + " --card=ports --version >/dev/null 2>&1").c_str()) == 0;
}

std::string log_path(const std::string& name) {
    return testing::TempDir() + "cardsim_ports_" + name + "_" + std::to_string(::getpid()) + ".log";
}

// The two runs side by side: the same keys to both, the same screen expected of both.
class SideBySide {
public:
    SideBySide(const Program& program, const std::string& simulated_log, const std::string& supervised_log)
        : m_simulated({program_path(program), "--port-log=" + simulated_log}),
          m_supervised({BIN + "/cardsim", "--port-log=" + supervised_log, "--", program_path(program), "--card=ports"}) {}

    // Sends the keys to both, waits until the text shows on both, and until their screens agree.
    void step(std::initializer_list<std::string_view> keys, std::string_view shows) {
        m_simulated.send_keys(keys);
        m_supervised.send_keys(keys);
        ASSERT_TRUE(m_simulated.wait_for(shows)) << m_simulated.capture_text();
        ASSERT_TRUE(m_supervised.wait_for(shows)) << m_supervised.capture_text();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (m_supervised.capture() != m_simulated.capture() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(m_supervised.capture_text(), m_simulated.capture_text()) << "after the keys showing '" << shows << "'";
    }
    void start() {
        ASSERT_TRUE(m_simulated.wait_for(MENU_PROMPT));
        ASSERT_TRUE(m_supervised.wait_for(MENU_PROMPT));
        step({}, MENU_PROMPT);
    }
    void finish() {
        m_simulated.send_keys({"0"});
        m_supervised.send_keys({"0"});
        EXPECT_EQ(m_simulated.wait_for_exit(), 0);
        EXPECT_EQ(m_supervised.wait_for_exit(), 0);
        EXPECT_EQ(m_supervised.capture_text(), m_simulated.capture_text());
    }

private:
    TmuxSession m_simulated;
    TmuxSession m_supervised;
};

class CardsimPortsInTerminal : public testing::TestWithParam<Program> {
protected:
    void SetUp() override {
        if (!has_ports_back_end(GetParam())) GTEST_SKIP() << GetParam().name << " has no --card=ports";
    }
    std::string log(const std::string& what) const { return log_path(std::string(GetParam().name) + "_" + what); }
};

TEST_P(CardsimPortsInTerminal, EveryMenuItemAndPanelCommandShowsAsOnTheSimulatedPc) {
    const Program& program = GetParam();
    SideBySide runs(program, log("screens_sim"), log("screens_cardsim"));
    runs.start();
    runs.step({"1", "5", "Enter"}, KEY_TEXT);
    runs.step({"x"}, MENU_PROMPT);
    runs.step({"2", "3", "Enter"}, KEY_TEXT);
    runs.step({"x"}, MENU_PROMPT);
    if (program.single_output_waits) {
        runs.step({"3", "6", "Enter", "1", "2", "3", "4", "Enter"}, KEY_TEXT);
        runs.step({"x"}, MENU_PROMPT);
    } else {
        runs.step({"3", "6", "Enter", "1", "2", "3", "4", "Enter"}, MENU_PROMPT);
    }
    runs.step({"4", "1", "Enter"}, "Analog-Eingabe-Wert ist");
    runs.step({"x"}, MENU_PROMPT);
    runs.step({"5"}, PANEL_SHOWN);
    runs.step({"F3"}, PANEL_SHOWN);
    runs.step({"a", "2", "Enter"}, "Analoger Ausgabewert in VOLT");
    runs.step({"1", ".", "5", "Enter"}, PANEL_SHOWN);
    runs.step({"d", "1", "7", "0", "Enter"}, "Digitaler Wert lower");
    runs.step({"8", "5", "Enter"}, PANEL_SHOWN);
    runs.step({"q"}, MENU_PROMPT);
    if (program.offers_item_6) {
        runs.step({"6"}, "Welcher Hardware-IRQ");
        runs.step({"3", "Enter"}, PANEL_SHOWN);
        runs.step({"S-F2"}, PANEL_SHOWN);
        runs.step({"q"}, MENU_PROMPT);
    }
    runs.finish();
}

// Start, one single value written (item 3), one input read (item 4), end: the
// same card accesses in the same order.
TEST_P(CardsimPortsInTerminal, TheCardSeesTheSameAccessesAsOnTheSimulatedPc) {
    const Program& program = GetParam();
    const std::string simulated_log = log("events_sim"), supervised_log = log("events_cardsim");
    {
        SideBySide runs(program, simulated_log, supervised_log);
        runs.start();
        if (program.single_output_waits) {
            runs.step({"3", "6", "Enter", "1", "2", "3", "4", "Enter"}, KEY_TEXT);
            runs.step({"x"}, MENU_PROMPT);
        } else {
            runs.step({"3", "6", "Enter", "1", "2", "3", "4", "Enter"}, MENU_PROMPT);
        }
        runs.finish();
    }
    const PortLogEvents simulated = read_port_log_events(simulated_log);
    const PortLogEvents supervised = read_port_log_events(supervised_log);
    EXPECT_TRUE(supervised.times_in_order);
    const auto expected = card_port_events(simulated.events);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(event_sequence_difference(expected, card_port_events(supervised.events)), "");
}

// How often a conversion's busy bit is polled depends on time, which is host time under
// cardsim: each poll that finds it busy (select the high byte, read it with bit 7 set,
// deselect) is left out.
bool is_busy_read(const std::string& event) {
    return event.starts_with("in 0x304 0x") && event.size() == 13 && std::string("89abcdef").find(event[11]) != std::string::npos;
}
std::vector<std::string> without_busy_polls(const std::vector<std::string>& events) {
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (i + 2 < events.size() && events[i].starts_with("out 0x303") && is_busy_read(events[i + 1]) &&
            events[i + 2].starts_with("out 0x303")) {
            i += 2;
            continue;
        }
        kept.push_back(events[i]);
    }
    return kept;
}

// The items that go on until a key: both runs make the same passes in the same order until
// the key comes, a number that depends on when it comes; then both end the same way.
std::vector<std::string> first_events(const std::vector<std::string>& events, std::size_t count) {
    return {events.begin(), events.begin() + static_cast<long>(std::min(count, events.size()))};
}
std::vector<std::string> last_events(const std::vector<std::string>& events, std::size_t count) {
    return {events.end() - static_cast<long>(std::min(count, events.size())), events.end()};
}

TEST_P(CardsimPortsInTerminal, ItemsThatRunUntilAKeyMakeTheSamePassesAndEndTheSameWay) {
    constexpr std::size_t PASSES_COMPARED = 2000;  // events from the start, a few passes of every item
    constexpr std::size_t ENDING = 100;            // the card brought to rest, twice
    struct Item {
        const char* name;
        std::initializer_list<std::string_view> keys;
        const char* shows;
    };
    const Item items[] = {{"square_wave", {"1", "5", "Enter"}, KEY_TEXT},
                          {"sine_wave", {"2", "3", "Enter"}, KEY_TEXT},
                          {"single_input", {"4", "1", "Enter"}, "Analog-Eingabe-Wert ist"},
                          {"poll_monitor", {"5"}, PANEL_SHOWN}};
    for (const Item& item : items) {
        SCOPED_TRACE(item.name);
        const std::string simulated_log = log(std::string(item.name) + "_sim"), supervised_log = log(std::string(item.name) + "_cardsim");
        {
            SideBySide runs(GetParam(), simulated_log, supervised_log);
            runs.start();
            runs.step(item.keys, item.shows);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            runs.step({item.shows == PANEL_SHOWN ? "q" : "x"}, MENU_PROMPT);
            runs.finish();
        }
        const auto simulated = without_busy_polls(card_port_events(read_port_log_events(simulated_log).events));
        const auto supervised = without_busy_polls(card_port_events(read_port_log_events(supervised_log).events));
        ASSERT_GE(simulated.size(), PASSES_COMPARED + ENDING);
        ASSERT_GE(supervised.size(), PASSES_COMPARED + ENDING);
        EXPECT_EQ(event_sequence_difference(first_events(simulated, PASSES_COMPARED), first_events(supervised, PASSES_COMPARED)), "");
        EXPECT_EQ(event_sequence_difference(last_events(simulated, ENDING), last_events(supervised, ENDING)), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, CardsimPortsInTerminal, testing::ValuesIn(PROGRAMS),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
