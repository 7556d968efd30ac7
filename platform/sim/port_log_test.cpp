/*
 * Runs a simulated machine with a port log and compares the resulting file with the expected text.
 * The fixture gives each test a path and a machine that writes there; the tests cover the line
 * format, the line limit and flushing before a key wait. The last test needs no fixture, as its
 * log cannot be created.
 */
#include "platform/sim/port_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/sim/sim_machine.h"

namespace {
// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PortLogTest : public ::testing::Test {
protected:
    // The process id keeps test processes running at the same time off each other's file.
    PortLogTest() : path(::testing::TempDir() + "port_log_test_" + std::to_string(::getpid()) + ".log") {}
    ~PortLogTest() override { std::remove(path.c_str()); }

    std::unique_ptr<SimMachine> machine(std::uint64_t limit = 1'000'000) {
        MachineConfig config;
        config.pace = Pace::unpaced;
        config.port_log_path = path;
        config.port_log_limit = limit;
        auto created = SimMachine::create(config, "iotest2");
        EXPECT_TRUE(std::holds_alternative<std::unique_ptr<SimMachine>>(created));
        return std::move(std::get<std::unique_ptr<SimMachine>>(created));
    }

    std::string path;
};

// The expected times add up by hand. The conversion ends at 29750, inside the delay loop; 3000 ns
// of entry give 32750, the EOI write 33500 and IRET 35500. The loop's own 30000 ns are stretched
// by those 5750 ns, so it ends at 4750 + 35750 = 40500 and the last read is logged at 41500.
TEST_F(PortLogTest, ShortRunHasTheExactFormat) {
    auto m = machine();
    SimPc& pc = m->pc();
    pc.out(0x302, 0x07);  // each write costs 750 ns, each read 1000 ns
    pc.in(0x304);
    pc.out(0x021, 0xB0);  // IRQ 3 unmasked; its vector keeps the default handler
    pc.out(0x305, 0x01);
    pc.out(0x303, 0xF1);
    pc.out(0x303, 0x11);  // start pulse at 4750: the conversion ends at 29750
    pc.delay_loop(30);    // interrupt entry 3000 ns, EOI write, IRET 2000 ns
    pc.in(0x021);
    m->finish();
    EXPECT_EQ(read_file(path),
              "# iotest2 port log; t in ns of simulated time\n"
              "750 out 0x302 0x07\n"
              "1750 in 0x304 0x00\n"
              "2500 out 0x021 0xb0\n"
              "3250 out 0x305 0x01\n"
              "4000 out 0x303 0xf1\n"
              "4750 out 0x303 0x11\n"
              "32750 int 0x0b\n"
              "33500 out 0x020 0x20\n"
              "35500 iret\n"
              "41500 in 0x021 0xb0\n");
}

TEST_F(PortLogTest, LimitEndsTheLogWithOneTruncatedLine) {
    auto m = machine(3);
    for (int i = 0; i < 10; ++i) m->pc().out(0x306, static_cast<std::uint8_t>(i));
    m->finish();
    EXPECT_EQ(read_file(path),
              "# iotest2 port log; t in ns of simulated time\n"
              "750 out 0x306 0x00\n"
              "1500 out 0x306 0x01\n"
              "2250 out 0x306 0x02\n"
              "# truncated\n");
}

// The truncation line is written only when an event past the limit arrives, so two events under a
// limit of 2 leave none.
TEST_F(PortLogTest, ExactlyTheLimitIsNotTruncated) {
    auto m = machine(2);
    m->pc().out(0x306, 1);
    m->pc().out(0x306, 2);
    m->finish();
    EXPECT_EQ(read_file(path).find("# truncated"), std::string::npos);
}

TEST_F(PortLogTest, EverythingIsInTheFileWhenTheProgramWaitsForAKey) {
    // Offers no key until wait_for_key() has read the log, so the snapshot is taken while the
    // program is still waiting; the key then lets the BIOS read return.
    struct WaitingFrontend : Frontend {
        std::string path;
        std::string seen;
        std::optional<PcKey> poll_key(std::uint64_t) override {
            if (seen.empty()) return std::nullopt;
            return PcKey{'x', 0};
        }
        std::uint64_t wait_for_key(std::uint64_t) override {
            seen = read_file(path);
            return 1000;
        }
        void present(const TextScreen&) override {}
    } frontend;
    frontend.path = path;
    auto m = machine();
    m->pc().attach_frontend(frontend);
    m->pc().out(0x306, 0x5A);
    m->pc().bios_read_key();
    EXPECT_NE(frontend.seen.find("750 out 0x306 0x5a\n"), std::string::npos);
}

TEST(PortLogOpen, FileThatCannotBeCreatedNamesTheOptionAndTheReason) {
    MachineConfig config;
    config.port_log_path = "/nonexistent-dir/x.log";
    auto created = SimMachine::create(config, "iotest1");
    ASSERT_TRUE(std::holds_alternative<std::string>(created));
    EXPECT_EQ(std::get<std::string>(created), "--port-log: cannot create '/nonexistent-dir/x.log': No such file or directory");
}
}  // namespace
