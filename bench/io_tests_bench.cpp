// Menu items 1 and 2 unpaced: square-wave passes and sine samples per second,
// with no trace, the port log or the waveform trace, each against a bare host loop of the same
// byte stores; the keyboard test's share of a square-wave pass; and the
// frequencies the timing model gives in simulated time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "card/card.h"
#include "card/card_routines.h"
#include "console/console.h"
#include "io_tests/io_tests.h"
#include "platform/sim/sim_machine.h"
#include "programs/program_settings.h"
#include "testing/headless_frontend.h"

namespace {
using Clock = std::chrono::steady_clock;

// One program's items 1 to 4 on an unpaced simulated PC with no keys typed.
class Bench {
public:
    // trace: 0 none, 1 the port log, 2 the waveform trace; either to /dev/null (all of
    // its formatting and writing, no disk), never stopped by its limits.
    explicit Bench(const ProgramSettings& program, std::int64_t trace = 0) {
        MachineConfig config;
        config.pace = Pace::unpaced;
        if (trace == 1) config.port_log_path = "/dev/null";
        if (trace == 2) config.vcd_path = "/dev/null";
        config.port_log_limit = 0x7FFF'FFFF'FFFF'FFFF;
        config.vcd_seconds = 1e9;
        m_machine = std::move(std::get<std::unique_ptr<SimMachine>>(SimMachine::create(config, program.name)));
        m_machine->pc().attach_frontend(m_keys);
        m_console = std::make_unique<Console>(m_machine->pc(), program.console);
        m_card = std::make_unique<CardOn<SimPc>>(m_machine->pc());
        m_tests = std::make_unique<IoTests>(*m_console, *m_card, program.io_tests, program.menu.choice_mode);
    }
    IoTests& tests() { return *m_tests; }
    SimPc& pc() { return m_machine->pc(); }

private:
    HeadlessFrontend m_keys;
    std::unique_ptr<SimMachine> m_machine;
    std::unique_ptr<Console> m_console;
    std::unique_ptr<Card> m_card;
    std::unique_ptr<IoTests> m_tests;
};

double ns_since(Clock::time_point start, std::int64_t count) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count()) /
           static_cast<double>(count);
}

// The byte stores of n dac_write calls (six each) with nothing around them.
double bare_stores_ns(std::int64_t dac_writes) {
    static volatile std::uint8_t ports[8];
    (void)ports;
    const Clock::time_point start = Clock::now();
    for (std::int64_t i = 0; i < dac_writes; ++i) {
        const auto code = static_cast<std::uint16_t>(i & 0x0FFF);
        ports[2] = 0x04;
        ports[0] = static_cast<std::uint8_t>(code);
        ports[1] = static_cast<std::uint8_t>(code >> 8);
        ports[2] = 0x34;
        ports[2] = 0x24;
        ports[2] = 0x04;
    }
    return ns_since(start, dac_writes);
}

void BM_SquareWavePasses(benchmark::State& state) {
    Bench bench(IOTEST3, state.range(0));
    IoTests& tests = bench.tests();
    const std::uint64_t sim_start_ns = bench.pc().now_ns();
    std::int64_t passes = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        tests.square_wave_pass(5);
        benchmark::DoNotOptimize(tests.key_test());
        ++passes;
    }
    const double pass_ns = ns_since(start, passes);
    const double bare_ns = 2 * bare_stores_ns(2 * passes);
    const double sim_pass_ns = static_cast<double>(bench.pc().now_ns() - sim_start_ns) / static_cast<double>(passes);
    state.counters["passes_per_s"] = 1e9 / pass_ns;
    state.counters["pass_ns"] = pass_ns;
    state.counters["bare_12_stores_ns"] = bare_ns;
    state.counters["ratio_to_bare"] = pass_ns / bare_ns;
    state.counters["sim_period_us"] = sim_pass_ns / 1000.0;
    state.counters["sim_frequency_hz"] = 1e9 / sim_pass_ns;
}
BENCHMARK(BM_SquareWavePasses)->Arg(0)->Arg(1)->Arg(2)->ArgName("trace");

// The same passes without the keyboard test: a pass with it should cost at most three times this.
void BM_SquareWavePassesWithoutKeyTest(benchmark::State& state) {
    Bench bench(IOTEST3);
    IoTests& tests = bench.tests();
    std::int64_t passes = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        tests.square_wave_pass(5);
        ++passes;
    }
    const double without_ns = ns_since(start, passes);

    const Clock::time_point with_start = Clock::now();
    for (std::int64_t i = 0; i < passes; ++i) {
        tests.square_wave_pass(5);
        benchmark::DoNotOptimize(tests.key_test());
    }
    const double with_ns = ns_since(with_start, passes);
    state.counters["pass_ns"] = without_ns;
    state.counters["pass_with_key_test_ns"] = with_ns;
    state.counters["key_test_ratio"] = with_ns / without_ns;
}
BENCHMARK(BM_SquareWavePassesWithoutKeyTest);

// One iteration is one period: 100 samples and one keyboard test.
void BM_SineSamples(benchmark::State& state) {
    Bench bench(IOTEST3, state.range(0));
    IoTests& tests = bench.tests();
    const SineWaveSettings& s = IOTEST3.io_tests.sine_wave;
    const SineTable table = build_sine_table(s.angle, s.arithmetic, s.real_to_code);
    const std::uint64_t sim_start_ns = bench.pc().now_ns();
    std::int64_t periods = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        tests.sine_period(std::int16_t{3}, table);
        benchmark::DoNotOptimize(tests.key_test());
        ++periods;
    }
    const double sample_ns = ns_since(start, periods * SINE_POINTS);
    const double bare_ns = bare_stores_ns(periods * SINE_POINTS);
    const double sim_period_ns = static_cast<double>(bench.pc().now_ns() - sim_start_ns) / static_cast<double>(periods);
    state.counters["samples_per_s"] = 1e9 / sample_ns;
    state.counters["sample_ns"] = sample_ns;
    state.counters["bare_6_stores_ns"] = bare_ns;
    state.counters["ratio_to_bare"] = sample_ns / bare_ns;
    state.counters["sim_period_us"] = sim_period_ns / 1000.0;
    state.counters["sim_frequency_hz"] = 1e9 / sim_period_ns;
}
BENCHMARK(BM_SineSamples)->Arg(0)->Arg(1)->Arg(2)->ArgName("trace");

// iotest1's sine: the real channel rounded at every sample.
void BM_SineSamplesRealChannel(benchmark::State& state) {
    Bench bench(IOTEST1);
    IoTests& tests = bench.tests();
    const SineWaveSettings& s = IOTEST1.io_tests.sine_wave;
    const SineTable table = build_sine_table(s.angle, s.arithmetic, s.real_to_code);
    std::int64_t periods = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        tests.sine_period(3.0, table);
        benchmark::DoNotOptimize(tests.key_test());
        ++periods;
    }
    state.counters["sample_ns"] = ns_since(start, periods * SINE_POINTS);
}
BENCHMARK(BM_SineSamplesRealChannel);

// Building the table on entry to item 2, per program format.
void BM_SineTableBuild(benchmark::State& state) {
    const ProgramSettings* programs[] = {&IOTEST1, &IOTEST2, &IOTEST3};
    const SineWaveSettings& s = programs[state.range(0)]->io_tests.sine_wave;
    for (auto _ : state) benchmark::DoNotOptimize(build_sine_table(s.angle, s.arithmetic, s.real_to_code));
    state.SetLabel(std::string(programs[state.range(0)]->name));
}
BENCHMARK(BM_SineTableBuild)->DenseRange(0, 2);

}  // namespace
