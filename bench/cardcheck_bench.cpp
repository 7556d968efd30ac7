// The whole loopback check on the simulated card: unpaced (time and port
// accesses per check) and at the AT's pace (wall time, goal under 1 s, and
// the share of one core it takes).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>

#include "card/card_routines.h"
#include "cardcheck/card_check.h"
#include "platform/port_trace.h"
#include "platform/sim/sim_machine.h"

namespace {
using Clock = std::chrono::steady_clock;

// Adds outs and ins into one total and ignores interrupts and their returns, so the figure is port
// accesses alone.
class CountingTrace final : public PortTrace {
public:
    void on_out(std::uint64_t, std::uint16_t, std::uint8_t) override { ++accesses; }
    void on_in(std::uint64_t, std::uint16_t, std::uint8_t) override { ++accesses; }
    void on_int(std::uint64_t, std::uint8_t) override {}
    void on_iret(std::uint64_t) override {}
    std::uint64_t accesses = 0;
};

struct Checked {
    std::uint64_t simulated_ns = 0;
    bool passed = false;
};

// Builds a new machine and card on each call, so no state carries over from one check to the next
// and the setup cost is part of every timed iteration. The trace is only borrowed and has to
// outlive the call; without one, nothing is attached.
Checked one_check(Pace pace, PortTrace* trace = nullptr) {
    MachineConfig config;
    config.pace = pace;
    auto machine = std::move(std::get<std::unique_ptr<SimMachine>>(SimMachine::create(config, "bench")));
    SimPc& pc = machine->pc();
    if (trace) pc.set_port_trace(trace);
    CardOn<SimPc> card(pc);
    CardCheckSetup setup;
    setup.now_ns = [&pc] { return pc.now_ns(); };
    const CardCheckReport report = run_card_check(pc, card, setup);
    return {pc.now_ns(), report.passed()};
}

// User plus system time of the whole process, all threads together: 1 s and 250000 us give 1.25.
double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_CardCheckUnpaced(benchmark::State& state) {
    CountingTrace counting;
    // The counted run comes before the timed loop, so the trace's cost stays out of the time per
    // check.
    const Checked counted = one_check(Pace::unpaced, &counting);
    bool passed = counted.passed;
    // The check stands left of && so that it still runs after an earlier failure; the other way
    // round, the remaining iterations would skip it and time nothing.
    for (auto _ : state) passed = one_check(Pace::unpaced).passed && passed;
    state.counters["port_accesses"] = static_cast<double>(counting.accesses);
    state.counters["simulated_ms"] = static_cast<double>(counted.simulated_ns) / 1e6;
    state.counters["passed"] = passed ? 1 : 0;
}
BENCHMARK(BM_CardCheckUnpaced)->Unit(benchmark::kMillisecond);

void BM_CardCheckAtPace(benchmark::State& state) {
    double wall = 0, cpu = 0;
    std::int64_t checks = 0;
    bool passed = true;
    for (auto _ : state) {
        // CPU time is read just outside the wall-clock interval at both ends, so its own cost
        // counts slightly towards the share.
        const double cpu_start = cpu_seconds();
        const Clock::time_point start = Clock::now();
        passed = one_check(Pace::real_time).passed && passed;
        wall += std::chrono::duration<double>(Clock::now() - start).count();
        cpu += cpu_seconds() - cpu_start;
        ++checks;
    }
    state.counters["wall_ms"] = wall / static_cast<double>(checks) * 1e3;
    state.counters["cpu_share_pct"] = wall > 0 ? cpu / wall * 100.0 : 0.0;
    state.counters["passed"] = passed ? 1 : 0;
}
// Reports wall time, since CPU time would leave out any waiting done to keep the pace.
BENCHMARK(BM_CardCheckAtPace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
}  // namespace
