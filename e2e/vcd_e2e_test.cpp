// The waveform trace from the built programs: complete after a normal end and
// after a signal, and a file that cannot be made refused before anything runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/robustness_support.h"
#include "e2e/tmux_session.h"

namespace {

const std::string BIN = std::string(IOTEST_BIN_DIR) + "/";
// Waited for before keys are sent, so that they reach the menu and not a program still starting.
constexpr const char* MENU_PROMPT = "Ihr Wunsch ? :";

// The process id in the name keeps test processes that run at the same time from writing to the
// same trace.
std::filesystem::path trace_path(const std::string& name) {
    return std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()) + ".vcd");
}

// A file that cannot be opened gives an empty list, which the size check in expect_complete then
// reports.
std::vector<std::string> lines_of(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A trace that ends as a complete file: the definitions, changes, a last timestamp and the closing comment.
void expect_complete(const std::filesystem::path& path) {
    const std::vector<std::string> lines = lines_of(path);
    // This check must be the fatal one: a shorter list would make the indexing below read outside
    // the vector. It returns from this helper alone, so the caller still goes on to remove the
    // file.
    ASSERT_GE(lines.size(), 40u);
    // rfind with position 0 matches only at the start of the line.
    EXPECT_EQ(lines[0].rfind("$version", 0), 0u);
    EXPECT_EQ(lines[lines.size() - 2].rfind("#", 0), 0u);
    EXPECT_EQ(lines.back().rfind("$comment recording", 0), 0u);
    // The converter is optional: where it is installed it must accept the whole trace, elsewhere
    // the checks above stand alone.
    if (std::system("command -v vcd2fst >/dev/null 2>&1") == 0) {
        const std::string fst = path.string() + ".fst";
        EXPECT_EQ(std::system(("vcd2fst '" + path.string() + "' '" + fst + "' >/dev/null 2>&1").c_str()), 0);
        std::filesystem::remove(fst);
    }
}

TEST(WaveformTrace, IsCompleteAfterANormalEndInEveryProgram) {
    for (const char* program : {"iotest1", "iotest2", "iotest3", "iotest4"}) {
        const auto path = trace_path(std::string("e2e_") + program);
        {
            // The inner block ends the session before the trace is read; wait_for_exit has by then
            // seen the program finish, so the file is no longer being written.
            TmuxSession session({BIN + program, "--vcd=" + path.string()});
            ASSERT_TRUE(session.wait_for(MENU_PROMPT)) << program;
            session.send_keys({"1", "5", "Enter"});
            ASSERT_TRUE(session.wait_for("Weiter mit beliebiger Taste !")) << program;
            session.send_keys({"x"});
            ASSERT_TRUE(session.wait_for("Ende des Programms")) << program;
            session.send_keys({"0"});
            EXPECT_EQ(session.wait_for_exit(), 0) << program;
        }
        expect_complete(path);
        std::filesystem::remove(path);
    }
}

TEST(WaveformTrace, IsCompleteAfterASignal) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        const auto path = trace_path("e2e_signal");
        {
            TmuxSession session({BIN + "iotest3", "--vcd=" + path.string()});
            ASSERT_TRUE(session.wait_for(MENU_PROMPT));
            session.send_keys({"2", "3", "Enter"});
            ASSERT_TRUE(session.wait_for("Weiter mit beliebiger Taste !"));
            session.send_signal(signal_number);
            // A program ended by a signal reports 128 plus its number: SIGINT (2) gives 130,
            // SIGTERM (15) 143, SIGHUP (1) 129.
            EXPECT_EQ(session.wait_for_exit(), 128 + signal_number);
        }
        expect_complete(path);
        // The three passes share one file name, so removing it here makes the next pass record its
        // own.
        std::filesystem::remove(path);
    }
}

// tools/vcd_plot.py draws a recorded trace as a PNG.
TEST(WaveformTrace, PlotsAsAPicture) {
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not installed";
    const auto path = trace_path("e2e_plot");
    const std::string png = path.string() + ".png";
    {
        TmuxSession session({BIN + "iotest3", "--vcd=" + path.string(), "--vcd-seconds=0.5"});
        ASSERT_TRUE(session.wait_for(MENU_PROMPT));
        session.send_keys({"2", "7", "Enter"});
        ASSERT_TRUE(session.wait_for("Weiter mit beliebiger Taste !"));
        session.send_keys({"x"});
        ASSERT_TRUE(session.wait_for("Ende des Programms"));
        session.send_keys({"0"});
        EXPECT_EQ(session.wait_for_exit(), 0);
    }
    // Two steps up from this source file is the folder that holds tools, so the source tree must
    // still be where it was compiled.
    const std::filesystem::path script = std::filesystem::path(__FILE__).parent_path().parent_path() / "tools" / "vcd_plot.py";
    const std::string command = "python3 '" + script.string() + "' '" + path.string() + "' aout7 dac7 -o '" + png + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(png, std::ios::binary);
    // Starts as eight zero bytes, so a missing or shorter picture leaves zeros behind and fails
    // the comparison with the PNG signature.
    std::string magic(8, '\0');
    in.read(magic.data(), 8);
    EXPECT_EQ(magic, "\x89PNG\r\n\x1a\n");
    std::filesystem::remove(path);
    std::filesystem::remove(png);
}

TEST(WaveformTrace, AFileThatCannotBeMadeEndsWithStatus2BeforeAnythingRuns) {
    const std::filesystem::path folder = robustness::scratch_folder("vcd-cannot-be-made");
    const robustness::Finished finished =
        robustness::run_in_terminal({BIN + "iotest3", "--vcd=/nonexistent-dir/trace.vcd"}, folder);
    EXPECT_EQ(finished.status, 2);
    EXPECT_EQ(finished.err, "--vcd: cannot create '/nonexistent-dir/trace.vcd': No such file or directory\n");
    EXPECT_EQ(finished.out, "");
    std::filesystem::remove_all(folder);
}

}  // namespace
