// The waveform trace of the card: header and values at #0, changes in time
// order as the card makes them, the length limit, no card, a file that
// cannot be made, and GTKWave's own converter where it is installed.
#include "platform/sim/vcd_trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/sim/sim_machine.h"
#include "testing/vcd_reader.h"

namespace {
constexpr std::uint16_t DAC_LO = 0x300, DAC_HI = 0x301, DAC_CTL = 0x302, ADC_CTL = 0x303, IRQ_EN = 0x305, DIO_HI = 0x306;

// Each fixture test runs a machine that traces to a file of its own, and finish() gives that file
// back parsed, so the expectations are about what a reader of the dump sees.
class VcdTraceTest : public ::testing::Test {
protected:
    // The process id and the test name keep tests that run side by side from sharing a file.
    VcdTraceTest()
        : path(std::filesystem::temp_directory_path() /
               ("vcd_trace_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".vcd")) {}
    ~VcdTraceTest() override { std::filesystem::remove(path); }

    // Replaces the pace and the trace path and leaves the rest of the config to the test. If the
    // machine cannot be created, the error is reported first and std::get then throws, which ends
    // the test.
    SimPc& start(MachineConfig config = {}) {
        config.pace = Pace::unpaced;
        config.vcd_path = path.string();
        auto created = SimMachine::create(config, "iotest3");
        if (auto* error = std::get_if<std::string>(&created)) ADD_FAILURE() << *error;
        machine = std::move(std::get<std::unique_ptr<SimMachine>>(created));
        return machine->pc();
    }
    VcdFile finish() {
        // The trace holds text in memory until it is closed, so the machine must finish before the
        // file is read.
        machine->finish();
        std::ifstream in(path);
        auto parsed = VcdFile::parse(in);
        if (auto* error = std::get_if<std::string>(&parsed)) {
            ADD_FAILURE() << *error;
            return {};
        }
        return std::get<VcdFile>(parsed);
    }
    // Channel 3 with code 4095 sends 0x02, then 0xFF and 0x0F for the code, then 0x32, 0x22 and
    // 0x02. The mask keeps bits 4 and 5 clear, since the later control writes set them on purpose.
    // The six writes take 4500 ns of simulated time.
    void dac_load(SimPc& pc, int channel, std::uint16_t code) {
        const auto c = static_cast<std::uint8_t>((channel - 1) & 0xCF);
        pc.out(DAC_CTL, c);
        pc.out(DAC_LO, static_cast<std::uint8_t>(code));
        pc.out(DAC_HI, static_cast<std::uint8_t>(code >> 8));
        pc.out(DAC_CTL, c | 0x30);
        pc.out(DAC_CTL, c | 0x20);  // the code is latched here
        pc.out(DAC_CTL, c);
    }

    std::filesystem::path path;
    std::unique_ptr<SimMachine> machine;
};

TEST_F(VcdTraceTest, DeclaresEveryOutputInputAndFlagWithItsValueAtZero) {
    start();
    const VcdFile vcd = finish();
    EXPECT_EQ(vcd.timescale(), "1 ns");
    // Three for each of the 8 channels, plus three flags and four port bytes.
    EXPECT_EQ(vcd.variables().size(), 31u);
    for (int channel = 1; channel <= 8; ++channel) {
        const std::string n = std::to_string(channel);
        EXPECT_EQ(vcd.variables().at("aout" + n).type, "real");
        EXPECT_EQ(vcd.variables().at("dac" + n).width, 12);
        EXPECT_EQ(vcd.variables().at("ain" + n).type, "real");
        // Power-on: every DAC at code 0, so -5.12 V on the bipolar channels.
        EXPECT_EQ(vcd.value_at("aout" + n, 0), channel <= 4 ? -5.12 : 0.0);
        EXPECT_EQ(vcd.value_at("ain" + n, 0), channel <= 4 ? -5.12 : 0.0);
        EXPECT_EQ(vcd.value_at("dac" + n, 0), 0.0);
    }
    for (const char* name : {"adc_busy", "irq_out", "irq_enable"}) EXPECT_EQ(vcd.variables().at(name).width, 1) << name;
    for (const char* name : {"dout_306", "dout_307", "din_306", "din_307"}) {
        EXPECT_EQ(vcd.variables().at(name).width, 8) << name;
        EXPECT_EQ(vcd.value_at(name, 0), 0.0) << name;  // loopback of the outputs' 0
    }
}

TEST_F(VcdTraceTest, WritesOnlyChangesAtTheTimeTheCardMakesThem) {
    SimPc& pc = start();
    pc.out(DIO_HI, 0xA5);
    const std::uint64_t digital_ns = pc.now_ns();
    dac_load(pc, 3, 4095);
    // dac_load() latches at the fifth of its six writes, so the change is one write older than the
    // present time.
    const std::uint64_t latched_ns = pc.now_ns() - sim_timing::PORT_WRITE_NS;
    dac_load(pc, 3, 4095);  // the same code: no change
    // The code is 0x1064, whose low 12 bits are 0x064, or 100.
    dac_load(pc, 3, 0x1000 | 100);  // bits above 11 do not reach the output
    const VcdFile vcd = finish();

    // The value at #0 counts as an entry too, so one real change makes 2.
    EXPECT_EQ(vcd.changes("dout_306").size(), 2u);
    EXPECT_EQ(vcd.value_at("dout_306", digital_ns), 0xA5);
    EXPECT_EQ(vcd.value_at("din_306", digital_ns), 0xA5);  // loopback
    ASSERT_EQ(vcd.changes("dac3").size(), 3u);
    EXPECT_EQ(vcd.changes("dac3")[1].time_ns, latched_ns);
    EXPECT_EQ(vcd.changes("dac3")[1].value, 4095);
    EXPECT_EQ(vcd.changes("dac3")[2].value, 100);
    EXPECT_EQ(vcd.value_at("aout3", latched_ns), 5.1175);
    EXPECT_EQ(vcd.value_at("ain3", latched_ns), 5.1175);
    // 100 * 25 - 51200 = -48700 tenths of a millivolt.
    EXPECT_EQ(vcd.changes("aout3").back().value, -4.87);
    EXPECT_EQ(vcd.changes("dac1").size(), 1u);  // untouched
}

// The end of a conversion is reported at the next access after it; the trace still shows it in time order.
TEST_F(VcdTraceTest, ShowsTheConverterBusyForItsTimeAndTheInterruptAtItsEnd) {
    SimPc& pc = start();
    pc.out(IRQ_EN, 1);
    const std::uint64_t enabled_ns = pc.now_ns();
    pc.out(ADC_CTL, 0xF1 | 0x02);
    pc.out(ADC_CTL, 0x11 | 0x02);  // the start pulse
    // Read after the second control write, which starts the conversion, and before the third moves
    // the clock on.
    const std::uint64_t start_ns = pc.now_ns();
    pc.out(ADC_CTL, 0x71 | 0x02);
    // These 360 writes take 270,000 ns, which carries the clock past the conversion's end and
    // gives the card accesses at which to report it. Fewer than 4096 changes come of them, so the
    // queue is first sorted and written at the close.
    for (int i = 0; i < 60; ++i) dac_load(pc, 5, static_cast<std::uint16_t>(i * 10));
    const VcdFile vcd = finish();

    EXPECT_EQ(vcd.value_at("irq_enable", enabled_ns), 1.0);
    EXPECT_EQ(vcd.value_at("irq_enable", enabled_ns - 1), 0.0);
    const std::uint64_t end_ns = start_ns + CardModel::DEFAULT_CONVERSION_TIME_NS;
    // Idle at #0, then busy, then idle again.
    ASSERT_EQ(vcd.changes("adc_busy").size(), 3u);
    EXPECT_EQ(vcd.changes("adc_busy")[1].time_ns, start_ns);
    EXPECT_EQ(vcd.changes("adc_busy")[2].time_ns, end_ns);
    EXPECT_EQ(vcd.changes("adc_busy")[2].value, 0.0);
    // The card raises its interrupt output when it notices the end, by the access after it.
    ASSERT_EQ(vcd.changes("irq_out").size(), 2u);
    EXPECT_EQ(vcd.changes("irq_out")[1].value, 1.0);
    EXPECT_GE(vcd.changes("irq_out")[1].time_ns, end_ns);
    // The loop does nothing but write ports, so the access after the end completes at most one
    // port write later.
    EXPECT_LE(vcd.changes("irq_out")[1].time_ns, end_ns + sim_timing::PORT_WRITE_NS);
}

TEST_F(VcdTraceTest, StopsAfterItsLengthWithACommentAndALastTimestamp) {
    MachineConfig config;
    // 0.001 s is 1,000,000 ns; the loop below runs to three times that, so changes keep coming
    // after the limit.
    config.vcd_seconds = 0.001;
    SimPc& pc = start(config);
    for (int i = 0; pc.now_ns() < 3'000'000; ++i) dac_load(pc, 7, static_cast<std::uint16_t>(i & 0xFFF));
    const VcdFile vcd = finish();
    EXPECT_EQ(vcd.last_time_ns(), 1'000'000u);
    EXPECT_LE(vcd.changes("dac7").back().time_ns, 1'000'000u);
    // A load takes 4500 ns, so about 222 fit before the limit. Each brings a new code except the
    // first, which repeats the 0 of power-on.
    EXPECT_GT(vcd.changes("dac7").size(), 200u);
    ASSERT_FALSE(vcd.comments().empty());
    EXPECT_NE(vcd.comments().back().find("recording stopped after 1000000 ns"), std::string::npos);
}

TEST_F(VcdTraceTest, EndsWithTheProgramsLastTime) {
    SimPc& pc = start();
    dac_load(pc, 2, 1);
    pc.out(DIO_HI, 1);
    const std::uint64_t end_ns = pc.now_ns();
    const VcdFile vcd = finish();
    EXPECT_EQ(vcd.last_time_ns(), end_ns);
    EXPECT_NE(vcd.comments().back().find("ended with the program"), std::string::npos);
}

TEST_F(VcdTraceTest, WithNoCardIsAValidFileThatNeverChanges) {
    MachineConfig config;
    config.card = CardPresence::absent;
    SimPc& pc = start(config);
    // The writes still take place, but no card is there to report them, so dac1 keeps its single
    // entry from #0.
    dac_load(pc, 1, 4095);
    const VcdFile vcd = finish();
    EXPECT_EQ(vcd.changes("dac1").size(), 1u);
    // With no card the byte reads as all ones.
    EXPECT_EQ(vcd.value_at("din_306", 0), 255.0);
}

TEST(VcdTraceOpen, AFileThatCannotBeMadeIsAnErrorOfTheOption) {
    MachineConfig config;
    // A missing directory fails for every user, whereas a lack of write permission would not stop
    // root.
    config.vcd_path = "/nonexistent-dir/trace.vcd";
    auto created = SimMachine::create(config, "iotest3");
    ASSERT_TRUE(std::holds_alternative<std::string>(created));
    EXPECT_EQ(std::get<std::string>(created), "--vcd: cannot create '/nonexistent-dir/trace.vcd': No such file or directory");
}

// GTKWave's vcd2fst reads the whole file (part of the gtkwave package; skipped where it is missing).
TEST_F(VcdTraceTest, GtkwavesConverterReadsIt) {
    if (std::system("command -v vcd2fst >/dev/null 2>&1") != 0) GTEST_SKIP() << "vcd2fst not installed";
    SimPc& pc = start();
    for (int i = 0; i < 100; ++i) dac_load(pc, 1 + i % 8, static_cast<std::uint16_t>(i * 40));
    pc.out(DIO_HI, 0x5A);
    // The parsed result is not needed, but the call completes the file before vcd2fst reads it.
    finish();
    const std::string fst = path.string() + ".fst";
    const std::string command = "vcd2fst '" + path.string() + "' '" + fst + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_GT(std::filesystem::file_size(fst), 0u);
    // The fixture removes only the .vcd file, so the converted one is removed here.
    std::filesystem::remove(fst);
}

}  // namespace
