// cardcheck as a script or a test rig runs it: its exit statuses, the table
// or only the verdict on stdout, the JSON report's fields, the card left at
// rest in the port log, and the progress line on a terminal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/robustness_support.h"

namespace {

using robustness::binary;

// Runs cardcheck without a terminal and at full speed. The arguments go into one command string,
// so paths in them must hold no blanks.
robustness::Finished cardcheck(const std::string& arguments, const std::filesystem::path& folder) {
    return robustness::run_without_terminal(binary("cardcheck") + " " + arguments + " --speed=max", folder);
}

// Returns the text after the last newline but one, or the whole text if it has a single line. One
// closing newline is set aside first: for "a\nb\n" end is 3, the search back from 2 finds the
// newline at 1, and the result is "b". Empty text gives an empty string.
std::string last_line(const std::string& text) {
    const std::size_t end = text.size() > 0 && text.back() == '\n' ? text.size() - 1 : text.size();
    const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

// Walks a table of command lines through the four exit statuses: 0 for a pass, 1 for failed
// checks, 2 for a refused command line or an output file that cannot be created, 3 for no card.
// The status also decides which stream is examined.
TEST(CardcheckCommand, ExitStatusesAndWhatEachPrints) {
    const std::filesystem::path folder = robustness::scratch_folder("cardcheck_status");
    const struct {
        std::string arguments;
        int status;
        std::string verdict;  // the last line on stdout, or a part of the one line on stderr
    } cases[] = {
        {"", 0, "cardcheck: PASS"},
        {"--wiring open", 1, "cardcheck: FAIL (9 checks failed)"},
        {"--fault=aout:3:dead --fault=irq:none", 1, "cardcheck: FAIL (2 checks failed)"},
        {"--card=absent", 3, "cardcheck: no card answers at 0x300-0x307"},
        {"--fault=aout:9:dead", 2, "--fault: 'aout:9:dead' is not accepted; use aout:N:dead, ain:N:stuck:CODE,"},
        {"--card=ports --fault=irq:none", 2, "--fault describes the simulated card; it cannot be given with --card=ports"},
        {"--card=absent --fault=irq:none", 2, "--fault describes the simulated card; it cannot be given with --card=absent"},
        {"--tolerance=-1", 2, "--tolerance: '-1' is not accepted; use a number of LSB from 0 to 4095"},
        {"--quiet=yes", 2, "--quiet takes no value"},
        {"--vcd=x.vcd", 2, "unknown option '--vcd'"},
        {"--json=" + (folder / "no_such_folder" / "r.json").string(), 2, "--json: cannot create"},
    };
    for (const auto& c : cases) {
        const robustness::Finished finished = cardcheck(c.arguments, folder);
        EXPECT_EQ(finished.status, c.status) << c.arguments << "\n" << finished.out << finished.err;
        // Status 2 means stdout stays empty and the message goes to stderr; with the other
        // statuses the verdict ends stdout and stderr stays empty.
        if (c.status == 2) {
            EXPECT_EQ(finished.out, "") << c.arguments;
            // The first newline must be the last character, which rules out a second line. With
            // empty stderr both sides would be npos, so it is the next check that demands a
            // message.
            EXPECT_EQ(finished.err.find('\n'), finished.err.size() - 1) << c.arguments << ": one line: " << finished.err;
            // Only a part is looked for, because some messages go on after it, for example with a
            // path that differs from run to run.
            EXPECT_NE(finished.err.find(c.verdict), std::string::npos) << c.arguments << ": " << finished.err;
        } else {
            // The verdict must match in full, including the count of failed checks.
            EXPECT_EQ(last_line(finished.out), c.verdict) << c.arguments;
            EXPECT_EQ(finished.err, "") << c.arguments;
        }
    }
    std::filesystem::remove_all(folder);
}

TEST(CardcheckCommand, HelpShowsTheOptionsAndTheFaultGrammar) {
    const std::filesystem::path folder = robustness::scratch_folder("cardcheck_help");
    // Calls the runner directly, so --help is the sole argument and --speed=max is not added.
    const robustness::Finished help = robustness::run_without_terminal(binary("cardcheck") + " --help", folder);
    EXPECT_EQ(help.status, 0);
    for (const char* text : {"Usage: cardcheck [OPTION]...", "--card=sim|absent|ports", "--tolerance=LSB", "--json=FILE", "--quiet", "--seed=N",
                             "--fault=FAULT", "aout:N:dead", "ain:N:stuck:CODE", "ain:N:offset:LSB", "ain:N:gain:FACTOR", "ain:N:noise:LSB",
                             "analog:A,B:crossed", "dio:BIT:stuck0", "dio:BIT:stuck1", "dio:A,B:shorted", "irq:none"}) {
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    }
    // A port log that cannot be made: the JSON file this run would have made is not left behind.
    const robustness::Finished bad_log =
        cardcheck("--json=" + (folder / "r.json").string() + " --port-log=" + (folder / "no" / "p.log").string(), folder);
    // The JSON path is valid here and only the log's folder is absent, so the status comes from
    // the log.
    EXPECT_EQ(bad_log.status, 2);
    EXPECT_FALSE(std::filesystem::exists(folder / "r.json"));
    std::filesystem::remove_all(folder);
}

TEST(CardcheckCommand, TableOrOnlyTheVerdictAndTheCardAtRestInThePortLog) {
    const std::filesystem::path folder = robustness::scratch_folder("cardcheck_table");
    const std::filesystem::path log = folder / "port.log";
    // One fault on one input gives a table with a failed row beside passing ones, and the port log
    // is taken from the same run.
    const robustness::Finished table = cardcheck("--fault=ain:2:stuck:100 --port-log=" + log.string(), folder);
    EXPECT_EQ(table.status, 1);
    // rfind with position 0 can match only at the start, so the table heading must be the first
    // thing printed.
    EXPECT_EQ(table.out.rfind("Check                Result  Value", 0), 0u) << table.out;
    // The leading newline ties the match to the start of a row, and the spacing pins the column
    // widths.
    EXPECT_NE(table.out.find("\nanalog 2             FAIL    input 2 stuck at 100 "), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("\ninterrupt            pass    IRQ 3 "), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find("..."), std::string::npos) << "no progress line into a pipe";
    const std::vector<std::string> events = robustness::program_events(log);
    // The log must end with the card at rest although the check failed.
    EXPECT_TRUE(robustness::ends_with_rest_state(events)) << robustness::tail_of(log, 60);

    // The same fault without the table: the whole of stdout is compared, so one extra line would
    // fail. It also pins the singular "1 check", where larger counts say "checks".
    const robustness::Finished quiet = cardcheck("--quiet --fault=ain:2:stuck:100", folder);
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, "cardcheck: FAIL (1 check failed)\n");
    std::filesystem::remove_all(folder);
}

// The documented fields, each with the value this run must give.
TEST(CardcheckCommand, JsonReportHasItsDocumentedFields) {
    const std::filesystem::path folder = robustness::scratch_folder("cardcheck_json");
    const std::filesystem::path json = folder / "report.json";
    // Three faults are given and three checks fail, but not one for one: the crossed pair fails
    // analog 2 and analog 6, while the short and the stuck bit both fall under the single digital
    // result. The file name follows --json after a blank here, where other runs use an equals
    // sign.
    const robustness::Finished finished =
        cardcheck("--quiet --irq-line=5 --fault=analog:2,6:crossed --fault=dio:1,9:shorted --fault=dio:4:stuck1 --json " + json.string(), folder);
    EXPECT_EQ(finished.status, 1);
    const std::string text = robustness::text_of(json);
    for (const char* field : {
             "\"program\": \"cardcheck\"", "\"version\": \"1.0.0\"", "\"card\": \"sim\"", "\"card_answers\": true", "\"tolerance_lsb\": 2",
             "\"verdict\": \"fail\"", "\"failed_checks\": 3", "\"checks\": [",
             "{\"what\": \"analog 2\", \"result\": \"fail\", \"value\": \"crossed: output 2 moves input 6\", \"limit\": \"+-2 LSB\"}",
             "{\"channel\": 6, \"result\": \"fail\", \"fault\": \"crossed\", \"max_error_lsb\": 0, \"max_error_mv\": 0.0, "
             "\"offset_lsb\": 0.00, \"gain\": 1.00000, \"stuck_code\": null, \"moves_inputs\": [2], \"finding\": \"crossed: output 6 moves input 2\"}",
             "{\"channel\": 1, \"result\": \"pass\", \"fault\": \"none\", \"max_error_lsb\": 0,",
             "\"digital\": {\"result\": \"fail\", \"patterns\": 36, \"stuck0\": [], \"stuck1\": [4], \"shorted\": [[1, 9]], \"miswired\": [], "
             "\"crossed_bytes\": false}",
             "\"interrupt\": {\"result\": \"pass\", \"checked\": true, \"lines\": [5]}",
             "\"conversions\": {\"count\": ", "\"without_result\": 0, \"min_us\": 57.500, \"median_us\": 57.500, \"max_us\": 57.500}"}) {
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
    }
    // The report must be one object from the first character to a closing brace and newline, with
    // nothing printed around it.
    EXPECT_EQ(text.front(), '{');
    EXPECT_EQ(text.substr(text.size() - 2), "}\n");

    // Writes to the same path as the run before, so the fields below also show that the old report
    // was replaced: that one had card_answers true and the verdict fail.
    const robustness::Finished absent = cardcheck("--card=absent --json=" + json.string(), folder);
    EXPECT_EQ(absent.status, 3);
    const std::string no_card = robustness::text_of(json);
    EXPECT_NE(no_card.find("\"card_answers\": false"), std::string::npos) << no_card;
    EXPECT_NE(no_card.find("\"verdict\": \"no_card\""), std::string::npos) << no_card;
    std::filesystem::remove_all(folder);
}

// A passing run in a terminal, started from an argument list and without --speed=max. The output
// handed back must start with the table and hold no "...", so no progress text may remain in front
// of it or within it.
TEST(CardcheckCommand, OnATerminalTheProgressLineGivesWayToTheTable) {
    const std::filesystem::path folder = robustness::scratch_folder("cardcheck_terminal");
    const robustness::Finished finished = robustness::run_in_terminal({binary("cardcheck")}, folder);
    EXPECT_EQ(finished.status, 0);
    EXPECT_EQ(finished.out.rfind("Check ", 0), 0u) << finished.out;
    EXPECT_EQ(last_line(finished.out), "cardcheck: PASS");
    EXPECT_EQ(finished.out.find("..."), std::string::npos) << finished.out;
    std::filesystem::remove_all(folder);
}
}  // namespace

