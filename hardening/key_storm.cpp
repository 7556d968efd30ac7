/*
 * Types a seeded stream of random keys into one program, then a fixed sequence that leads back to
 * the menu and out, and checks the state left at each end. StormKeys is the front end: it offers
 * one key at a time at a moment in simulated time, and throws StormHang when that key waits too
 * long. run_key_storm starts run after run on the same StormKeys until the stream is used up or a
 * run fails. A second thread watches real time and reads nothing of StormKeys but the atomic count
 * of keys taken.
 */
#include "hardening/key_storm.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "platform/frontend.h"
#include "testing/headless_run.h"

namespace {

// Thrown from the front end when a key offered waits too long in simulated time.
struct StormHang {
    std::string what;
};

constexpr std::string_view MENU_FIRST_ITEM = "               0     Ende des Programms";
constexpr int MENU_FIRST_ITEM_ROW = 9;
constexpr std::uint8_t SCAN_ALT_B = 0x30;  // in iotest3 and iotest4 the menu's next choice "0"
// With no key taken for this long in real time the program spins without simulated time.
constexpr std::chrono::seconds REAL_TIME_WATCHDOG{60};

// From any screen back to the menu: Backspaces empty an entry in progress (at most 20
// characters), "9" and Enter answer it, "q" ends the panel; each round answers one entry
// or leaves one screen, and at the menu the keys are no choice. Then "0".
std::vector<PcKey> way_out() {
    std::vector<PcKey> keys;
    for (int round = 0; round < 12; ++round) {
        for (int i = 0; i <= ENTRY_MAX_LENGTH; ++i) keys.push_back(pc_keys::ch('\b'));
        keys.push_back(pc_keys::ch('9'));
        keys.push_back(pc_keys::ch('\r'));
        keys.push_back(pc_keys::ch('q'));
    }
    keys.push_back(pc_keys::ch('0'));
    return keys;
}

// Outlives a single run: the random generator, the key counts and the place in the way out carry
// on from one program run to the next, while start_run renews the machine and the time of the next
// offer.
class StormKeys final : public Frontend {
public:
    StormKeys(const ProgramSettings& program, const KeyStormOptions& options)
        : m_program(program), m_options(options), m_random(options.seed), m_way_out(way_out()) {}

    void start_run(SimPc& pc) {
        m_pc = &pc;
        m_offered_ns = draw_gap_ns();
    }
    bool random_keys_left() const { return m_random_keys < m_options.keys; }
    bool has_next() const { return random_keys_left() || m_way_out_next < m_way_out.size(); }
    std::uint64_t taken() const { return m_taken.load(std::memory_order_relaxed); }
    std::uint64_t longest_wait_ns() const { return m_longest_wait_ns; }
    const std::map<std::string, unsigned>& screens_entered() const { return m_screens_entered; }

    std::optional<PcKey> poll_key(std::uint64_t now_ns) override {
        // Watched before the key is handed over, so a key taken too late fails as well, not just
        // one never taken.
        watch(now_ns);
        if (now_ns < m_offered_ns || !has_next()) return std::nullopt;
        note_screen();
        const PcKey key = next_key();
        m_longest_wait_ns = std::max(m_longest_wait_ns, now_ns - m_offered_ns);
        // The next gap starts when this key is taken, so at most one key is waiting and a slow
        // program builds up no queue.
        m_offered_ns = now_ns + draw_gap_ns();
        m_taken.fetch_add(1, std::memory_order_relaxed);
        return key;
    }

    std::uint64_t wait_for_key(std::uint64_t now_ns) override {
        watch(now_ns);
        if (!has_next()) throw ScriptExhausted{};
        // At least 1000 ns, even when the key is already due, so that a wait moves simulated time
        // on. A key due in 300 ns also gives 1000.
        return std::max<std::uint64_t>(m_offered_ns > now_ns ? m_offered_ns - now_ns : 0, 1000);
    }

    void present(const TextScreen&) override {
        if (m_pc) watch(m_pc->now_ns());
    }

private:
    void watch(std::uint64_t now_ns) const {
        // After the last key there is no offer to measure, so the program may take its time to
        // end. Past this test now_ns is greater than m_offered_ns, so the unsigned difference
        // below cannot wrap.
        if (!has_next() || now_ns <= m_offered_ns + m_options.watchdog_ns) return;
        throw StormHang{"no key taken for " + std::to_string((now_ns - m_offered_ns) / 1'000'000) +
                        " ms of simulated time after one was offered"};
    }

    PcKey next_key() {
        if (!random_keys_left()) return m_way_out[m_way_out_next++];
        // Choices thrown away at the menu below use up random numbers but do not add to this
        // count.
        ++m_random_keys;
        PcKey key = random_key();
        // The storm is long: at the menu it does not choose the end of the program.
        while (menu_is_showing() && ends_program_at_menu(key)) key = random_key();
        return key;
    }

