// The cost of one trapped port access: a program's out instruction answered
// by cardsim's tracer, side by side with the floor, a bare SIGSEGV round trip
// inside one process (a handler that only steps over the instruction). And the
// polling panel of iotest3 on its ports back end under cardsim: passes per second.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "e2e/tmux_session.h"

namespace {

void step_over_out(int, siginfo_t*, void* context) {
    static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP] += 1;  // ee: out dx,al
}

void BM_InProcessSigsegvRoundTrip(benchmark::State& state) {
    struct sigaction action {};
    struct sigaction before {};
    action.sa_sigaction = step_over_out;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &before);
    for (auto _ : state) __asm__ volatile("outb %%al, %%dx" ::"a"(0), "d"(0x306));
    sigaction(SIGSEGV, &before, nullptr);
}
BENCHMARK(BM_InProcessSigsegvRoundTrip)->Repetitions(5)->ReportAggregatesOnly(true);

// One iteration: a program under cardsim times ACCESSES writes itself; the mean is the iteration's time.
void BM_CardsimTrappedAccess(benchmark::State& state) {
    constexpr int ACCESSES = 20000;
    const std::string command = std::string(IOTEST_BIN_DIR) + "/cardsim -- " + IOTEST_BIN_DIR +
                                "/cardsim_fixtures/port_loop " + std::to_string(ACCESSES);
    for (auto _ : state) {
        FILE* pipe = ::popen(command.c_str(), "r");
        std::array<char, 64> line{};
        const bool got = pipe && std::fgets(line.data(), line.size(), pipe);
        if (pipe) ::pclose(pipe);
        if (!got) {
            state.SkipWithError("cardsim did not run the loop");
            return;
        }
        state.SetIterationTime(std::stod(line.data()) * 1e-9);
    }
}
BENCHMARK(BM_CardsimTrappedAccess)->UseManualTime()->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);

// Each pass of the polling panel writes DIO_LOWER once; passes over the log's time from the first such write to the last.
void BM_CardsimPollingPanelPasses(benchmark::State& state) {
    const std::string bin = IOTEST_BIN_DIR;
    if (std::system((bin + "/iotest3 --card=ports --version >/dev/null 2>&1").c_str()) != 0) {
        state.SkipWithError("iotest3 has no --card=ports yet");
        return;
    }
    const std::string log = "/tmp/cardsim_panel_bench_" + std::to_string(::getpid()) + ".log";
    for (auto _ : state) {
        TmuxSession session({bin + "/cardsim", "--port-log=" + log, "--", bin + "/iotest3", "--card=ports"});
        if (!session.wait_for("Ihr Wunsch ? :")) return state.SkipWithError("no menu");
        session.send_keys({"5"});
        if (!session.wait_for("IN:        _")) return state.SkipWithError("no panel");
        std::this_thread::sleep_for(std::chrono::seconds(3));
        session.send_keys({"q"});
        if (!session.wait_for("Ihr Wunsch ? :")) return state.SkipWithError("the panel did not end");
        session.send_keys({"0"});
        session.wait_for_exit();
        std::uint64_t first_ns = 0, last_ns = 0, passes = 0;
        std::FILE* file = std::fopen(log.c_str(), "r");
        char line[128];
        while (file && std::fgets(line, sizeof line, file)) {
            unsigned long long t = 0;
            if (!std::strstr(line, " out 0x307 ") || std::sscanf(line, "%llu", &t) != 1) continue;
            if (passes++ == 0) first_ns = t;
            last_ns = t;
        }
        if (file) std::fclose(file);
        std::remove(log.c_str());
        if (passes < 2) return state.SkipWithError("no passes in the port log");
        state.counters["passes_per_second"] = static_cast<double>(passes - 1) / (static_cast<double>(last_ns - first_ns) * 1e-9);
    }
}
BENCHMARK(BM_CardsimPollingPanelPasses)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
