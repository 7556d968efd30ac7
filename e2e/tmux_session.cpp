/*
 * Drives a program inside a private tmux server by running tmux commands through the shell and
 * reading their output. Two channels carry the state: the screen, cursor and keys go through tmux,
 * while pid, exit status and terminal settings come from files the wrapper writes into the
 * session's temporary folder. The waiting methods poll one of these until a deadline. Because the
 * files do not depend on the server, the exit status stays available after the terminal is closed,
 * until the destructor deletes the folder.
 */
#include "e2e/tmux_session.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

constexpr std::chrono::milliseconds POLL_INTERVAL{20};

// The wrapper in the pane: notes the terminal settings, runs the program under a
// shell that writes its pid and execs it, then notes the status and the settings again.
// The trap keeps the wrapper alive when the terminal's interrupt or quit key reaches it too; at the
// end it sleeps, so that the pane (and the program's last screen) stays as the program left it.
constexpr std::string_view WRAPPER = R"(d=$1; shift; trap : INT QUIT TERM HUP
stty -a > "$d/stty_before" 2>&1
sh -c 'echo $$ > "$0/pid.tmp"; mv "$0/pid.tmp" "$0/pid"; exec "$@"' "$d" "$@"
s=$?
stty -a > "$d/stty_after" 2>&1
echo $s > "$d/exit.tmp"; mv "$d/exit.tmp" "$d/exit"
exec sleep 86400)";

// The process id separates test processes running at once, the counter the sessions within one
// process, so no two of them share a server.
std::string unique_socket_name() {
    static std::atomic<unsigned> counter{0};
    return "iotest-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// Collects standard output until the command closes it. The command's own exit status is dropped,
// so a failed command shows up only as missing output.
std::string run_shell(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run: " + command);
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    ::pclose(pipe);
    return output;
}

}  // namespace

// A single quote cannot be escaped inside single quotes, so each one closes the quoting, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shell_quote(std::string_view word) {
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

