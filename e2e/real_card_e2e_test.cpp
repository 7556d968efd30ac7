// --card=ports and --card=comedi on the built programs, in a terminal, where
// this machine lets them get no further: options that describe the simulated
// card are a usage error, and port access that the system does not offer or a
// Comedi device that is not there is one line and status 1, with the terminal
// and the card untouched and no file made.
#include <gtest/gtest.h>
#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/robustness_support.h"

namespace {

using robustness::binary;

void expect_one_line(const robustness::Finished& finished, const std::string& named) {
    EXPECT_EQ(finished.out, "");
    EXPECT_TRUE(finished.terminal_kept);
    ASSERT_FALSE(finished.err.empty());
    EXPECT_EQ(finished.err.find('\n'), finished.err.size() - 1) << "one line: " << finished.err;
    EXPECT_NE(finished.err.find(named), std::string::npos) << finished.err;
}

TEST(RealCardOptions, SimulatedCardsOptionsAreAUsageError) {
    const std::filesystem::path folder = robustness::scratch_folder("real-card-options");
    for (const std::string option : {"--wiring=open", "--speed=max", "--irq-line=5", "--vcd=t.vcd", "--vcd-seconds=1"}) {
        const robustness::Finished finished = robustness::run_in_terminal({binary("iotest3"), "--card=ports", option}, folder);
        EXPECT_EQ(finished.status, 2) << option;
        expect_one_line(finished, option.substr(0, option.find('=')) + " describes the simulated card");
    }
    std::filesystem::remove_all(folder);
}

TEST(RealCardOptions, ComediTakesTheJumperButNoneOfTheSimulationsOtherOptions) {
    const std::filesystem::path folder = robustness::scratch_folder("comedi-options");
    for (const std::string option : {"--wiring=open", "--speed=max", "--vcd=t.vcd", "--vcd-seconds=1", "--fault=irq:none", "--seed=3"}) {
        const robustness::Finished finished = robustness::run_in_terminal({binary("iotest2"), "--card=comedi", option}, folder);
        EXPECT_EQ(finished.status, 2) << option;
        expect_one_line(finished, option.substr(0, option.find('=')) + " describes the simulated card; it cannot be given with --card=comedi");
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "t.vcd"));
    std::filesystem::remove_all(folder);
}

TEST(RealCardAccess, AComediDeviceThatIsNotThereIsOneLineAndStatusOne) {
    const std::filesystem::path folder = robustness::scratch_folder("comedi-missing");
    const std::filesystem::path log = folder / "p.log";
    const std::string device = (folder / "comedi7").string();
    for (const char* program : {"iotest1", "iotest4"}) {
        const robustness::Finished finished = robustness::run_in_terminal(
            {binary(program), "--card=comedi:" + device, "--irq-line=5", "--port-log=" + log.string()}, folder);
        EXPECT_EQ(finished.status, 1) << program;
        expect_one_line(finished, "--card=comedi: cannot open '" + device + "': No such file or directory");
    }
    EXPECT_FALSE(std::filesystem::exists(log)) << "no file made before the device is open";
    std::filesystem::remove_all(folder);
}

// Only where ioperm itself is not implemented (a container): elsewhere the
// program would reach for the ports.
TEST(RealCardAccess, PortAccessNotAvailableIsOneLineAndStatusOne) {
#if defined(__x86_64__) || defined(__i386__)
    if (::ioperm(0x300, 8, 0) == 0 || errno != ENOSYS) GTEST_SKIP() << "ioperm is available here";
#else
    GTEST_SKIP() << "a build without port instructions";
#endif
    const std::filesystem::path folder = robustness::scratch_folder("real-card-access");
    const std::filesystem::path log = folder / "p.log";
    const robustness::Finished finished =
        robustness::run_in_terminal({binary("iotest3"), "--card=ports", "--port-log=" + log.string()}, folder);
    EXPECT_EQ(finished.status, 1);
    expect_one_line(finished, "--card=ports: port access is not available on this system");
    EXPECT_FALSE(std::filesystem::exists(log)) << "no file made before the ports are granted";
    std::filesystem::remove_all(folder);
}

}  // namespace
