// The monitor panel's figures: unpaced on the simulated PC with the headless
// console (polling-monitor passes per second; interrupt-driven conversions per
// second against polled ones in the same run), and the built programs in tmux
// (passes per second against headless, key latency, CPU share and bytes sent
// to the terminal while paced).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "card/card.h"
#include "panel/irq_monitor.h"
#include "panel/panel.h"
#include "panel/panel_test_fixture.h"
#include "panel/poll_monitor.h"
#include "testing/headless_run.h"

namespace {
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t RUN_SIM_NS = 200'000'000;  // each run lasts 200 ms of simulated time

// Counts what the benchmarks need and records nothing.
class CountingTrace : public PortTrace {
public:
    void on_out(std::uint64_t, std::uint16_t port, std::uint8_t) override { m_digital_writes += port == 0x306; }
    void on_in(std::uint64_t, std::uint16_t, std::uint8_t) override {}
    void on_int(std::uint64_t, std::uint8_t) override { ++m_interrupts; }
    void on_iret(std::uint64_t) override {}
    std::uint64_t digital_writes() const { return m_digital_writes; }
    std::uint64_t interrupts() const { return m_interrupts; }

private:
    std::uint64_t m_digital_writes = 0;
    std::uint64_t m_interrupts = 0;
};

double seconds(Clock::duration elapsed) { return std::chrono::duration<double>(elapsed).count(); }

// One pass draws the bit rows once, so the writes to 0x306 count the passes.
void BM_PollMonitorPassesHeadless(benchmark::State& state) {
    std::uint64_t passes = 0;
    std::uint64_t sim_ns = 0;
    double real_s = 0;
    for (auto _ : state) {
        PanelFixture fixture(IOTEST3);
        CountingTrace counter;
        fixture.pc().set_port_trace(&counter);
        fixture.keys.press(pc_keys::ch('q'), RUN_SIM_NS);
        const Clock::time_point start = Clock::now();
        run_poll_monitor(fixture.panel);
        real_s += seconds(Clock::now() - start);
        passes += counter.digital_writes();
        sim_ns += fixture.pc().now_ns();
    }
    state.counters["passes_per_s"] = static_cast<double>(passes) / real_s;
    state.counters["passes_per_sim_s"] = static_cast<double>(passes) / (static_cast<double>(sim_ns) * 1e-9);
}
BENCHMARK(BM_PollMonitorPassesHeadless)->Unit(benchmark::kMillisecond)->Iterations(5);

// Item 6 on IRQ 3 for the run's time, then as many simulated seconds of adc_read.
void BM_IrqConversionsAgainstPolled(benchmark::State& state) {
    std::uint64_t irq_conversions = 0;
    std::uint64_t irq_sim_ns = 0;
    double irq_real_s = 0;
    std::uint64_t polled_conversions = 0;
    std::uint64_t polled_sim_ns = 0;
    double polled_real_s = 0;
    for (auto _ : state) {
        PanelFixture fixture(IOTEST3);
        CountingTrace counter;
        fixture.pc().set_port_trace(&counter);
        Panel panel(fixture.console, fixture.card, fixture.channels, fixture.interrupts, IOTEST3.panel);
        fixture.keys.type("3\r");
        fixture.keys.press(pc_keys::ch('q'), RUN_SIM_NS);
        const std::uint64_t irq_start_ns = fixture.pc().now_ns();
        Clock::time_point start = Clock::now();
        panel.run_irq_monitor();
        irq_real_s += seconds(Clock::now() - start);
        irq_conversions += counter.interrupts();
        irq_sim_ns += fixture.pc().now_ns() - irq_start_ns;

        const std::uint64_t polled_start_ns = fixture.pc().now_ns();
        start = Clock::now();
        std::uint16_t result = 0;
        while (fixture.pc().now_ns() - polled_start_ns < RUN_SIM_NS) {
            for (std::int16_t channel = 1; channel <= 8; ++channel) fixture.card.adc_read(channel, result);
            polled_conversions += 8;
        }
        polled_real_s += seconds(Clock::now() - start);
        polled_sim_ns += fixture.pc().now_ns() - polled_start_ns;
        benchmark::DoNotOptimize(result);
    }
    const double irq_rate = static_cast<double>(irq_conversions) / irq_real_s;
    const double polled_rate = static_cast<double>(polled_conversions) / polled_real_s;
    state.counters["irq_conv_per_s"] = irq_rate;
    state.counters["polled_conv_per_s"] = polled_rate;
    state.counters["irq_to_polled"] = irq_rate / polled_rate;
    state.counters["irq_conv_per_sim_s"] = static_cast<double>(irq_conversions) / (static_cast<double>(irq_sim_ns) * 1e-9);
    state.counters["polled_conv_per_sim_s"] =
        static_cast<double>(polled_conversions) / (static_cast<double>(polled_sim_ns) * 1e-9);
}
BENCHMARK(BM_IrqConversionsAgainstPolled)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// ---- In a terminal: the built programs in tmux ----
// A tmux server of its own and a control-mode client (tmux -C): commands go in
// and their output comes back over pipes, with no process started per
// command, so a round trip costs well under a millisecond.

namespace {

std::filesystem::path program_path(const char* name) {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

bool run_quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

class TmuxPane {
public:
    // A detached 80 x 25 session running the command, with a control client attached.
    static std::unique_ptr<TmuxPane> start(const std::string& command) {
        if (!run_quietly("command -v tmux")) return nullptr;
        auto pane = std::unique_ptr<TmuxPane>(new TmuxPane());
        const std::string new_session = pane->tmux() + " new-session -d -s panel -x 80 -y 25 'exec " + command +
                                        "' \\; set -g window-size manual \\; set -g status off";
        if (!run_quietly(new_session) || !pane->attach_control_client()) return nullptr;
        return pane;
    }

    ~TmuxPane() {
        if (m_to_client >= 0) ::close(m_to_client);
        if (m_from_client >= 0) ::close(m_from_client);
        run_quietly(tmux() + " kill-server");
        // The control client does not always notice that its server has gone.
        if (m_client_pid > 0) {
            ::kill(m_client_pid, SIGTERM);
            ::waitpid(m_client_pid, nullptr, 0);
        }
    }

    // One tmux command; its output lines.
    std::vector<std::string> command(const std::string& line) {
        const std::string text = line + "\n";
        if (::write(m_to_client, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return {};
        return read_block();
    }

    void send_keys(const std::string& keys) { command("send-keys -t panel " + keys); }
    std::string row(int row) {
        const auto lines = command("capture-pane -p -t panel -S " + std::to_string(row - 1) + " -E " + std::to_string(row - 1));
        return lines.empty() ? std::string() : lines.front();
    }
    int pane_pid() {
        const auto lines = command("display-message -p -t panel '#{pane_pid}'");
        return lines.empty() ? -1 : std::atoi(lines.front().c_str());
    }
    // Waits up to timeout for a row to contain the text.
    bool wait_for(int row_number, const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const Clock::time_point end = Clock::now() + timeout;
        while (Clock::now() < end) {
            if (row(row_number).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

private:
    TmuxPane() : m_socket("iotest-panel-bench-" + std::to_string(::getpid())) {}
    std::string tmux() const { return "tmux -L " + m_socket; }

    bool attach_control_client() {
        int to_client[2];
        int from_client[2];
        if (::pipe(to_client) != 0 || ::pipe(from_client) != 0) return false;
        m_client_pid = ::fork();
        if (m_client_pid == 0) {
            ::dup2(to_client[0], 0);
            ::dup2(from_client[1], 1);
            ::close(to_client[1]);
            ::close(from_client[0]);
            ::execlp("tmux", "tmux", "-L", m_socket.c_str(), "-C", "attach", "-t", "panel", static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        ::close(to_client[0]);
        ::close(from_client[1]);
        m_to_client = to_client[1];
        m_from_client = from_client[0];
        if (m_client_pid < 0) return false;
        // A new control client is first greeted with an empty block of its own.
        const std::vector<std::string> ready{"ready"};
        if (command("display-message -p ready") == ready) return true;
        return read_block() == ready;
    }

    // The output of the next command block (%begin ... %end or %error); notifications between blocks are skipped.
    std::vector<std::string> read_block() {
        std::vector<std::string> output;
        bool inside = false;
        for (;;) {
            const std::optional<std::string> reply = read_line();
            if (!reply) return output;
            if (reply->rfind("%begin", 0) == 0) {
                inside = true;
            } else if (inside && (reply->rfind("%end", 0) == 0 || reply->rfind("%error", 0) == 0)) {
                return output;
            } else if (inside) {
                output.push_back(*reply);
            }
        }
    }

    std::optional<std::string> read_line() {
        for (;;) {
            const std::size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            char chunk[65536];
            const ssize_t got = ::read(m_from_client, chunk, sizeof chunk);
            if (got <= 0) return std::nullopt;
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }

    std::string m_socket;
    pid_t m_client_pid = -1;
    int m_to_client = -1;
    int m_from_client = -1;
    std::string m_buffer;
};

// Field k (1..8) of a panel row as tmux shows it: the text between the k-th pair of "║".
std::string panel_field(const std::string& row, int k) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    const std::string bar = "║";
    for (std::size_t at; (at = row.find(bar, start)) != std::string::npos; start = at + bar.size()) {
        pieces.push_back(row.substr(start, at - start));
    }
    const std::size_t index = static_cast<std::size_t>(2 * k - 1);
    return index < pieces.size() ? pieces[index] : std::string();
}

double cpu_seconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t after_name = text.rfind(')');
    if (after_name == std::string::npos) return 0;
    std::istringstream fields(text.substr(after_name + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Reads a named pipe to its end and counts the port log's writes to 0x306 (one per panel pass).
class PassCountingReader {
public:
    explicit PassCountingReader(std::filesystem::path fifo) : m_fifo(std::move(fifo)) {
        ::mkfifo(m_fifo.c_str(), 0600);
        m_thread = std::thread([this] { read_all(); });
    }
    ~PassCountingReader() {
        if (m_thread.joinable()) m_thread.join();
        std::filesystem::remove(m_fifo);
    }
    std::uint64_t passes() const { return m_passes.load(); }
    const std::filesystem::path& path() const { return m_fifo; }
    void join() { m_thread.join(); }

private:
    void read_all() {
        const int fd = ::open(m_fifo.c_str(), O_RDONLY);
        if (fd < 0) return;
        static constexpr std::string_view NEEDLE = " out 0x306 ";
        std::string carry;
        std::vector<char> chunk(1 << 20);
        for (;;) {
            const ssize_t got = ::read(fd, chunk.data(), chunk.size());
            if (got <= 0) break;
            std::string text = carry;
            text.append(chunk.data(), static_cast<std::size_t>(got));
            std::uint64_t found = 0;
            for (std::size_t at = 0; (at = text.find(NEEDLE, at)) != std::string::npos; at += NEEDLE.size()) ++found;
            m_passes += found;
            carry = text.size() >= NEEDLE.size() ? text.substr(text.size() - (NEEDLE.size() - 1)) : text;
        }
        ::close(fd);
    }

    std::filesystem::path m_fifo;
    std::atomic<std::uint64_t> m_passes{0};
    std::thread m_thread;
};

std::filesystem::path temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "iotest-panel-XXXXXX").string();
    return ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::temp_directory_path();
}

constexpr auto MEASURE_TIME = std::chrono::seconds(3);
constexpr std::uint64_t RESET_DIGITAL_WRITES = 2;  // start-up and shut-down write 0x306 once each

// Unpaced passes per second in the headless console and in tmux, both with the
// same port log into a pipe (the only way to count the terminal's passes).
void BM_PollMonitorPassesTerminalVsHeadless(benchmark::State& state) {
    const std::filesystem::path dir = temp_dir();
    double headless_rate = 0;
    double terminal_rate = 0;
    for (auto _ : state) {
        {
            PassCountingReader reader(dir / "headless.log");
            MachineConfig config = headless_machine_config();
            config.port_log_path = reader.path();
            config.port_log_limit = 0x7FFF'FFFF'FFFF'FFFF;
            PanelFixture fixture(IOTEST3, config, Recording::off);
            // Start-up's reset, as the program does, so both logs count the same writes.
            reset_outputs(fixture.channels, fixture.card);
            fixture.keys.press(pc_keys::ch('q'), 20'000'000'000);  // 20 s of simulated time
            const Clock::time_point start = Clock::now();
            run_poll_monitor(fixture.panel);
            const double elapsed = seconds(Clock::now() - start);
            reset_outputs(fixture.channels, fixture.card);
            fixture.machine->finish();
            reader.join();
            headless_rate = static_cast<double>(reader.passes() - RESET_DIGITAL_WRITES) / elapsed;
        }
        {
            PassCountingReader reader(dir / "terminal.log");
            auto pane = TmuxPane::start(program_path("iotest3").string() + " --speed=max --port-log=" +
                                        reader.path().string() + " --port-log-limit=9223372036854775807");
            if (!pane || !pane->wait_for(20, "Ihr Wunsch")) {
                state.SkipWithError("tmux or the program did not start");
                return;
            }
            const Clock::time_point start = Clock::now();
            pane->send_keys("5");
            std::this_thread::sleep_for(MEASURE_TIME);
            pane->send_keys("q");
            const double elapsed = seconds(Clock::now() - start);
            pane->wait_for(20, "Ihr Wunsch");
            pane->send_keys("0");
            reader.join();
            terminal_rate = static_cast<double>(reader.passes() - RESET_DIGITAL_WRITES) / elapsed;
        }
    }
    std::filesystem::remove_all(dir);
    state.counters["headless_passes_per_s"] = headless_rate;
    state.counters["terminal_passes_per_s"] = terminal_rate;
    state.counters["terminal_to_headless"] = terminal_rate / headless_rate;
}
BENCHMARK(BM_PollMonitorPassesTerminalVsHeadless)->Unit(benchmark::kSecond)->Iterations(1);

// From a key sent through tmux to its effect on the captured screen: F3 and
// Shift+F3 in turn move output 3 between 0.498 and 0.500 (paced, as by default).
void BM_PanelKeyLatencyTerminal(benchmark::State& state) {
    std::vector<double> latencies_ms;
    for (auto _ : state) {
        auto pane = TmuxPane::start(program_path("iotest3").string());
        if (!pane || !pane->wait_for(20, "Ihr Wunsch")) {
            state.SkipWithError("tmux or the program did not start");
            return;
        }
        pane->send_keys("5");
        pane->wait_for(9, "0.500");
        for (int press = 0; press < 50; ++press) {
            const bool down = press % 2 == 0;
            const std::string expected = down ? " 0.498" : " 0.500";
            const Clock::time_point start = Clock::now();
            pane->send_keys(down ? "F3" : "S-F3");
            while (panel_field(pane->row(9), 3) != expected) {
                if (Clock::now() - start > std::chrono::seconds(2)) break;
            }
            latencies_ms.push_back(seconds(Clock::now() - start) * 1e3);
        }
        pane->send_keys("q");
        pane->send_keys("0");
    }
    std::sort(latencies_ms.begin(), latencies_ms.end());
    state.counters["presses"] = static_cast<double>(latencies_ms.size());
    state.counters["median_ms"] = latencies_ms[latencies_ms.size() / 2];
    state.counters["p95_ms"] = latencies_ms[(latencies_ms.size() * 95 + 99) / 100 - 1];
    state.counters["max_ms"] = latencies_ms.back();
}
BENCHMARK(BM_PanelKeyLatencyTerminal)->Unit(benchmark::kSecond)->Iterations(1);

// Paced (the default): CPU time of the program while a monitor runs, and the
// bytes it sends to the terminal meanwhile (steady loopback inputs).
void measure_paced_monitor(benchmark::State& state, const std::string& program, const std::vector<std::string>& keys) {
    const std::filesystem::path dir = temp_dir();
    double cpu_share = 0;
    double bytes_per_s = 0;
    for (auto _ : state) {
        auto pane = TmuxPane::start(program_path(program.c_str()).string());
        if (!pane || !pane->wait_for(20, "Ihr Wunsch")) {
            state.SkipWithError("tmux or the program did not start");
            return;
        }
        const int pid = pane->pane_pid();
        for (const std::string& key : keys) pane->send_keys(key);
        pane->wait_for(9, "0.500");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the first screen is out
        const std::filesystem::path output = dir / "output";
        pane->command("pipe-pane -t panel 'cat > " + output.string() + "'");
        const double cpu_start = cpu_seconds(pid);
        const Clock::time_point start = Clock::now();
        std::this_thread::sleep_for(MEASURE_TIME);
        const double cpu_used = cpu_seconds(pid) - cpu_start;
        const double elapsed = seconds(Clock::now() - start);
        pane->command("pipe-pane -t panel");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cpu_share = cpu_used / elapsed;
        bytes_per_s = static_cast<double>(std::filesystem::exists(output) ? std::filesystem::file_size(output) : 0) / elapsed;
        pane->send_keys("q");
        pane->send_keys("0");
    }
    std::filesystem::remove_all(dir);
    state.counters["cpu_percent_of_core"] = 100.0 * cpu_share;
    state.counters["terminal_bytes_per_s"] = bytes_per_s;
}

void BM_PollMonitorPacedTerminal(benchmark::State& state) { measure_paced_monitor(state, "iotest3", {"5"}); }
BENCHMARK(BM_PollMonitorPacedTerminal)->Unit(benchmark::kSecond)->Iterations(1);

void BM_IrqMonitorPacedTerminal(benchmark::State& state) { measure_paced_monitor(state, "iotest3", {"6", "3", "Enter"}); }
BENCHMARK(BM_IrqMonitorPacedTerminal)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
