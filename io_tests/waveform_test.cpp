// Items 1 and 2 as the waveform trace records them: the square wave's levels,
// period and uneven halves from the timing model, and the sine's 100 codes in
// order with the voltage of each on a bipolar and a unipolar output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "io_tests/io_tests.h"
#include "testing/headless_run.h"
#include "testing/vcd_reader.h"

namespace {

using pc_keys::ch;

constexpr std::uint64_t DAC_WRITE_NS = 6 * sim_timing::PORT_WRITE_NS;

// Runs one item on a channel for some simulated time, the key, "0", and reads the trace.
VcdFile record(const ProgramSettings& program, char item, int channel, std::uint64_t run_ns) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("waveform_test_" + std::to_string(::getpid()) + "_" + std::string(program.name) + ".vcd");
    MachineConfig config = headless_machine_config();
    config.vcd_path = path.string();
    {
        HeadlessRun run(program, config);
        run.keys().type(std::string(1, item));
        run.keys().type(std::to_string(channel) + "\r");
        run.keys().press(ch('x'), run_ns);
        run.keys().type("0");
        EXPECT_EQ(run.run(), 0);
        run.machine().finish();
    }
    std::ifstream in(path);
    auto parsed = VcdFile::parse(in);
    std::filesystem::remove(path);
    if (auto* error = std::get_if<std::string>(&parsed)) {
        ADD_FAILURE() << *error;
        return {};
    }
    return std::get<VcdFile>(parsed);
}

double volts(int channel, double code) { return code * 0.0025 + (channel <= 4 ? -5.12 : 0.0); }

TEST(SquareWaveTrace, LevelsPeriodAndTheLongerHighPhaseOfEachProgram) {
    // A pass: two dac_writes and the keyboard test; the low level lasts one dac_write.
    const std::uint64_t period_ns = 2 * DAC_WRITE_NS + sim_timing::KEYBOARD_TEST_NS;
    for (const ProgramSettings* program : {&IOTEST2, &IOTEST3}) {
        const double low_code = program->io_tests.square_wave.low_code;
        const VcdFile vcd = record(*program, '1', 5, 5'000'000);
        const std::vector<VcdChange>& dac = vcd.changes("dac5");
        ASSERT_GT(dac.size(), 200u) << program->name;
        // From the first low on, up to the shut-down's reset of the channel.
        std::size_t first = 1;
        if (dac[first].value != low_code) ++first;  // a low code equal to the rest code 0 shows no change
        const std::size_t last = dac.size() - 2;   // the last high; the reset to 0 follows
        for (std::size_t i = first; i <= last; ++i) {
            const bool low = (i - first) % 2 == 0;
            ASSERT_EQ(dac[i].value, low ? low_code : 4095) << program->name << " change " << i;
            const std::uint64_t lasted_ns = i < last ? dac[i + 1].time_ns - dac[i].time_ns : 0;
            if (i < last) {
                ASSERT_EQ(lasted_ns, low ? DAC_WRITE_NS : period_ns - DAC_WRITE_NS) << program->name << " change " << i;
            }
            ASSERT_EQ(vcd.value_at("aout5", dac[i].time_ns), volts(5, dac[i].value)) << program->name;
        }
        EXPECT_EQ(vcd.changes("aout5")[first].value, low_code == 1 ? 0.0025 : 0.0) << program->name;
        EXPECT_EQ(vcd.changes("aout5")[first + 1].value, 10.2375) << program->name;
    }
}

TEST(SineTrace, HundredCodesInOrderWithTheirVoltsOnBothKindsOfOutput) {
    const SineWaveSettings& s = IOTEST3.io_tests.sine_wave;
    const SineTable table = build_sine_table(s.angle, s.arithmetic, s.real_to_code);
    // A period: 100 dac_writes and the keyboard test.
    const std::uint64_t period_ns = SINE_POINTS * DAC_WRITE_NS + sim_timing::KEYBOARD_TEST_NS;
    for (const int channel : {3, 7}) {
        const VcdFile vcd = record(IOTEST3, '2', channel, 3'000'000);
        const std::string dac_name = "dac" + std::to_string(channel);
        const std::vector<VcdChange>& dac = vcd.changes(dac_name);
        ASSERT_GT(dac.size(), 3u * SINE_POINTS) << channel;
        // The first index 1 right after an index 0 starts the comparison (index 0 may equal the rest code).
        std::size_t first = 1;
        while (first < dac.size() && !(dac[first].value == table[1] && dac[first - 1].value == table[0])) ++first;
        const std::size_t last = dac.size() - 2;  // the reset to the 0-V code at shut-down follows
        ASSERT_GT(last, first + 2 * SINE_POINTS) << channel;
        for (std::size_t i = first; i <= last; ++i) {
            const std::size_t index = (i - first + 1) % SINE_POINTS;
            ASSERT_EQ(dac[i].value, table[index]) << "channel " << channel << " change " << i;
            const double shown = *vcd.value_at("aout" + std::to_string(channel), dac[i].time_ns);
            ASSERT_NEAR(shown, volts(channel, table[index]), 1e-12) << "channel " << channel << " change " << i;
            if (i >= first + SINE_POINTS) {
                ASSERT_EQ(dac[i].time_ns - dac[i - SINE_POINTS].time_ns, period_ns) << channel;
            }
        }
        EXPECT_EQ(dac[last].value, 1922) << channel;
    }
}

}  // namespace
