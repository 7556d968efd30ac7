// With no card on the bus (every read 0xFF) each screen of each program still
// leaves by its own key, soon, and the program ends on "0".
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "testing/headless_run.h"

namespace {

constexpr std::uint64_t MS = 1'000'000;
// A key not taken this long after it was offered: the screen hangs.
constexpr std::uint64_t HANG_NS = 500 * MS;

struct ScriptKey {
    PcKey key;
    std::uint64_t delay_ns = 0;  // offered this long after the key before was taken
};

// Scripted keys that note the screen at the moment each is taken, and how long it waited.
class ScreenNotingKeys final : public Frontend {
public:
    ScreenNotingKeys(SimPc& pc, std::vector<ScriptKey> script) : m_pc(pc), m_script(std::move(script)) {}

    std::optional<PcKey> poll_key(std::uint64_t now_ns) override {
        if (m_next == m_script.size() || now_ns < offered_ns()) return std::nullopt;
        m_longest_wait_ns = std::max(m_longest_wait_ns, now_ns - offered_ns());
        std::string screen;
        for (int row = 1; row <= SCREEN_ROWS; ++row) screen += m_pc.screen().row_text(row) + "\n";
        m_screens.push_back(screen);
        m_last_taken_ns = now_ns;
        return m_script[m_next++].key;
    }
    std::uint64_t wait_for_key(std::uint64_t now_ns) override {
        if (m_next == m_script.size()) throw ScriptExhausted{};
        if (now_ns > offered_ns() + HANG_NS) throw ScriptExhausted{};
        return std::max<std::uint64_t>(offered_ns() > now_ns ? offered_ns() - now_ns : 0, 1000);
    }
    void present(const TextScreen&) override {}

    // The screen as it was when key i was taken.
    const std::vector<std::string>& screens() const { return m_screens; }
    std::uint64_t longest_wait_ns() const { return m_longest_wait_ns; }

private:
    std::uint64_t offered_ns() const { return m_last_taken_ns + m_script[m_next].delay_ns; }

    SimPc& m_pc;
    std::vector<ScriptKey> m_script;
    std::size_t m_next = 0;
    std::uint64_t m_last_taken_ns = 0;
    std::uint64_t m_longest_wait_ns = 0;
    std::vector<std::string> m_screens;
};

std::vector<ScriptKey> typed(std::string_view text) {
    std::vector<ScriptKey> keys;
    for (const char c : text) keys.push_back({pc_keys::ch(c == '\n' ? '\r' : c)});
    return keys;
}

struct ScreenCase {
    const char* name;
    std::string enter;    // keys from the menu into the screen
    std::string shows;    // what the screen shows when it is left
    PcKey leave;          // the screen's own key, pressed after a while
    std::string then;     // keys that finish leaving it
    bool item_6 = false;  // the screen belongs to item 6
    bool waits_in_iotest2 = true;
};

const ScreenCase SCREENS[] = {
    {"square wave", "1" "3\n", "toggelt gerade", pc_keys::ch('x'), ""},
    {"sine wave", "2" "3\n", "Sinuswerte werden", pc_keys::f(1), ""},
    {"single output", "3" "3\n" "1000\n", "Weiter mit beliebiger Taste", pc_keys::ch(' '), "", false, false},
    {"single input", "4" "3\n", "Analog-Eingabe-Wert ist", pc_keys::ch('\r'), ""},
    {"poll monitor", "5", "AIN  1", pc_keys::ch('q'), ""},
    {"panel prompt", "5" "a" "3\n", "Analoger Ausgabewert in VOLT", pc_keys::ch('1'), "\nq"},
    {"irq monitor", "6" "3\n", "AIN  1", pc_keys::ch('q'), "", true},
};

class AbsentCard : public testing::TestWithParam<const ProgramSettings*> {};

TEST_P(AbsentCard, EveryScreenLeavesByItsOwnKey) {
    const ProgramSettings& program = *GetParam();
    MachineConfig config = headless_machine_config();
    config.card = CardPresence::absent;
    for (const ScreenCase& screen : SCREENS) {
        if (screen.item_6 && !program.menu.offers_item_6) continue;
        SCOPED_TRACE(screen.name);
        HeadlessRun run(program, config);
        std::vector<ScriptKey> script = typed(screen.enter);
        const bool waits = program.name != "iotest2" || screen.waits_in_iotest2;
        const std::size_t leave_at = script.size();
        if (waits) script.push_back({screen.leave, 200 * MS});
        for (const ScriptKey& key : typed(screen.then)) script.push_back({key.key, 50 * MS});
        script.push_back({pc_keys::ch('0'), 50 * MS});
        ScreenNotingKeys keys(run.pc(), script);
        run.pc().attach_frontend(keys);

        EXPECT_EQ(run.run(), 0);
        ASSERT_EQ(keys.screens().size(), script.size());
        if (waits) {
            EXPECT_NE(keys.screens()[leave_at].find(screen.shows), std::string::npos) << keys.screens()[leave_at];
        }
        EXPECT_NE(keys.screens().back().find("Ende des Programms"), std::string::npos) << keys.screens().back();
        EXPECT_LT(keys.longest_wait_ns(), 100 * MS);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, AbsentCard, testing::Values(&IOTEST1, &IOTEST2, &IOTEST3, &IOTEST4),
                         [](const auto& case_info) { return std::string(case_info.param->name); });

}  // namespace
