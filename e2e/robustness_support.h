#pragma once
// Helpers of the robustness tests (options, signals, resize): the built
// programs' paths, a run with no terminal and one in a terminal of its own, and
// what a port log, a waveform trace and `stty -a` must show after a program has ended.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/tmux_session.h"

namespace robustness {

inline std::string binary(const std::string& program) { return std::string(IOTEST_BIN_DIR) + "/" + program; }

// A fresh folder of its own for one test's files (ctest runs tests side by side).
inline std::filesystem::path scratch_folder(const std::string& name) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("iotest-robustness-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

inline std::vector<std::string> lines_of(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline std::string text_of(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Finished {
    int status = -1;  // exit status, or -1 if the program did not exit normally
    std::string out;
    std::string err;
    bool terminal_kept = true;  // the terminal's settings after the run are those before it
};

// Runs a shell command line with standard input from /dev/null and both outputs kept apart.
inline Finished run_without_terminal(const std::string& command_line, const std::filesystem::path& folder) {
    const std::filesystem::path out = folder / "stdout";
    const std::filesystem::path err = folder / "stderr";
    const std::string command = command_line + " </dev/null >'" + out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    Finished finished;
    if (raw != -1 && WIFEXITED(raw)) finished.status = WEXITSTATUS(raw);
    finished.out = text_of(out);
    finished.err = text_of(err);
    return finished;
}

// Runs a program (argv[0] its path) in a terminal of its own with standard error kept apart.
// out is what the terminal shows at the end, its blank rows left out.
inline Finished run_in_terminal(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                                TmuxOptions options = {}) {
    const std::filesystem::path err = folder / "stderr";
    std::vector<std::string> wrapped = {"sh", "-c", "exec \"$@\" 2>\"$0\"", err.string()};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    TmuxSession session(wrapped, std::move(options));
    Finished finished;
    finished.status = session.wait_for_exit().value_or(-1);
    for (const std::string& row : session.capture()) {
        if (!row.empty()) finished.out += row + "\n";
    }
    finished.err = text_of(err);
    finished.terminal_kept = session.stty_after() == session.stty_before();
    return finished;
}

// The port log's events, without comments and without what an interrupt handler did
// (from "int" to its "iret"), as "out 0x302 0x07" without the time.
inline std::vector<std::string> program_events(const std::filesystem::path& port_log) {
    std::vector<std::string> events;
    int handler_depth = 0;
    for (const std::string& line : lines_of(port_log)) {
        if (line.empty() || line[0] == '#') continue;
        const std::string event = line.substr(line.find(' ') + 1);
        if (event.rfind("int ", 0) == 0) {
            ++handler_depth;
        } else if (event == "iret") {
            --handler_depth;
        } else if (handler_depth == 0) {
            events.push_back(event);
        }
    }
    return events;
}

// The port writes of reset_outputs: every output at its 0-V code (2048 on 1 to 4, 0 on
// 5 to 8) through the DAC's load strobe, then both digital bytes 0.
inline std::vector<std::string> rest_state_writes() {
    std::vector<std::string> writes;
    char line[32];
    for (int channel = 1; channel <= 8; ++channel) {
        const int select = channel - 1;
        const int high = channel <= 4 ? 0x08 : 0x00;
        for (const auto& [port, value] : {std::pair{0x302, select}, {0x300, 0x00}, {0x301, high}, {0x302, select | 0x30},
                                          {0x302, select | 0x20}, {0x302, select}}) {
            std::snprintf(line, sizeof line, "out 0x%03x 0x%02x", port, value);
            writes.emplace_back(line);
        }
    }
    writes.emplace_back("out 0x306 0x00");
    writes.emplace_back("out 0x307 0x00");
    return writes;
}

// The last lines of a file, for a failure message.
inline std::string tail_of(const std::filesystem::path& path, std::size_t count) {
    const std::vector<std::string> lines = lines_of(path);
    std::string tail;
    for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) tail += lines[i] + "\n";
    return tail;
}

// True if the program's last port accesses are the rest state.
inline bool ends_with_rest_state(const std::vector<std::string>& events) {
    const std::vector<std::string> rest = rest_state_writes();
    if (events.size() < rest.size()) return false;
    return std::equal(rest.begin(), rest.end(), events.end() - static_cast<std::ptrdiff_t>(rest.size()));
}

// `stty -a` shows the terminal in its normal mode: echo and canonical input on.
inline bool normal_mode(const std::string& stty) {
    std::istringstream words(stty);
    bool echo = false;
    bool icanon = false;
    for (std::string word; words >> word;) {
        if (word == "echo") echo = true;
        if (word == "icanon") icanon = true;
        if (word == "-echo" || word == "-icanon") return false;
    }
    return echo && icanon;
}

// A waveform trace that ends as a complete file: a last timestamp, then the closing comment.
inline bool complete_trace(const std::filesystem::path& path) {
    const std::vector<std::string> lines = lines_of(path);
    return lines.size() >= 3 && lines[0].rfind("$version", 0) == 0 && lines[lines.size() - 2].rfind("#", 0) == 0 &&
           lines.back().rfind("$comment recording", 0) == 0;
}

}  // namespace robustness
