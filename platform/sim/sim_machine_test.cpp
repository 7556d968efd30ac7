// Building the simulated machine from its options: output files that cannot
// be made are refused before anything else is written; one that cannot be
// written any more ends, the machine goes on, and the report names it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "platform/sim/sim_machine.h"

namespace {

// A file that cannot be opened reads as an empty string, so a missing file fails the comparisons
// on its text and throws nothing.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The process id in the folder's name keeps test processes that run at once out of each other's
// files. The tests of one process reuse the name, so TearDown has to clear it.
class OutputFiles : public testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::path(testing::TempDir()) / ("sim_machine_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // For tests that expect success: on an error the text is reported first, then std::get throws
    // and ends the test, so no test goes on with a null machine.
    std::unique_ptr<SimMachine> create(const MachineConfig& config) {
        auto created = SimMachine::create(config, "iotest3");
        if (auto* error = std::get_if<std::string>(&created)) ADD_FAILURE() << *error;
        return std::move(std::get<std::unique_ptr<SimMachine>>(created));
    }
    std::filesystem::path dir;
};

// Drops one final newline before it looks for the last one. A text of a single line works too:
// rfind then gives npos, and npos + 1 wraps to 0, the start of the text.
std::string last_line(const std::filesystem::path& path) {
    std::string text = read_all(path);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

// The bad path is used once as the trace and once as the port log, so the good file must survive
// whichever output is opened first.
TEST_F(OutputFiles, ABadFileLeavesTheOtherFileAsItWas) {
    const std::filesystem::path kept = dir / "kept.txt";
    const std::string missing = (dir / "no such folder" / "x").string();
    for (const bool bad_vcd : {true, false}) {
        std::ofstream(kept) << "earlier run\n";
        MachineConfig config;
        config.port_log_path = bad_vcd ? kept.string() : missing;
        config.vcd_path = bad_vcd ? missing : kept.string();
        const auto created = SimMachine::create(config, "iotest3");
        ASSERT_TRUE(std::holds_alternative<std::string>(created));
        EXPECT_EQ(std::get<std::string>(created).rfind(bad_vcd ? "--vcd: cannot create '" : "--port-log: cannot create '", 0), 0u)
            << std::get<std::string>(created);
        EXPECT_EQ(read_all(kept), "earlier run\n");
    }
}

// Unlike the kept file above, this one did not exist before, so leaving things as they were means
// that it is gone after the error.
TEST_F(OutputFiles, ANewFileIsNotLeftBehindWhenTheOtherIsBad) {
    const std::filesystem::path fresh = dir / "fresh.log";
    MachineConfig config;
    config.port_log_path = fresh.string();
    config.vcd_path = (dir / "no such folder" / "x.vcd").string();
    EXPECT_TRUE(std::holds_alternative<std::string>(SimMachine::create(config, "iotest3")));
    EXPECT_FALSE(std::filesystem::exists(fresh));
}

TEST_F(OutputFiles, GoodFilesAreCreatedWithTheirHeaders) {
    MachineConfig config;
    config.port_log_path = (dir / "port.log").string();
    config.vcd_path = (dir / "card.vcd").string();
    auto created = SimMachine::create(config, "iotest2");
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SimMachine>>(created));
    std::get<std::unique_ptr<SimMachine>>(created)->finish();
    EXPECT_EQ(read_all(dir / "port.log").rfind("# iotest2 port log; t in ns of simulated time\n", 0), 0u);
    EXPECT_NE(read_all(dir / "card.vcd").find("$timescale"), std::string::npos);
}

// /dev/full and a pipe whose reader left, for each output: that output ends, the machine
// goes on, the other output is complete, and the report names the option, file and error.
TEST_F(OutputFiles, AWriteFailureEndsThatOutputOnlyAndIsReported) {
    // With the default action the first write to the abandoned pipe would kill the test process;
    // ignored, the write fails with EPIPE and can be reported.
    const auto earlier = std::signal(SIGPIPE, SIG_IGN);  // as the programs do
    for (const bool failing_vcd : {false, true}) {
        for (const bool pipe : {false, true}) {
            const std::string failing = pipe ? (dir / "reader_left.fifo").string() : "/dev/full";
            SCOPED_TRACE(failing + (failing_vcd ? " as --vcd" : " as --port-log"));
            int reader = -1;
            if (pipe) {
                ASSERT_EQ(::mkfifo(failing.c_str(), 0600), 0);
                // Opens without blocking, as no writer is there yet. It has to come before
                // create(), since opening a pipe for writing alone waits for a reader, or fails
                // when non-blocking.
                reader = ::open(failing.c_str(), O_RDONLY | O_NONBLOCK);
            }
            const std::filesystem::path good = dir / (failing_vcd ? "good.log" : "good.vcd");
            MachineConfig config;
            config.pace = Pace::unpaced;
            config.port_log_path = failing_vcd ? good.string() : failing;
            config.vcd_path = failing_vcd ? failing : good.string();
            auto machine = create(config);
            // Closed once create() has opened the pipe: earlier, that open would hang or fail;
            // later, writes could succeed and the expected count of 0 bytes would not hold.
            if (reader >= 0) ::close(reader);
            // More than the port log's buffer, and a change for the trace in each.
            for (int i = 0; i < 20000; ++i) machine->pc().out(0x306, static_cast<std::uint8_t>(i));
            machine->finish();

            const std::string option = failing_vcd ? "--vcd" : "--port-log";
            const std::string error = pipe ? "Broken pipe" : "No space left on device";
            EXPECT_EQ(machine->output_failures(),
                      std::vector<std::string>{option + ": writing '" + failing + "' failed after 0 bytes: " + error});
            // 20000 writes of 750 ns end at 15000000 ns, and the last value is 19999 mod 256 = 31,
            // or 0x1f, so the good log is complete to its last access.
            EXPECT_EQ(last_line(good),
                      failing_vcd ? "15000000 out 0x306 0x1f" : "$comment recording ended with the program $end");
            std::filesystem::remove(good);
            if (pipe) std::filesystem::remove(failing);
        }
    }
    std::signal(SIGPIPE, earlier);
}

TEST_F(OutputFiles, NothingIsReportedWhenEveryOutputIsComplete) {
    MachineConfig config;
    config.port_log_path = (dir / "port.log").string();
    config.vcd_path = (dir / "card.vcd").string();
    auto machine = create(config);
    machine->pc().out(0x306, 1);
    machine->finish();
    EXPECT_EQ(machine->output_failures(), std::vector<std::string>{});
}

// In a child process of its own: a port log past the file-size limit, and the report on stderr.
[[noreturn]] void log_past_a_size_limit(const std::filesystem::path& log) {
    std::signal(SIGXFSZ, SIG_IGN);  // as the programs do
    // The hard limit is lowered too, which an unprivileged process cannot raise again, so this
    // must not run in the test process itself. With the signal ignored, a write at the limit fails
    // with EFBIG.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    MachineConfig config;
    config.pace = Pace::unpaced;
    config.port_log_path = log.string();
    auto created = SimMachine::create(config, "iotest3");
    auto& machine = *std::get<std::unique_ptr<SimMachine>>(created);
    // A line such as "750 out 0x306 0x00" takes 19 bytes with its newline, so 1000 of them go well
    // past 4096.
    for (int i = 0; i < 1000; ++i) machine.pc().out(0x306, static_cast<std::uint8_t>(i));
    machine.finish();
    for (const std::string& line : machine.output_failures()) std::fprintf(stderr, "%s\n", line.c_str());
    std::exit(0);
}

TEST_F(OutputFiles, AFileSizeLimitEndsTheLogAtTheLimit) {
    const std::filesystem::path log = dir / "limited.log";
    // EXPECT_EXIT runs the call in a child process and matches the pattern against its stderr; the
    // file stays behind for the checks below.
    EXPECT_EXIT(log_past_a_size_limit(log), testing::ExitedWithCode(0),
                "--port-log: writing '.*limited.log' failed after 4096 bytes: File too large");
    EXPECT_EQ(std::filesystem::file_size(log), 4096u);
    EXPECT_EQ(read_all(log).rfind("# iotest3 port log; t in ns of simulated time\n750 out 0x306 0x00\n", 0), 0u);
}

}  // namespace
