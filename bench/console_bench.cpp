// The console operations the panel calls thousands of times a second.
#include <benchmark/benchmark.h>

#include "console/console.h"
#include "platform/sim/sim_pc.h"
#include "testing/headless_frontend.h"

namespace {

// Members are built in the order declared, so pc exists before console takes it; the front end is
// attached in the constructor body, once keys exists too.
struct ConsoleFixture {
    ConsoleFixture() { pc.attach_frontend(keys); }
    SimPc pc{Pace::unpaced};
    HeadlessFrontend keys;
    Console console{pc, ConsoleSettings{}};
};

void BM_WriteTextAscii(benchmark::State& state) {
    ConsoleFixture f;
    for (auto _ : state) {
        f.console.goto_xy(1, 22);
        f.console.write_text("     Bit:  7   6   5   4   3   2   1   0");
    }
    // The text is 40 characters long, so the rate is characters per second, cursor move included.
    state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(BM_WriteTextAscii);

void BM_WriteTextUmlauts(benchmark::State& state) {
    ConsoleFixture f;
    for (auto _ : state) {
        f.console.goto_xy(1, 3);
        f.console.write_text("F1..F8  erniedrigt den Analog-Ausgabewert    |     <Shift> F1..F8  erhöht ihn  ");
    }
}
BENCHMARK(BM_WriteTextUmlauts);

void BM_WriteRealVoltageField(benchmark::State& state) {
    ConsoleFixture f;
    double volts = -5.12;
    for (auto _ : state) {
        f.console.goto_xy(3, 9);
        f.console.write_real(volts, 6, 3);
        // Steps of 0.0025 change the third decimal on every call, so no two successive writes show
        // the same number; after passing 10 the value starts again at -5.12.
        volts = volts > 10.0 ? -5.12 : volts + 0.0025;
    }
}
BENCHMARK(BM_WriteRealVoltageField);

void BM_WriteCharBitRow(benchmark::State& state) {
    ConsoleFixture f;
    for (auto _ : state) {
        for (int k = 0; k < 8; ++k) {
            // Goes right to left in steps of four columns, from 77 for k = 0 to 49 for k = 7.
            f.console.goto_xy(77 - 4 * k, 19);
            f.console.write_char(k % 2 ? 219 : 95);
        }
    }
    state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_WriteCharBitRow);

}  // namespace
