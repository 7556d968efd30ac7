#pragma once
// One program in a real terminal for end-to-end tests: a tmux server of its own
// runs it in an 80 x 25 pane; keys go in with send-keys, the screen comes back
// with capture-pane. The program runs under a small shell wrapper that notes its
// pid, its exit status and the terminal's settings before and after it.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct TmuxOptions {
    std::string term = "tmux-256color";  // TERM inside the pane
    int columns = 80;
    int rows = 25;
    // Extra environment for the program (LC_ALL=C.UTF-8 is always set).
    std::vector<std::pair<std::string, std::string>> environment;
};

class TmuxSession {
public:
    using Timeout = std::chrono::milliseconds;
    static constexpr Timeout DEFAULT_TIMEOUT{5000};

    // Starts the program (argv[0] is its path) in a new tmux server.
    explicit TmuxSession(std::vector<std::string> argv, TmuxOptions options = {});
    ~TmuxSession();  // kills the server and removes its files
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // tmux key names, each one key: "F3", "S-F3", "Enter", "M-b", "BSpace", "C-c", "0".
    void send_keys(std::initializer_list<std::string_view> keys);
    // Literal text, byte for byte (also raw escape sequences).
    void send_text(std::string_view text);

    // The pane's rows as UTF-8 text, trailing blanks trimmed.
    std::vector<std::string> capture() const;
    std::string capture_text() const;  // the rows joined with '\n'
    // Polls the screen until the text shows; false after the timeout.
    bool wait_for(std::string_view text, Timeout timeout = DEFAULT_TIMEOUT) const;
    // Cursor column and row, 1-based, and whether it is shown.
    struct Cursor {
        int column = 0;
        int row = 0;
        bool visible = false;
    };
    Cursor cursor() const;
    // The pane shows its alternate screen.
    bool alternate_screen() const;

    // The program's pid, once the wrapper has written it.
    std::optional<pid_t> program_pid(Timeout timeout = DEFAULT_TIMEOUT) const;
    void send_signal(int signal_number);
    // The exit status once the program ended (128 + n if a signal n ended it).
    std::optional<int> exit_status() const;
    std::optional<int> wait_for_exit(Timeout timeout = DEFAULT_TIMEOUT) const;
    // `stty -a` in the pane's terminal just before the program started and just after it ended.
    std::string stty_before() const;
    std::string stty_after() const;

    void resize(int columns, int rows);
    // The pane's terminal device, to act on the terminal from outside (stty, writes).
    std::string pane_tty() const;
    // Closes the terminal under the program, as closing its window would.
    void close_terminal();
    // Everything the program wrote to the terminal from now on is counted.
    void start_counting_output();
    std::uintmax_t output_bytes() const;

private:
    std::string tmux_command(std::string_view arguments) const;
    std::string run_tmux(std::string_view arguments) const;
    std::string read_file(const char* name) const;

    std::filesystem::path m_dir;
    std::string m_socket;
    std::string m_socket_path;
    int m_rows = 25;
};

// Single-quotes a word for sh.
std::string shell_quote(std::string_view word);
