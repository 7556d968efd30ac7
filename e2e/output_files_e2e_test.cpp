// Port logs and traces that cannot be written to their end, on the built
// programs: a full device, a pipe whose reader leaves, a file-size limit in
// the shell. The program goes on and ends as usual; then one line on stderr
// for each lost output and status 74. A pipe whose reader stops reading
// holds the program back, but Ctrl+C and SIGTERM still end it at once.
#include <gtest/gtest.h>

#include <signal.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/robustness_support.h"
#include "e2e/tmux_session.h"

namespace {

const char* const MENU = "Ihr Wunsch ? :";
const char* const KEY_TEXT = "Weiter mit beliebiger Taste !";
const char* const PANEL = "AIN  1";

std::string in_folder(std::string text, const std::filesystem::path& folder) {
    for (std::size_t at; (at = text.find("%d")) != std::string::npos;) text.replace(at, 2, folder.string());
    return text;
}

// Shell words before the program, the program's options (%d the test's folder), and where
// its stderr goes: the pane then shows the program as a user sees it.
std::vector<std::string> program_in_shell(const std::string& before, const std::vector<std::string>& options,
                                          const std::filesystem::path& folder) {
    const std::string script = in_folder(before, folder) + " exec \"$0\" \"$@\" 2>" + shell_quote((folder / "stderr").string());
    std::vector<std::string> argv = {"sh", "-c", script, robustness::binary("iotest3")};
    for (const std::string& option : options) argv.push_back(in_folder(option, folder));
    return argv;
}

// Each line as expected, where '*' stands for any text (a byte count).
void expect_lines(const std::string& text, const std::vector<std::string>& patterns) {
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), patterns.size()) << text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& pattern = patterns[i];
        const std::size_t star = pattern.find('*');
        const std::string head = pattern.substr(0, star);
        const std::string tail = star == std::string::npos ? "" : pattern.substr(star + 1);
        EXPECT_TRUE(star == std::string::npos ? lines[i] == pattern
                                              : lines[i].size() >= head.size() + tail.size() && lines[i].starts_with(head) &&
                                                    lines[i].ends_with(tail))
            << lines[i] << "\nexpected: " << pattern;
    }
}

// The DAC codes at the end of a trace: every output at its 0-V code (2048 on 1 to 4, 0 on 5 to 8).
bool trace_ends_at_rest(const std::filesystem::path& trace) {
    std::map<std::string, int> channel_of;  // identifier to DAC number
    std::map<int, unsigned long> code;
    for (const std::string& line : robustness::lines_of(trace)) {
        std::istringstream words(line);
        std::string first, type, width, id, name;
        words >> first;
        if (first == "$var" && words >> type >> width >> id >> name && name.starts_with("dac")) {
            channel_of[id] = std::stoi(name.substr(3));
        } else if (first.starts_with("b") && words >> id && channel_of.contains(id)) {
            code[channel_of[id]] = std::stoul(first.substr(1), nullptr, 2);
        }
    }
    for (int channel = 1; channel <= 8; ++channel) {
        if (code[channel] != (channel <= 4 ? 2048u : 0u)) return false;
    }
    return true;
}

struct Step {
    std::vector<std::string> keys;
    std::string shows;  // then this is on the screen; empty: go on at once
};

struct FailingOutput {
    const char* name;
    std::string before;  // shell words run in the pane first
    std::vector<std::string> options;
    std::vector<Step> steps;  // from the menu back to it; then "0"
    std::vector<std::string> report;
};

void PrintTo(const FailingOutput& c, std::ostream* out) { *out << c.name; }

const std::vector<Step> SINE = {{{"2", "3", "Enter"}, KEY_TEXT}, {{"x"}, ""}};