    static bool ends_program_at_menu(PcKey key) {
        return key == pc_keys::ch('0') || key == pc_keys::extended(SCAN_ALT_B);
    }

    bool menu_is_showing() const {
        const TextScreen& screen = m_pc->screen();
        const std::string_view prompt = m_program.menu.prompt;
        return screen.cursor_row() == m_program.menu.prompt_row &&
               screen.cursor_column() == static_cast<int>(prompt.size()) + 1 &&
               screen.row_text(MENU_FIRST_ITEM_ROW).starts_with(MENU_FIRST_ITEM);
    }

    // The screen by a text only it shows; counted when it comes up.
    void note_screen() {
        // The first mark found wins, so the panel's prompts stand before its heading: with both
        // texts on the screen the prompt is counted.
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> SCREENS = {{
            {"Welcher Hardware-IRQ", "interrupt line prompt"},
            {"Digitaler Wert", "panel digital prompt"},
            {"Analoger Ausgabe", "panel analog prompt"},
            {"AOUT 1    AOUT 2", "panel"},
            {"toggelt gerade", "square wave"},
            {"Sinuswerte werden", "sine wave"},
            {"(0-4095)", "single output"},
            {"Analog-Eingabe-Wert ist", "single input"},
            {"Analog-Ausgabe-Kanal", "output channel prompt"},
            {"Analog-Eingabe-Kanal", "input channel prompt"},
        }};
        const auto& cells = m_pc->screen().cells();
        const std::string_view text(reinterpret_cast<const char*>(cells.data()), cells.size());
        std::string_view screen = menu_is_showing() ? "menu" : "other";
        for (const auto& [mark, name] : SCREENS) {
            if (text.find(mark) != std::string_view::npos) {
                screen = name;
                break;
            }
        }
        // Only a change counts, so ten keys typed on one screen add one. m_screen starts empty,
        // which makes the first screen count too.
        if (screen != m_screen) ++m_screens_entered[std::string(screen)];
        m_screen = screen;
    }

    // Plain remainder of the generator's output, which the C++ standard fixes, so a seed gives the
    // same numbers with any library; a standard distribution would not promise that. n must not be
    // 0.
    unsigned draw(unsigned n) { return static_cast<unsigned>(m_random() % n); }

    PcKey random_key() {
        static constexpr std::string_view LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        static constexpr std::string_view ALT_LETTERS = "QWERTYUIOPASDFGHJKLZXCVBNM";
        static constexpr std::string_view NUMBER_MARKS = ".- +e";
        static constexpr std::array<PcKey, 4> ARROWS = {pc_keys::UP, pc_keys::DOWN, pc_keys::LEFT, pc_keys::RIGHT};
        // One draw in percent against rising limits, so each share is the distance from the limit
        // before: digits 30, Enter 64 - 52 = 12, Backspace 5. A new kind of key has to take its
        // share from another.
        const unsigned pick = draw(100);
        if (pick < 30) return pc_keys::ch(static_cast<char>('0' + draw(10)));
        if (pick < 42) return pc_keys::ch("qda"[draw(3)]);  // the panel's commands, often
        if (pick < 52) return pc_keys::ch(LETTERS[draw(LETTERS.size())]);
        if (pick < 64) return pc_keys::ch('\r');
        if (pick < 69) return pc_keys::ch('\b');
        if (pick < 79) return pc_keys::f(1 + static_cast<int>(draw(10)));
        if (pick < 87) return pc_keys::shift_f(1 + static_cast<int>(draw(8)));
        if (pick < 91) return pc_keys::alt(ALT_LETTERS[draw(ALT_LETTERS.size())]);
        if (pick < 95) return ARROWS[draw(ARROWS.size())];
        return pc_keys::ch(NUMBER_MARKS[draw(NUMBER_MARKS.size())]);
    }