namespace {
// The real card's back end against cardsim's simulated card: the same check, the faults and the jumper cardsim was given.
TEST(CardcheckCommand, UnderCardsimOnThePortsBackEnd) {
    // Options before the "--" belong to cardsim, those after it to cardcheck. The fault has to be
    // given to cardsim, because cardcheck refuses --fault together with --card=ports.
    const std::filesystem::path folder = robustness::scratch_folder("cardcheck_cardsim");
    const std::filesystem::path json = folder / "report.json";
    const robustness::Finished finished = robustness::run_without_terminal(
        binary("cardsim") + " --irq-line=7 --fault=ain:4:stuck:1234 -- " + binary("cardcheck") + " --card=ports --json=" + json.string(), folder);
    // The status is read from cardsim, so cardcheck's own 1 for a failed check has to come through
    // it.
    EXPECT_EQ(finished.status, 1) << finished.out << finished.err;
    EXPECT_NE(finished.out.find("\nanalog 4             FAIL    input 4 stuck at 1234 "), std::string::npos) << finished.out;
    EXPECT_EQ(last_line(finished.out), "cardcheck: FAIL (1 check failed)");
    const std::string text = robustness::text_of(json);
    EXPECT_NE(text.find("\"card\": \"ports\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"interrupt\": {\"result\": \"pass\", \"checked\": true, \"lines\": [7]}"), std::string::npos) << text;
    std::filesystem::remove_all(folder);
}
}  // namespace

