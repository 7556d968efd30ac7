// The built programs in a real terminal (tmux): the CPU a waiting menu uses at
// both paces, the time from start to the menu on the screen, the bytes sent to
// the terminal while nothing changes, and the CPU of menu items 1 to 4 at the
// default pace. CPU is the program's run time as the scheduler counts it (ns), over
// a window of a few seconds.
#include <benchmark/benchmark.h>

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/tmux_session.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto MEASURE_TIME = std::chrono::seconds(3);
// After the screen we wait for has shown: time for the rest of its frame to reach the terminal.
constexpr auto SETTLE_TIME = std::chrono::milliseconds(300);
// pipe-pane hands the output to a cat of its own; both ends of a window are read this much later.
constexpr auto COUNT_LAG = std::chrono::milliseconds(100);
constexpr int START_RUNS = 5;

constexpr std::string_view MENU_PROMPT = "Ihr Wunsch ? :";
constexpr std::string_view KEY_TEXT = "Weiter mit beliebiger Taste !";

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }
double milliseconds(Clock::duration duration) { return seconds(duration) * 1e3; }

std::string program_path(std::string_view name) { return std::string(IOTEST_BIN_DIR) + "/" + std::string(name); }

bool tmux_available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// CPU time the process has run so far, in seconds: the sum over its threads of the
// scheduler's run time (/proc/<pid>/task/*/schedstat, in ns; the programs run one thread).
std::optional<double> cpu_seconds(pid_t pid) {
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
    if (error) return std::nullopt;
    unsigned long long run_ns = 0;
    bool found = false;
    for (const std::filesystem::directory_entry& task : tasks) {
        std::ifstream schedstat(task.path() / "schedstat");
        unsigned long long task_ns = 0;
        if (schedstat >> task_ns) {
            run_ns += task_ns;
            found = true;
        }
    }
    if (!found) return std::nullopt;
    return static_cast<double>(run_ns) * 1e-9;
}

struct QuietUse {
    double cpu_percent = 0;  // of one core
    double bytes_per_s = 0;  // written to the terminal
};

// Lets the current screen settle, then watches the program for MEASURE_TIME.
std::optional<QuietUse> measure_use(TmuxSession& session, pid_t pid) {
    std::this_thread::sleep_for(SETTLE_TIME);
    session.start_counting_output();
    std::this_thread::sleep_for(COUNT_LAG);
    const std::uintmax_t bytes_start = session.output_bytes();
    const std::optional<double> cpu_start = cpu_seconds(pid);
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(MEASURE_TIME);
    const std::optional<double> cpu_end = cpu_seconds(pid);
    const double elapsed = seconds(Clock::now() - start);
    std::this_thread::sleep_for(COUNT_LAG);
    const std::uintmax_t bytes_end = session.output_bytes();
    if (!cpu_start || !cpu_end) return std::nullopt;
    return QuietUse{100.0 * (*cpu_end - *cpu_start) / elapsed, static_cast<double>(bytes_end - bytes_start) / elapsed};
}

// Each word one tmux key name, sent in order.
void send_words(TmuxSession& session, std::string_view words) {
    std::istringstream keys{std::string(words)};
    for (std::string key; keys >> key;) session.send_keys({key});
}

// Item 0 from the menu; false if the program did not end with status 0.
bool leave_program(TmuxSession& session) {
    if (!session.wait_for(MENU_PROMPT)) return false;
    session.send_keys({"0"});
    return session.wait_for_exit() == 0;
}

// ---- The menu left waiting: CPU and terminal bytes ----
// iotest1's menu asks the keyboard without waiting, again and again; the others wait in read_key.
void BM_TerminalMenuIdle(benchmark::State& state, const char* program, const char* speed) {
    if (!tmux_available()) {
        state.SkipWithError("tmux is not installed");
        return;
    }
    QuietUse use;
    for (auto _ : state) {
        std::vector<std::string> argv{program_path(program)};
        if (*speed != '\0') argv.emplace_back(speed);
        TmuxSession session(argv);
        const std::optional<pid_t> pid = session.program_pid();
        if (!pid || !session.wait_for(MENU_PROMPT)) {
            state.SkipWithError("the program did not show its menu");
            return;
        }
        const std::optional<QuietUse> measured = measure_use(session, *pid);
        if (!measured || !leave_program(session)) {
            state.SkipWithError("the program went away while it was measured");
            return;
        }
        use = *measured;
    }
    state.counters["cpu_percent_of_core"] = use.cpu_percent;
    state.counters["terminal_bytes_per_s"] = use.bytes_per_s;
}
BENCHMARK_CAPTURE(BM_TerminalMenuIdle, iotest1_speed_at, "iotest1", "")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_TerminalMenuIdle, iotest2_speed_at, "iotest2", "")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_TerminalMenuIdle, iotest3_speed_at, "iotest3", "")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_TerminalMenuIdle, iotest4_speed_at, "iotest4", "")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_TerminalMenuIdle, iotest1_speed_max, "iotest1", "--speed=max")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_TerminalMenuIdle, iotest2_speed_max, "iotest2", "--speed=max")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_TerminalMenuIdle, iotest3_speed_max, "iotest3", "--speed=max")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_TerminalMenuIdle, iotest4_speed_max, "iotest4", "--speed=max")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// ---- The menu left waiting on the real card's back end ----
// iotest3 --card=ports under cardsim (its port instructions answered by the simulated card):
// the program's own CPU while its menu waits for a key, the supervisor's beside it.
std::optional<pid_t> first_child(pid_t parent) {
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t child = 0;
    if (children >> child) return child;
    return std::nullopt;
}

