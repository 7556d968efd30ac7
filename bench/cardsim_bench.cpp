// The cost of one trapped port access: a program's out instruction answered
// by cardsim's tracer, side by side with the floor, a bare SIGSEGV round trip
// inside one process (a handler that only steps over the instruction).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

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

}  // namespace