    // Mostly a fast typist; now and then a pause that lets a running test loop.
    std::uint64_t draw_gap_ns() {
        // The gap is under 0.1 ms for 70 of 100 keys, under 2 ms for 25 and from 2 to 10 ms for 5,
        // about 0.6 ms on average.
        const unsigned pick = draw(100);
        if (pick < 70) return draw(100'000);
        if (pick < 95) return draw(2'000'000);
        return 2'000'000 + draw(8'000'000);
    }

    const ProgramSettings& m_program;
    KeyStormOptions m_options;
    std::mt19937_64 m_random;
    std::vector<PcKey> m_way_out;
    std::size_t m_way_out_next = 0;
    std::uint64_t m_random_keys = 0;
    SimPc* m_pc = nullptr;
    std::uint64_t m_offered_ns = 0;  // when the next key is there to be taken
    std::uint64_t m_longest_wait_ns = 0;
    // Read by the watchdog thread while the program's thread adds to it. Relaxed order is enough,
    // as nothing else is read on the strength of the count.
    std::atomic<std::uint64_t> m_taken{0};
    std::string_view m_screen;
    std::map<std::string, unsigned> m_screens_entered;
};

std::string screen_dump(HeadlessRun& run) {
    std::string dump = "\nscreen:\n";
    for (int row = 1; row <= SCREEN_ROWS; ++row) dump += "|" + run.row(row) + "|\n";
    return dump;
}

// What every end of a program must leave behind.
std::string check_program_end(const std::optional<int>& status, HeadlessRun& run,
                              const std::array<InterruptVector, 256>& vectors_at_start) {
    if (!status) return "program did not end: it waits for a key after the way out";
    if (*status != 0) return "exit status " + std::to_string(*status);
    for (int vector = 0; vector < 256; ++vector) {
        if (!(run.pc().dos_get_vector(static_cast<std::uint8_t>(vector)) == vectors_at_start[static_cast<std::size_t>(vector)])) {
            return "interrupt vector " + std::to_string(vector) + " not given back";
        }
    }
    if (!(run.pc().screen().cursor_type() == CursorType{7, 9})) return "cursor not shown again";
    const CardModel* card = run.machine().card_model();
    // Without a card model there are no outputs to look at, and the run passes on the tests above.
    if (!card) return "";
    for (int channel = 1; channel <= CardModel::CHANNELS; ++channel) {
        // Outputs 1 to 4 rest at 2048, the middle of the range 0 to 4095, the others at 0, so a
        // test for 0 alone would fail the first four.
        const std::uint16_t zero_volt_code = channel <= 4 ? 2048 : 0;
        if (card->dac_output_code(channel) != zero_volt_code) {
            return "output " + std::to_string(channel) + " not at its 0-V code: " + std::to_string(card->dac_output_code(channel));
        }
    }
    if (card->digital_output(0x306) != 0 || card->digital_output(0x307) != 0) return "digital outputs not 0";
    if (card->irq_enabled() || card->irq_output()) return "card's interrupt output still on";
    return "";
}

}  // namespace

KeyStormReport run_key_storm(const ProgramSettings& program, const KeyStormOptions& options) {
    KeyStormReport report;
    // Declared before the watchdog thread, which holds a reference to it: the thread is then
    // joined before this object goes.
    StormKeys keys(program, options);
    const auto wall_start = std::chrono::steady_clock::now();

    // A loop that lets no simulated time pass escapes the simulated watchdog.
    std::jthread real_time_watchdog([&keys](std::stop_token stop) {
        std::uint64_t last_taken = keys.taken();
        auto last_change = std::chrono::steady_clock::now();
        std::mutex mutex;
        std::condition_variable_any stopped;
        while (!stop.stop_requested()) {
            std::unique_lock lock(mutex);
            // The predicate is false every time, so the wait ends only after 100 ms or at a stop
            // request, and the join at the end is not held up.
            stopped.wait_for(lock, stop, std::chrono::milliseconds(100), [] { return false; });
            const auto now = std::chrono::steady_clock::now();
            if (keys.taken() != last_taken) {
                last_taken = keys.taken();
                last_change = now;
            } else if (now - last_change > REAL_TIME_WATCHDOG) {
                std::fprintf(stderr, "key storm: no key taken for %lld s of real time: the program hangs\n",
                             static_cast<long long>(REAL_TIME_WATCHDOG.count()));
                // The spinning program runs on the other thread and cannot be made to throw from
                // here, so the whole process ends.
                std::abort();
            }
        }
    });

    MachineConfig config = headless_machine_config();
    config.card = options.card;
    do {
        HeadlessRun run(program, config);
        run.pc().set_port_trace(nullptr);  // a storm's port accesses would fill the memory
        run.pc().attach_frontend(keys);
        keys.start_run(run.pc());
        std::array<InterruptVector, 256> vectors_at_start{};
        for (int vector = 0; vector < 256; ++vector) {
            vectors_at_start[static_cast<std::size_t>(vector)] = run.pc().dos_get_vector(static_cast<std::uint8_t>(vector));
        }
        ++report.runs;
        // Stays empty when run() throws. The failure text is then set, and the end check is
        // skipped so that it does not replace the first cause.
        std::optional<int> status;
        try {
            status = run.run();
        } catch (const StormHang& hang) {
            report.failure = hang.what;
        } catch (const std::exception& error) {
            report.failure = std::string("exception: ") + error.what();
        }
        if (report.failure.empty()) report.failure = check_program_end(status, run, vectors_at_start);
        report.simulated_ns += run.pc().now_ns();
        if (!report.failure.empty()) {
            // The key number counts over all runs, so it gives the place in the whole stream and
            // not in this run.
            report.failure += " (run " + std::to_string(report.runs) + ", key " + std::to_string(keys.taken()) + ")" +
                              screen_dump(run);
        }
        // A storm key that ended the program early leaves the rest of the stream to a new run.
    } while (report.failure.empty() && keys.has_next());

    real_time_watchdog.request_stop();
    report.keys_taken = keys.taken();
    report.longest_wait_ns = keys.longest_wait_ns();
    report.screens_entered = keys.screens_entered();
    report.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    return report;
}