namespace {
// cardcheck held mid-check by a port log on a pipe that is not read for a while:
// a termination signal then ends it with 128 + n, the log's last lines the rest writes.
TEST(CardcheckCommand, ASignalMidCheckLeavesTheCardAtRest) {
    // Each signal gets its own folder, pipe and process. A failed ASSERT leaves the whole test, so
    // the signals after it are not tried.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        const std::filesystem::path folder = robustness::scratch_folder("cardcheck_signal");
        const std::filesystem::path fifo = folder / "p.fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Both strings are built before the fork, so the child only has to pass their pointers to
        // execl.
        const std::string program = binary("cardcheck");
        const std::string log_option = "--port-log=" + fifo.string();
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child's table and verdict are discarded; only the port log and the exit status
            // are examined.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::execl(program.c_str(), program.c_str(), "--speed=max", log_option.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Opening a pipe for reading waits until a writer opens it, which lines the test up with
        // cardcheck opening its log.
        const int reader = ::open(fifo.c_str(), O_RDONLY);
        ASSERT_GE(reader, 0);
        std::string log;
        char buffer[4096];
        // This read returns once log data has arrived, so the signal cannot be sent before the
        // check has begun to write. After it the test stops reading on purpose, to let the pipe
        // fill.
        ssize_t got = ::read(reader, buffer, sizeof buffer);
        if (got > 0) log.append(buffer, static_cast<std::size_t>(got));
        ::usleep(200'000);  // the pipe fills and the check waits on it
        ::kill(pid, signal_number);
        while ((got = ::read(reader, buffer, sizeof buffer)) > 0) log.append(buffer, static_cast<std::size_t>(got));
        ::close(reader);
        // Waiting comes after the pipe has been read to its end. The other way round, a child
        // blocked on a full pipe could never write its last lines, and both processes would wait
        // for each other.
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The program must exit by itself; a process killed by the signal's default action would
        // fail here.
        ASSERT_TRUE(WIFEXITED(status));
        // SIGHUP gives 129, SIGINT 130 and SIGTERM 143.
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number);
        // What was read from the pipe is gone from it, so the log is stored in a regular file that
        // the helpers can open by path, more than once.
        const std::filesystem::path copy = folder / "port.log";
        // The unnamed stream is closed at the end of this statement, so the text is in the file
        // before the next line reads it.
        std::ofstream(copy) << log;
        const std::vector<std::string> events = robustness::program_events(copy);
        // The two bounds show that the signal came mid-check: enough events to be well under way,
        // too few for a complete run. Without them, a run that had already finished could pass the
        // rest test below.
        EXPECT_GT(events.size(), 2000u) << "ended before the signal";
        EXPECT_LT(events.size(), 10'000u) << "ran to its end";
        EXPECT_TRUE(robustness::ends_with_rest_state(events)) << robustness::tail_of(copy, 60);
        std::filesystem::remove_all(folder);
    }
}
}  // namespace
