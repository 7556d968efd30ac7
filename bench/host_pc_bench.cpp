// The host PC's own cost per port access, with the port primitive a no-op
// (the real instruction's ISA cycle comes on top), and how close its delay
// loop keeps to the AT's time.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "card/card_routines.h"
#include "platform/at_timing.h"
#include "platform/host/host_pc.h"
#include "platform/host/uio_interrupt.h"

namespace {

class NoOpPortIo final : public PortIo {
public:
    std::uint8_t in(std::uint16_t) override { return 0xFF; }
    void out(std::uint16_t, std::uint8_t) override {}
};

// An interrupt device that never fires (one end of a socket pair), so the
// periodic look at it is in the figure.
struct QuietDevice {
    QuietDevice() {
        int ends[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0) {
            m_other_end = ends[0];
            device = std::make_unique<UioInterrupt>(ends[1]);
        }
    }
    ~QuietDevice() { ::close(m_other_end); }
    std::unique_ptr<UioInterrupt> device;

private:
    int m_other_end = -1;
};

// Per access: an out and an in each iteration, through Pc& (virtual, as the
// console and the 8259 services call it) or on HostPc itself (as the card routines do).
void port_accesses(benchmark::State& state, bool through_interface) {
    NoOpPortIo ports;
    QuietDevice quiet;
    HostPc host(ports, quiet.device.get(), 3);
    Pc* pc = &host;
    benchmark::DoNotOptimize(pc);
    std::uint8_t value = 0;
    for (auto _ : state) {
        if (through_interface) {
            pc->out(0x306, value++);
            benchmark::DoNotOptimize(pc->in(0x304));
        } else {
            host.out(0x306, value++);
            benchmark::DoNotOptimize(host.in(0x304));
        }
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.counters["ns_per_access"] =
        benchmark::Counter(static_cast<double>(state.iterations() * 2), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_HostPortAccessNoOpPrimitive(benchmark::State& state) { port_accesses(state, false); }
BENCHMARK(BM_HostPortAccessNoOpPrimitive);

void BM_HostPortAccessNoOpPrimitiveThroughPc(benchmark::State& state) { port_accesses(state, true); }
BENCHMARK(BM_HostPortAccessNoOpPrimitiveThroughPc);

// dac_write's six accesses on the host PC, the primitive a no-op.
void BM_HostDacWriteNoOpPrimitive(benchmark::State& state) {
    NoOpPortIo ports;
    QuietDevice quiet;
    HostPc host(ports, quiet.device.get(), 3);
    CardOn<HostPc> card(host);
    std::int16_t code = 0;
    for (auto _ : state) {
        card.dac_write(1, code);
        code = static_cast<std::int16_t>((code + 1) & 0x0FFF);
    }
    state.counters["ns_per_access"] =
        benchmark::Counter(static_cast<double>(state.iterations() * 6), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HostDacWriteNoOpPrimitive);

// The settling wait of a conversion, 25 passes: its time against the AT's
// (ratio_mean and ratio_max within 1.1 and ratio_min never below 1).
void BM_HostDelayLoop25Passes(benchmark::State& state) {
    constexpr unsigned PASSES = 25;
    NoOpPortIo ports;
    HostPc host(ports, nullptr, 3);
    HostClock clock;
    std::uint64_t shortest = UINT64_MAX, longest = 0, total = 0, count = 0;
    for (auto _ : state) {
        const std::uint64_t start = clock.now_ns();
        host.delay_loop(PASSES);
        const std::uint64_t taken = clock.now_ns() - start;
        shortest = std::min(shortest, taken);
        longest = std::max(longest, taken);
        total += taken;
        ++count;
    }
    const double at_ns = static_cast<double>(PASSES * AT_DELAY_LOOP_PASS_NS);
    state.counters["ratio_min"] = static_cast<double>(shortest) / at_ns;
    state.counters["ratio_mean"] = static_cast<double>(total) / static_cast<double>(count) / at_ns;
    state.counters["ratio_max"] = static_cast<double>(longest) / at_ns;
}
BENCHMARK(BM_HostDelayLoop25Passes);

}  // namespace
