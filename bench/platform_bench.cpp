// The simulated PC paced to real time: ten seconds of constant port traffic,
// how far simulated time strays from real time, and the CPU it takes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <memory>

#include "card/card.h"
#include "card/card_routines.h"
#include "platform/sim/sim_machine.h"

namespace {
using Clock = std::chrono::steady_clock;

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_PacedPortTraffic10s(benchmark::State& state) {
    MachineConfig config;
    config.pace = Pace::real_time;
    auto machine = std::move(std::get<std::unique_ptr<SimMachine>>(SimMachine::create(config, "bench")));
    SimPc& pc = machine->pc();
    CardOn<SimPc> card(pc);
    double max_ahead_ms = 0;
    double max_behind_ms = 0;
    double cpu_percent = 0;
    // Time spent more than 2 ms off, as a share of the run (host hiccups show here, not in the maximum alone).
    double off_by_2ms_s = 0;
    for (auto _ : state) {
        const Clock::time_point real_start = Clock::now();
        const std::uint64_t sim_start_ns = pc.now_ns();
        const double cpu_start = cpu_seconds();
        std::int16_t code = 0;
        double last_real_ms = 0;
        for (;;) {
            card.dac_write(1, code);
            code = static_cast<std::int16_t>((code + 1) & 0x0FFF);
            const double real_ms = std::chrono::duration<double, std::milli>(Clock::now() - real_start).count();
            const double sim_ms = static_cast<double>(pc.now_ns() - sim_start_ns) / 1e6;
            max_ahead_ms = std::max(max_ahead_ms, sim_ms - real_ms);
            max_behind_ms = std::max(max_behind_ms, real_ms - sim_ms);
            if (std::abs(sim_ms - real_ms) > 2.0) off_by_2ms_s += (real_ms - last_real_ms) / 1000.0;
            last_real_ms = real_ms;
            if (real_ms >= 10'000) break;
        }
        const double wall_s = std::chrono::duration<double>(Clock::now() - real_start).count();
        cpu_percent = 100.0 * (cpu_seconds() - cpu_start) / wall_s;
    }
    state.counters["max_sim_ahead_ms"] = max_ahead_ms;
    state.counters["max_sim_behind_ms"] = max_behind_ms;
    state.counters["cpu_percent"] = cpu_percent;
    state.counters["share_off_by_2ms_percent"] = off_by_2ms_s / 10.0 * 100.0;
}
BENCHMARK(BM_PacedPortTraffic10s)->Iterations(1)->Unit(benchmark::kSecond);
}  // namespace
