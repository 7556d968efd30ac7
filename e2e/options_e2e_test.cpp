// Bad options and files on the built programs, run in a terminal: status 2,
// exactly one line on stderr naming the option, nothing on the terminal, no
// port access made and the terminal unchanged; no terminal at all: status 1
// with a message, before any file is looked at.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/robustness_support.h"
#include "e2e/tmux_session.h"

namespace {

using robustness::binary;

struct BadOption {
    const char* program;
    std::string argument;  // %d stands for the test's scratch folder
    std::string named;     // what the one line on stderr must name
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadOption. Failure messages then show the command instead of the raw bytes of the struct.
void PrintTo(const BadOption& c, std::ostream* out) { *out << c.program << " " << c.argument; }

// Replaces each "%d" and leaves a text without one unchanged. Every search starts again at the
// front, so the folder's own path must not contain "%d" or the loop would never end.
std::string in_folder(std::string text, const std::filesystem::path& folder) {
    for (std::size_t at; (at = text.find("%d")) != std::string::npos;) text.replace(at, 2, folder.string());
    return text;
}

// Has no state of its own. The parameters come from two lists below, Values and Files, and both
// run through the same test body.
class BadOptions : public testing::TestWithParam<BadOption> {};

// With a good port log in front of it, a bad option must leave the log without a single port access.
TEST_P(BadOptions, StatusTwoOneLineAndTheCardAndTerminalUntouched) {
    const BadOption& c = GetParam();
    const std::filesystem::path folder = robustness::scratch_folder("options");
    // A plain file, so that "%d/a_file/p.log" has a parent that exists but is no folder.
    std::ofstream(folder / "a_file") << "not a folder\n";
    const std::filesystem::path good_log = folder / "good.log";
    // The "=" belongs to the prefix: "--port-log-limit=0" does not match it and still gets the
    // good log in front. Only a case that tests --port-log itself goes without, so that the option
    // is not given twice.
    const bool argument_is_port_log = c.argument.rfind("--port-log=", 0) == 0;
    std::vector<std::string> argv = {binary(c.program)};
    if (!argument_is_port_log) argv.push_back("--port-log=" + good_log.string());
    argv.push_back(in_folder(c.argument, folder));

    const robustness::Finished finished = robustness::run_in_terminal(argv, folder);
    EXPECT_EQ(finished.status, 2);
    EXPECT_EQ(finished.out, "");
    EXPECT_TRUE(finished.terminal_kept);
    // Must be fatal and come before the next check. With an empty text, size() - 1 wraps to npos,
    // which is also what find returns, and the one-line check would pass with no line at all.
    ASSERT_FALSE(finished.err.empty());
    // The first newline has to be the last character, which rules out both a second line and an
    // unfinished one.
    EXPECT_EQ(finished.err.find('\n'), finished.err.size() - 1) << "one line: " << finished.err;
    EXPECT_NE(finished.err.find(in_folder(c.named, folder)), std::string::npos) << finished.err;
    // The good log may or may not have been created by the time the bad option is refused. Both
    // are accepted, as long as an existing log holds no events.
    if (!argument_is_port_log && std::filesystem::exists(good_log)) {
        EXPECT_TRUE(robustness::program_events(good_log).empty()) << "port accesses were made";
    }
    std::filesystem::remove_all(folder);
}

// The values include both neighbours of a range (1 and 8 for --irq-line), a number with trailing
// text (3x), and 9223372036854775808, which is one more than a signed 64-bit integer holds.
// GoogleTest wants unique names of letters, digits and underscores, hence program and index, as in
// iotest1_0.
INSTANTIATE_TEST_SUITE_P(
    Values, BadOptions,
    testing::Values(BadOption{"iotest1", "--card=pci", "--card"}, BadOption{"iotest2", "--card", "--card"},
                    BadOption{"iotest3", "--wiring=cross", "--wiring"}, BadOption{"iotest4", "--speed=slow", "--speed"},
                    BadOption{"iotest1", "--irq-line=1", "--irq-line"}, BadOption{"iotest2", "--irq-line=8", "--irq-line"},
                    BadOption{"iotest3", "--irq-line=3x", "--irq-line"}, BadOption{"iotest4", "--port-log=", "--port-log"},
                    BadOption{"iotest1", "--port-log-limit=0", "--port-log-limit"},
                    BadOption{"iotest2", "--port-log-limit=9223372036854775808", "--port-log-limit"},
                    BadOption{"iotest3", "--vcd=", "--vcd"}, BadOption{"iotest4", "--vcd-seconds=0", "--vcd-seconds"},
                    BadOption{"iotest1", "--vcd-seconds=nan", "--vcd-seconds"}, BadOption{"iotest2", "--help=1", "--help"},
                    BadOption{"iotest3", "--bogus", "--bogus"}, BadOption{"iotest4", "stray", "stray"}),
    [](const auto& case_info) { return std::string(case_info.param.program) + "_" + std::to_string(case_info.index); });

// Each of the two file options meets the same three obstacles: a missing parent folder, a folder
// in place of the file, and a plain file in place of the parent.
INSTANTIATE_TEST_SUITE_P(
    Files, BadOptions,
    testing::Values(BadOption{"iotest1", "--port-log=%d/missing/p.log", "--port-log: cannot create '%d/missing/p.log'"},
                    BadOption{"iotest2", "--port-log=%d", "--port-log: cannot create '%d'"},
                    BadOption{"iotest3", "--port-log=%d/a_file/p.log", "--port-log: cannot create '%d/a_file/p.log'"},
                    BadOption{"iotest4", "--vcd=%d/missing/t.vcd", "--vcd: cannot create '%d/missing/t.vcd'"},
                    BadOption{"iotest1", "--vcd=%d", "--vcd: cannot create '%d'"},
                    BadOption{"iotest2", "--vcd=%d/a_file/t.vcd", "--vcd: cannot create '%d/a_file/t.vcd'"}),
    [](const auto& case_info) { return std::string(case_info.param.program) + "_" + std::to_string(case_info.index); });

// One file for both outputs would be torn: refused before anything is created or truncated.
TEST(BadFiles, TheSameFileForBothOutputsIsRefused) {
    const std::filesystem::path folder = robustness::scratch_folder("same-file");
    std::ofstream(folder / "old.log") << "kept\n";
    // The two names have nothing in common as text but lead to one file, so comparing paths alone
    // would not find this clash.
    std::filesystem::create_hard_link(folder / "old.log", folder / "link.vcd");
    const struct {
        std::string port_log;
        std::string vcd;
    } cases[] = {{"%d/new", "%d/new"}, {"%d/new", "%d/./new"}, {"%d/old.log", "%d/link.vcd"}};
    for (const auto& c : cases) {
        const std::string vcd = in_folder(c.vcd, folder);
        // InputFromAFileIsRefusedWithTheCardUntouched uses the same helper and expects status 1.
        // Status 2 here means that the clash must be reported ahead of the missing terminal.
        const robustness::Finished finished = robustness::run_without_terminal(
            shell_quote(binary("iotest2")) + " " + shell_quote("--port-log=" + in_folder(c.port_log, folder)) + " " +
                shell_quote("--vcd=" + vcd),
            folder);
        EXPECT_EQ(finished.status, 2) << vcd;
        // A result of 0 means that the message begins with this text; the path of the port log
        // behind it is left open.
        EXPECT_EQ(finished.err.rfind("--vcd: '" + vcd + "' names the same file as --port-log='", 0), 0u) << finished.err;
        EXPECT_EQ(finished.err.find('\n'), finished.err.size() - 1) << "one line: " << finished.err;
    }
    // The first two cases must not have created "new", and the third must not have emptied the
    // file behind both links.
    EXPECT_FALSE(std::filesystem::exists(folder / "new"));
    EXPECT_EQ(robustness::text_of(folder / "old.log"), "kept\n");
    std::filesystem::remove_all(folder);
}

// A folder the program may not write to; root may write anywhere, so this needs another user.
TEST(BadFiles, AFolderThatCannotBeWrittenIsRefused) {
    // Skipping returns at once, so it has to come before the scratch folder is made.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
    const std::filesystem::path folder = robustness::scratch_folder("readonly");
    std::filesystem::create_directory(folder / "locked");
    // Without the write bit no entry can be created in the folder, while the execute bit still
    // lets a path lead through it.
    std::filesystem::permissions(folder / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    for (const char* option : {"--port-log=", "--vcd="}) {
        const std::string argument = option + (folder / "locked" / "x").string();
        const robustness::Finished finished = robustness::run_in_terminal({binary("iotest3"), argument}, folder);
        EXPECT_EQ(finished.status, 2) << argument;
        EXPECT_NE(finished.err.find("Permission denied"), std::string::npos) << finished.err;
    }
    // Deleting an entry needs write access to the folder around it. With the bit back, remove_all
    // can also clear a file that a failing run left in there.
    std::filesystem::permissions(folder / "locked", std::filesystem::perms::owner_all);
    std::filesystem::remove_all(folder);
}

// In a real terminal: the line is all that shows, and the terminal's settings stay as they were.
TEST(BadOptionsInTerminal, LeaveTheTerminalAsItWas) {
    // One argument fails by its value, the other by a file that cannot be created.
    for (const std::string& argument : {std::string("--irq-line=9"), std::string("--vcd=/nonexistent-folder/t.vcd")}) {
        TmuxSession session({binary("iotest3"), argument});
        EXPECT_EQ(session.wait_for_exit(), 2) << argument;
        const std::vector<std::string> rows = session.capture();
        // The part before "=" is the option's name, such as "--irq-line". It must be in the top
        // row, and as all other rows must be empty, a message that wraps would fail too.
        EXPECT_NE(rows[0].find(argument.substr(0, argument.find('='))), std::string::npos) << rows[0];
        for (std::size_t row = 1; row < rows.size(); ++row) EXPECT_EQ(rows[row], "") << "row " << row + 1;
        EXPECT_EQ(session.stty_after(), session.stty_before());
    }
}

// Output that is no terminal: refused with status 1 and a message on stderr, no file made.
TEST(NoTerminal, OutputRedirectedIsRefusedWithTheCardUntouched) {
    const std::filesystem::path folder = robustness::scratch_folder("no-terminal");
    const std::filesystem::path log = folder / "p.log";
    // The shell gets the program as $0 and the log path as $1, so neither needs quoting inside the
    // script. Only standard output is redirected; the message on stderr still reaches the pane,
    // where wait_for can see it. With exec the program replaces the shell, and its exit status is
    // the session's.
    TmuxSession session({"sh", "-c", "exec \"$0\" --port-log=\"$1\" >/dev/null", binary("iotest2"), log.string()});
    EXPECT_EQ(session.wait_for_exit(), 1);
    EXPECT_TRUE(session.wait_for("must be a terminal")) << session.capture_text();
    EXPECT_EQ(session.stty_after(), session.stty_before());
    EXPECT_FALSE(std::filesystem::exists(log));
    std::filesystem::remove_all(folder);
}

TEST(NoTerminal, InputFromAFileIsRefusedWithTheCardUntouched) {
    const std::filesystem::path folder = robustness::scratch_folder("no-input-terminal");
    const std::filesystem::path log = folder / "p.log";
    // Both programs can share one log path because neither may create it; the check inside the
    // loop shows which one did.
    for (const char* program : {"iotest1", "iotest4"}) {
        const robustness::Finished finished = robustness::run_without_terminal(
            shell_quote(binary(program)) + " " + shell_quote("--port-log=" + log.string()), folder);
        EXPECT_EQ(finished.status, 1) << program;
        EXPECT_NE(finished.err.find("must be a terminal"), std::string::npos) << finished.err;
        EXPECT_FALSE(std::filesystem::exists(log));
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