void BM_TerminalMenuIdleOnPortsUnderCardsim(benchmark::State& state) {
    if (!tmux_available()) {
        state.SkipWithError("tmux is not installed");
        return;
    }
    QuietUse use;
    double supervisor_cpu_percent = 0;
    for (auto _ : state) {
        TmuxSession session({program_path("cardsim"), "--", program_path("iotest3"), "--card=ports"});
        const std::optional<pid_t> supervisor = session.program_pid();
        if (!supervisor || !session.wait_for(MENU_PROMPT)) {
            state.SkipWithError("the program did not show its menu under cardsim");
            return;
        }
        const std::optional<pid_t> program = first_child(*supervisor);
        const std::optional<double> supervisor_start = cpu_seconds(*supervisor);
        const Clock::time_point start = Clock::now();
        const std::optional<QuietUse> measured = program ? measure_use(session, *program) : std::nullopt;
        const std::optional<double> supervisor_end = cpu_seconds(*supervisor);
        const double elapsed = seconds(Clock::now() - start);
        if (!measured || !supervisor_start || !supervisor_end || !leave_program(session)) {
            state.SkipWithError("the program went away while it was measured");
            return;
        }
        use = *measured;
        supervisor_cpu_percent = 100.0 * (*supervisor_end - *supervisor_start) / elapsed;
    }
    state.counters["cpu_percent_of_core"] = use.cpu_percent;
    state.counters["cardsim_cpu_percent_of_core"] = supervisor_cpu_percent;
    state.counters["terminal_bytes_per_s"] = use.bytes_per_s;
}
BENCHMARK(BM_TerminalMenuIdleOnPortsUnderCardsim)->Iterations(1)->Unit(benchmark::kSecond);

// ---- From start to the menu on the screen ----
// Start: the moment the wrapper's pid file shows (it is written right before the exec; looked
// for every 0.1 ms). Menu: the first capture of the pane that holds the prompt, which is
// written last. Captures follow each other back to back, so the figure is late by at most one
// capture: poll_step_ms_median is that resolution. shown_at_first_capture counts the runs
// whose menu was there at the very first look, for which the figure is that bound alone.
void BM_TerminalStartToMenu(benchmark::State& state, const char* program) {
    if (!tmux_available()) {
        state.SkipWithError("tmux is not installed");
        return;
    }
    std::vector<double> start_ms;
    std::vector<double> poll_step_ms;
    int shown_at_first_capture = 0;
    for (auto _ : state) {
        for (int run = 0; run < START_RUNS; ++run) {
            TmuxSession session({program_path(program)});
            const Clock::time_point deadline = Clock::now() + TmuxSession::DEFAULT_TIMEOUT;
            while (!session.program_pid(TmuxSession::Timeout{0}) && Clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            const Clock::time_point spawned = Clock::now();
            bool shown = false;
            for (int capture = 0; !shown && Clock::now() < deadline; ++capture) {
                const Clock::time_point before = Clock::now();
                shown = session.capture_text().find(MENU_PROMPT) != std::string::npos;
                const Clock::time_point after = Clock::now();
                poll_step_ms.push_back(milliseconds(after - before));
                if (shown) {
                    start_ms.push_back(milliseconds(after - spawned));
                    if (capture == 0) ++shown_at_first_capture;
                }
            }
            if (!shown || !leave_program(session)) {
                state.SkipWithError("the program did not show its menu");
                return;
            }
        }
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    state.counters["start_to_menu_ms_median"] = median(start_ms);
    state.counters["start_to_menu_ms_max"] = *std::max_element(start_ms.begin(), start_ms.end());
    state.counters["poll_step_ms_median"] = median(poll_step_ms);
    state.counters["shown_at_first_capture"] = shown_at_first_capture;
}
BENCHMARK_CAPTURE(BM_TerminalStartToMenu, iotest1, "iotest1")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_TerminalStartToMenu, iotest2, "iotest2")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_TerminalStartToMenu, iotest3, "iotest3")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_TerminalStartToMenu, iotest4, "iotest4")->Iterations(1)->Unit(benchmark::kSecond);

// ---- Menu items 1 to 4 running, default pace ----
// keys: tmux key names from the menu on; the item runs once KEY_TEXT shows.
// Item 3 has written its code by then and waits for the key.
void BM_TerminalItem(benchmark::State& state, const char* program, const char* keys) {
    if (!tmux_available()) {
        state.SkipWithError("tmux is not installed");
        return;
    }
    QuietUse use;
    for (auto _ : state) {
        TmuxSession session({program_path(program)});
        const std::optional<pid_t> pid = session.program_pid();
        if (!pid || !session.wait_for(MENU_PROMPT)) {
            state.SkipWithError("the program did not show its menu");
            return;
        }
        send_words(session, keys);
        if (!session.wait_for(KEY_TEXT)) {
            state.SkipWithError("the item did not start");
            return;
        }
        const std::optional<QuietUse> measured = measure_use(session, *pid);
        session.send_keys({"x"});
        if (!measured || !leave_program(session)) {
            state.SkipWithError("the item did not end on a key");
            return;
        }
        use = *measured;
    }
    state.counters["cpu_percent_of_core"] = use.cpu_percent;
    state.counters["terminal_bytes_per_s"] = use.bytes_per_s;
}
BENCHMARK_CAPTURE(BM_TerminalItem, iotest3_1_square_wave, "iotest3", "1 3 Enter")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_TerminalItem, iotest3_2_sine, "iotest3", "2 3 Enter")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_TerminalItem, iotest3_3_single_output, "iotest3", "3 3 Enter 1 0 0 0 Enter")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_TerminalItem, iotest3_4_single_input, "iotest3", "4 3 Enter")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
// iotest1's input loop writes a line end each pass.
BENCHMARK_CAPTURE(BM_TerminalItem, iotest1_4_single_input, "iotest1", "4 3 Enter")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
