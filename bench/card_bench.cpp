// The card routines on the simulated PC: dac_write against a bare loop of the
// same six byte stores, and the port log's throughput.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "card/card.h"
#include "card/card_routines.h"
#include "platform/sim/sim_machine.h"

namespace {
using Clock = std::chrono::steady_clock;

std::unique_ptr<SimMachine> unpaced_machine(const std::string& port_log = {}) {
    MachineConfig config;
    config.pace = Pace::unpaced;
    config.port_log_path = port_log;
    config.port_log_limit = 0x7FFF'FFFF'FFFF'FFFF;
    return std::move(std::get<std::unique_ptr<SimMachine>>(SimMachine::create(config, "bench")));
}

double ns_per_call(Clock::duration elapsed, std::int64_t calls) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / static_cast<double>(calls);
}

// The six byte stores of dac_write with nothing around them.
double bare_loop_ns(std::int64_t calls) {
    static volatile std::uint8_t ports[8];
    (void)ports;
    const Clock::time_point start = Clock::now();
    for (std::int64_t i = 0; i < calls; ++i) {
        const auto code = static_cast<std::uint16_t>(i & 0x0FFF);
        ports[2] = 0x00;
        ports[0] = static_cast<std::uint8_t>(code);
        ports[1] = static_cast<std::uint8_t>(code >> 8);
        ports[2] = 0x30;
        ports[2] = 0x20;
        ports[2] = 0x00;
    }
    return ns_per_call(Clock::now() - start, calls);
}

// dac_write on the simulated card, unpaced, with no port log: against the six
// bare stores it amounts to. Called as the programs call it, through Card&
// (one virtual call per routine, the port accesses inline), or on the final
// CardOn<SimPc> itself.
void dac_write_against_bare_stores(benchmark::State& state, bool through_interface) {
    auto machine = unpaced_machine();
    CardOn<SimPc> routines(machine->pc());
    Card* card = &routines;
    if (through_interface) benchmark::DoNotOptimize(card);  // the compiler no longer sees the final type
    std::int16_t code = 0;
    std::int64_t calls = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        if (through_interface) {
            card->dac_write(1, code);
        } else {
            routines.dac_write(1, code);
        }
        code = static_cast<std::int16_t>((code + 1) & 0x0FFF);
        ++calls;
    }
    const double dac_ns = ns_per_call(Clock::now() - start, calls);
    const double bare_ns = bare_loop_ns(calls);
    state.counters["dac_write_ns"] = dac_ns;
    state.counters["bare_6_stores_ns"] = bare_ns;
    state.counters["ratio"] = dac_ns / bare_ns;
}

void BM_DacWriteUnpacedNoLog(benchmark::State& state) { dac_write_against_bare_stores(state, true); }
BENCHMARK(BM_DacWriteUnpacedNoLog);

void BM_DacWriteUnpacedNoLogFinalType(benchmark::State& state) { dac_write_against_bare_stores(state, false); }
BENCHMARK(BM_DacWriteUnpacedNoLogFinalType);

void BM_LoggedAccessesUnpaced(benchmark::State& state) {
    const std::string path = "/tmp/iotest_bench_port_log_" + std::to_string(::getpid()) + ".log";
    {
        auto machine = unpaced_machine(path);
        SimPc& pc = machine->pc();
        std::uint8_t value = 0;
        for (auto _ : state) {
            pc.out(DIO_HIGHER, value++);
            benchmark::DoNotOptimize(pc.in(DIO_HIGHER));
        }
        machine->finish();
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * 2);
    state.counters["accesses_per_s"] = benchmark::Counter(static_cast<double>(state.iterations() * 2), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoggedAccessesUnpaced);
}  // namespace
