// The monitor panel unpaced on the simulated PC with the headless console:
// polling-monitor passes per second, and interrupt-driven conversions per
// second against polled ones (adc_read) in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "card/card.h"
#include "panel/irq_monitor.h"
#include "panel/panel.h"
#include "panel/panel_test_fixture.h"
#include "panel/poll_monitor.h"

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
        Panel panel(fixture.console, fixture.card, fixture.channels, IOTEST3.panel);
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