TmuxSession::TmuxSession(std::vector<std::string> argv, TmuxOptions options)
    : m_socket(unique_socket_name()), m_rows(options.rows) {
    std::string dir_template = (std::filesystem::temp_directory_path() / "iotest-e2e-XXXXXX").string();
    if (::mkdtemp(dir_template.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    m_dir = dir_template;
    {
        // The inner scope closes the file, and so flushes it, before the first tmux command starts
        // the server that reads it.
        std::ofstream config(m_dir / "tmux.conf");
        config << "set -g remain-on-exit on\n"
               << "set -g default-terminal " << shell_quote(options.term) << "\n"
               << "set -g status off\n";
    }
    std::string command = "env LC_ALL=C.UTF-8";
    for (const auto& [name, value] : options.environment) command += " " + shell_quote(name + "=" + value);
    // After sh -c and its script, "wrapper" becomes $0 and the folder $1; the script shifts the
    // folder away, leaving the program's argv in "$@".
    command += " sh -c " + shell_quote(WRAPPER) + " wrapper " + shell_quote(m_dir.string());
    for (const std::string& word : argv) command += " " + shell_quote(word);
    run_tmux("new-session -d -s main -x " + std::to_string(options.columns) + " -y " + std::to_string(options.rows) +
             " " + shell_quote(command));
    // Asked for now because a killed server can no longer answer, and the destructor needs the
    // path to remove the socket file.
    m_socket_path = run_tmux("display-message -p '#{socket_path}'");
    while (!m_socket_path.empty() && m_socket_path.back() == '\n') m_socket_path.pop_back();
}

TmuxSession::~TmuxSession() {
    run_tmux("kill-server");
    // The program ends by itself when its terminal goes away; one that does not is not left behind.
    if (!exit_status()) {
        // A zero timeout looks for the pid file just once. The program then gets two seconds to
        // react to the lost terminal before SIGKILL.
        if (const auto pid = program_pid(Timeout{0}); pid && !wait_for_exit(Timeout{2000})) ::kill(*pid, SIGKILL);
    }
    std::error_code ignored;
    // tmux leaves the socket file of a killed server behind.
    if (!m_socket_path.empty()) std::filesystem::remove(m_socket_path, ignored);
    std::filesystem::remove_all(m_dir, ignored);
}

void TmuxSession::close_terminal() { run_tmux("kill-server"); }

std::string TmuxSession::tmux_command(std::string_view arguments) const {
    // Errors are discarded, so a command sent to a server that is already gone simply yields an
    // empty string.
    return "LC_ALL=C.UTF-8 tmux -u -L " + shell_quote(m_socket) + " -f " + shell_quote((m_dir / "tmux.conf").string()) +
           " " + std::string(arguments) + " 2>/dev/null";
}

std::string TmuxSession::run_tmux(std::string_view arguments) const { return run_shell(tmux_command(arguments)); }

void TmuxSession::send_keys(std::initializer_list<std::string_view> keys) {
    std::string arguments = "send-keys -t main";
    for (const std::string_view key : keys) arguments += " " + shell_quote(key);
    run_tmux(arguments);
}

// With -l tmux does not look up key names, and -- lets the text begin with a dash.
void TmuxSession::send_text(std::string_view text) { run_tmux("send-keys -t main -l -- " + shell_quote(text)); }

std::vector<std::string> TmuxSession::capture() const {
    std::istringstream text(run_tmux("capture-pane -p -t main"));
    std::vector<std::string> rows;
    for (std::string row; std::getline(text, row);) {
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
        // erased.
        row.erase(row.find_last_not_of(' ') + 1);
        rows.push_back(row);
    }
    // Guarantees m_rows entries even if tmux returned fewer, so callers may index any row of the
    // pane.
    rows.resize(static_cast<std::size_t>(m_rows));
    return rows;
}

std::string TmuxSession::capture_text() const {
    std::string joined;
    for (const std::string& row : capture()) joined += row + "\n";
    return joined;
}

bool TmuxSession::wait_for(std::string_view text, Timeout timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Looking before checking the deadline gives even a zero timeout one try. Rows are joined
        // by newlines, so a text that wraps onto the next row is not found.
        if (capture_text().find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
}

TmuxSession::Cursor TmuxSession::cursor() const {
    std::istringstream fields(run_tmux("display-message -p -t main '#{cursor_x} #{cursor_y} #{cursor_flag}'"));
    Cursor cursor;
    int visible = 0;
    fields >> cursor.column >> cursor.row >> visible;
    // tmux counts from 0, callers from 1. If tmux gave no answer, the result is column 1, row 1,
    // hidden.
    ++cursor.column;
    ++cursor.row;
    cursor.visible = visible != 0;
    return cursor;
}

bool TmuxSession::alternate_screen() const {
    return run_tmux("display-message -p -t main '#{alternate_on}'").rfind('1', 0) == 0;
}

std::string TmuxSession::read_file(const char* name) const {
    std::ifstream file(m_dir / name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::optional<pid_t> TmuxSession::program_pid(Timeout timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The wrapper writes pid.tmp and renames it, so an existing pid file is complete and stol
        // does not meet a half-written one. The shell execs the program, which keeps that pid.
        if (std::filesystem::exists(m_dir / "pid")) return static_cast<pid_t>(std::stol(read_file("pid")));
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
}

void TmuxSession::send_signal(int signal_number) {
    // If no pid appears within the default timeout, nothing is sent and the caller is not told.
    if (const std::optional<pid_t> pid = program_pid()) ::kill(*pid, signal_number);
}

std::optional<int> TmuxSession::exit_status() const {
    // This file is renamed into place after stty_after is written, so once a status is there,
    // stty_after() is complete as well.
    if (!std::filesystem::exists(m_dir / "exit")) return std::nullopt;
    return std::stoi(read_file("exit"));
}

std::optional<int> TmuxSession::wait_for_exit(Timeout timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const std::optional<int> status = exit_status()) return status;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
}

std::string TmuxSession::stty_before() const { return read_file("stty_before"); }
std::string TmuxSession::stty_after() const { return read_file("stty_after"); }

void TmuxSession::resize(int columns, int rows) {
    // capture() sizes its result by m_rows, so it has to follow the pane: after resize(70, 30) it
    // returns 30 rows.
    m_rows = rows;
    run_tmux("resize-window -t main -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

std::string TmuxSession::pane_tty() const {
    std::string tty = run_tmux("display-message -p -t main '#{pane_tty}'");
    while (!tty.empty() && tty.back() == '\n') tty.pop_back();
    return tty;
}

void TmuxSession::start_counting_output() {
    // Quoted twice: the inner quotes protect the path in the shell that tmux starts, the outer
    // ones the whole command in ours. Call it once, since -o makes a second call close the pipe.
    run_tmux("pipe-pane -o -t main " + shell_quote("cat >> " + shell_quote((m_dir / "output").string())));
}

std::uintmax_t TmuxSession::output_bytes() const {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(m_dir / "output", error);
    // The file may not exist, for example before counting starts; that counts as 0 bytes.
    return error ? 0 : size;
}
