#pragma once
// The PC's screen and keyboard on a real terminal, through ncursesw: the 80 x 25
// cells at the terminal's top left in Unicode, only changed cells sent, the
// cursor shown as the BIOS cursor type says, keys decoded through terminfo.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <variant>

#include "platform/frontend.h"
#include "platform/terminal/terminal_check.h"
#include "platform/terminal/terminal_keys.h"

struct screen;  // curses' SCREEN

class TerminalFrontend final : public Frontend {
public:
    // Starts curses on a terminal that passed check_terminal(); on failure a one-line message.
    static std::variant<std::unique_ptr<TerminalFrontend>, std::string> open(const CheckedTerminal& checked);
    // Ends curses and leaves the final screen visible on the normal screen (no alternate screen
    // left behind), cursor visible at the screen's cursor position, terminal in normal mode.
    // In a terminal smaller than 80 x 25 only what fits is shown (see final_screen_text).
    void close(const TextScreen& final_screen);
    ~TerminalFrontend() override;  // close()s with the last presented screen if not done

    TerminalFrontend(const TerminalFrontend&) = delete;
    TerminalFrontend& operator=(const TerminalFrontend&) = delete;

    // Asks the terminal at most about once a millisecond of real time.
    std::optional<PcKey> poll_key(std::uint64_t now_ns) override;
    // Blocks up to about 5 ms for input; returns the real time waited, in ns.
    std::uint64_t wait_for_key(std::uint64_t now_ns) override;
    void present(const TextScreen& screen) override;

private:
    using RealClock = std::chrono::steady_clock;

    TerminalFrontend(struct screen* curses_screen, bool unicode);
    void define_usual_keys();
    // Reads everything the terminal has sent so far (after blocking up to timeout_ms when no key waits).
    void read_input(int timeout_ms);
    // Curses takes the size the terminal reports; returns whether the screen fits in it.
    bool adopt_terminal_size();
    void on_resize();
    // After a stop (SIGSTOP, or the shell's job control) and SIGCONT: the program's terminal
    // mode and the whole screen again, since whoever had the terminal meanwhile may have changed both.
    void resume_if_continued();
    static bool terminal_hung_up();
    void show_size_notice();
    // The final screen as it is printed on the normal screen of a terminal of this size.
    std::string final_screen_text(const TextScreen& final_screen, TerminalSize size) const;
    void draw_cell(int column, int row, std::uint8_t cp437);

    struct screen* m_curses_screen = nullptr;
    bool m_unicode = true;  // the locale speaks UTF-8; otherwise plain ASCII stand-ins are drawn
    bool m_closed = false;
    TerminalKeyMap m_key_map;
    TerminalKeyDecoder m_decoder{m_key_map};
    std::deque<PcKey> m_keys;
    RealClock::time_point m_last_read = RealClock::time_point{};

    // What the terminal shows now, to send only what changed.
    bool m_too_small = false;
    bool m_shown_valid = false;
    std::array<std::uint8_t, SCREEN_COLUMNS * SCREEN_ROWS> m_shown{};
    int m_shown_cursor_column = 0;
    int m_shown_cursor_row = 0;
    int m_shown_cursor_visible = -1;
    const TextScreen* m_last_screen_seen = nullptr;
    std::uint64_t m_last_generation = 0;
    TextScreen m_last_screen;  // a copy for the destructor's close
};
