// Building the simulated machine from its options: output files that cannot
// be made are refused before anything else is written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "platform/sim/sim_machine.h"

namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class OutputFiles : public testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::path(testing::TempDir()) / ("sim_machine_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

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

}  // namespace
