/*
 * Checks which TERM values check_terminal_type() accepts and how its refusals are worded. The
 * suite's set-up compiles three cut-down terminfo entries with tic and points TERMINFO at them;
 * the test walks a table of terminal names, and the tear-down removes the variable and the folder.
 * The vt100 and linux entries they build on must already be installed.
 */
#include "platform/terminal/terminal_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

// Entries of their own, compiled into a terminfo folder of the test's: each lacks one
// capability the installed entries all have. TERMINFO is searched before the system's entries.
class TerminalTypes : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder() = std::filesystem::temp_directory_path() / ("iotest-terminfo-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder());
        const std::filesystem::path source = folder() / "entries.src";
        // In terminfo source a trailing @ cancels a capability; it has to stand before use=, or
        // the inherited value wins.
        std::ofstream(source) << "iotest-nocup|vt100 without cursor addressing,\n\tcup@, use=vt100,\n"
                              << "iotest-noclear|vt100 without clearing,\n\tclear@, use=vt100,\n"
                              << "iotest-nocursorhiding|linux without civis and cnorm,\n\tcivis@, cnorm@, use=linux,\n";
        const std::string command = "tic -o '" + folder().string() + "' '" + source.string() + "' 2>/dev/null";
        // On failure this returns at once, so TERMINFO is not set.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        ::setenv("TERMINFO", folder().c_str(), 1);
    }
    static void TearDownTestSuite() {
        ::unsetenv("TERMINFO");
        std::filesystem::remove_all(folder());
    }
    static std::filesystem::path& folder() {
        static std::filesystem::path path;
        return path;
    }
};

TEST_F(TerminalTypes, CursorAddressingAndClearingAreRequiredCursorHidingIsNot) {
    struct Case {
        const char* term;
        const char* refusal;  // nullptr: accepted; else what the one line says
    };
    const Case cases[] = {
        {nullptr, "TERM is not set"},
        {"", "TERM is not set"},
        {"iotest-made-up", "no terminfo entry for TERM=iotest-made-up"},
        {"dumb", "TERM=dumb cannot place the cursor or clear the screen: use a terminal that can"},
        {"iotest-nocup", "TERM=iotest-nocup cannot place the cursor: "},
        {"iotest-noclear", "TERM=iotest-noclear cannot clear the screen: "},
        {"iotest-nocursorhiding", nullptr},
        {"vt100", nullptr},  // no civis either
        {"linux", nullptr},
        {"screen", nullptr},
        {"tmux-256color", nullptr},
        {"xterm-256color", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term == nullptr ? "(unset)" : c.term);
        const std::optional<std::string> refusal = check_terminal_type(c.term);
        if (c.refusal == nullptr) {
            EXPECT_EQ(refusal, std::nullopt);
        } else {
            // An unexpected acceptance ends the whole test here, since the lines below dereference
            // the refusal.
            ASSERT_TRUE(refusal.has_value());
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The colon in the iotest-nocup case matters: "cannot place the cursor or clear
            // the screen" would not match it.
            EXPECT_EQ(refusal->rfind(c.refusal, 0), 0u) << *refusal;
            EXPECT_EQ(refusal->find('\n'), std::string::npos);
        }
    }
}

}  // namespace