const FailingOutput FAILING_OUTPUTS[] = {
    {"full_device",
     "",
     {"--port-log=/dev/full", "--vcd=/dev/full"},
     {},
     {"iotest3: --port-log: writing '/dev/full' failed after 0 bytes: No space left on device",
      "iotest3: --vcd: writing '/dev/full' failed after 0 bytes: No space left on device"}},
    {"trace_reader_leaves",
     "mkfifo %d/t.fifo; head -c 100 %d/t.fifo >/dev/null &",
     {"--vcd=%d/t.fifo"},
     SINE,
     {"iotest3: --vcd: writing '%d/t.fifo' failed after * bytes: Broken pipe"}},
    {"log_reader_leaves",
     "mkfifo %d/p.fifo; head -c 100 %d/p.fifo >/dev/null &",
     {"--port-log=%d/p.fifo", "--vcd=%d/t.vcd"},
     SINE,
     {"iotest3: --port-log: writing '%d/p.fifo' failed after * bytes: Broken pipe"}},
    {"file_size_limit",
     "ulimit -f 8;",
     {"--port-log=%d/p.log"},
     {{{"5"}, PANEL}, {{"F1", "F1"}, " 0.495"}, {{"q"}, ""}},
     {"iotest3: --port-log: writing '%d/p.log' failed after * bytes: File too large"}},
};

class FailingOutputs : public testing::TestWithParam<FailingOutput> {};

TEST_P(FailingOutputs, TheProgramGoesOnThenOneLineEachAndStatus74) {
    const FailingOutput& c = GetParam();
    const std::filesystem::path folder = robustness::scratch_folder(std::string("output-") + c.name);
    {
        TmuxSession session(program_in_shell(c.before, c.options, folder));
        ASSERT_TRUE(session.wait_for(MENU)) << session.capture_text();
        for (const Step& step : c.steps) {
            for (const std::string& key : step.keys) session.send_keys({key});
            if (!step.shows.empty()) {
                ASSERT_TRUE(session.wait_for(step.shows)) << step.shows << "\n" << session.capture_text();
            }
        }
        session.send_keys({"0"});
        EXPECT_EQ(session.wait_for_exit(), 74) << session.capture_text();
        EXPECT_EQ(session.stty_after(), session.stty_before());
    }
    std::vector<std::string> report;
    for (const std::string& line : c.report) report.push_back(in_folder(line, folder));
    expect_lines(robustness::text_of(folder / "stderr"), report);
    // The healthy trace beside a failing log is complete.
    if (std::filesystem::exists(folder / "t.vcd")) {
        EXPECT_TRUE(robustness::complete_trace(folder / "t.vcd"));
    }
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailingOutputs, testing::ValuesIn(FAILING_OUTPUTS),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// A log on a pipe whose reader holds it open and reads no more: the program waits on it,
// and a termination signal still ends it promptly, card at rest, terminal restored.
TEST(StoppedLogReader, ATerminationSignalStillEndsTheProgram) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        const std::filesystem::path folder = robustness::scratch_folder("stopped-reader");
        // Neither the reader nor the folder is left behind, whatever the test finds.
        struct CleanUp {
            std::filesystem::path folder;
            ~CleanUp() {
                const std::string pid = robustness::text_of(folder / "reader.pid");
                if (!pid.empty()) ::kill(std::stoi(pid), SIGKILL);
                std::filesystem::remove_all(folder);
            }
        } clean_up{folder};
        {
            TmuxSession session(program_in_shell("mkfifo %d/p.fifo; sleep 60 < %d/p.fifo & echo $! > %d/reader.pid;",
                                                 {"--port-log=%d/p.fifo", "--vcd=%d/t.vcd"}, folder));
            ASSERT_TRUE(session.wait_for(MENU)) << session.capture_text();
            session.send_keys({"2", "3", "Enter"});
            ASSERT_TRUE(session.wait_for(KEY_TEXT)) << session.capture_text();
            if (signal_number == SIGINT) {
                session.send_keys({"C-c"});
            } else {
                session.send_signal(signal_number);
            }
            // Well before the reader would go away.
            ASSERT_EQ(session.wait_for_exit(TmuxSession::Timeout{5000}), 128 + signal_number) << session.capture_text();
            EXPECT_EQ(session.stty_after(), session.stty_before());
        }
        expect_lines(robustness::text_of(folder / "stderr"),
                     {"iotest3: --port-log: '" + (folder / "p.fifo").string() +
                      "' cut after * bytes: its reader took no more within 500 ms of the termination signal"});
        EXPECT_TRUE(robustness::complete_trace(folder / "t.vcd"));
        EXPECT_TRUE(trace_ends_at_rest(folder / "t.vcd")) << robustness::tail_of(folder / "t.vcd", 30);
    }
}

}  // namespace
