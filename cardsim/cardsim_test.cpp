// cardsim run as a user runs it, on the fixture programs (cardsim/fixtures).
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/port_log_events.h"
#include "testing/vcd_reader.h"

namespace {

using testing::HasSubstr;
using testing::StartsWith;

// CARDSIM_BIN_DIR is a string macro that has to come from the build; cardsim and the fixtures are
// run from under it.
const std::string BIN = CARDSIM_BIN_DIR;
const std::string FIXTURES = BIN + "/cardsim_fixtures/";

struct Outcome {
    // Stays -1 unless a run sets it; wait_status also gives -1 for a run that had to be killed.
    int status = -1;  // exit status as a shell shows it
    std::string out;
    std::string err;
};

// The process id keeps test processes that run at the same time from sharing files. Within one
// process the same name gives the same path again.
std::string temp_path(const std::string& name) {
    return testing::TempDir() + "cardsim_" + std::to_string(::getpid()) + "_" + name;
}

// A file that cannot be opened reads as empty text, which lets the polling loops below start
// before the child has created its output.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts args[0] by path, without a PATH search, and returns at once with the child's pid for the
// caller to wait on. The output files are opened in the child before execv, so they are created
// with the test's own rights even if the command then changes user. Status 125 means that execv
// itself failed.
pid_t spawn(const std::vector<std::string>& args, const std::string& out_path, const std::string& err_path) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
        ::dup2(::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        // execv finds the end of the argument list by this null pointer.
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(125);
    }
    return pid;
}

// Polls rather than blocks so that a hung run cannot hang the tests. After 30 seconds the child is
// killed and reaped, and -1 matches no status the tests expect.
int wait_status(pid_t pid) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // With WNOHANG, waitpid returns 0 while the child is still running.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Uses the shell's convention: exit 7 gives 7, and death by SIGSEGV, signal 11, gives 128 + 11
    // = 139.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// cardsim with these arguments, where ptrace works or where it is refused.
Outcome cardsim(std::vector<std::string> args, bool without_ptrace = false) {
    args.insert(args.begin(), BIN + "/cardsim");
    // Inserted in front of cardsim's path, so the fixture becomes the command that runs and
    // cardsim its first argument.
    if (without_ptrace) args.insert(args.begin(), FIXTURES + "without_ptrace");
    const std::string out = temp_path("out"), err = temp_path("err");
    Outcome run;
    // Every call uses the same two files. They are truncated when the child opens them and read
    // only after it has ended, so calls must follow one another.
    run.status = wait_status(spawn(args, out, err));
    run.out = read_file(out);
    run.err = read_file(err);
    return run;
}

// A final newline adds no empty line: "a\n" gives one line and empty text gives none. The tests
// rely on this to count messages.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// Every form once, as port_forms.c does them: each byte of a wide access at its own port, low byte first.
const std::vector<std::string> PORT_FORMS_EVENTS = {
    "out 0x306 0x5a", "in 0x306 0x5a",                                                      // ee, ec
    "out 0x306 0x5a", "out 0x307 0xa5", "in 0x306 0x5a", "in 0x307 0xa5",                   // 66 ef, 66 ed
    "out 0x304 0x00", "out 0x305 0x00", "out 0x306 0xc3", "out 0x307 0x3c",                 // ef
    "in 0x304 0x00",  "in 0x305 0xff",  "in 0x306 0xc3",  "in 0x307 0x3c",                  // ed
    "out 0x080 0x12", "in 0x080 0xff",                                                      // e6, e4
    "in 0x021 0xff",  "in 0x022 0xff",  "in 0x023 0xff",  "in 0x024 0xff",                  // e5
    "in 0x021 0xff",  "in 0x022 0xff",                                                      // 66 e5
    "out 0x020 0x34", "out 0x021 0x12",                                                     // 66 e7
    "out 0x040 0xef", "out 0x041 0xcd", "out 0x042 0xab", "out 0x043 0x89",                 // e7
    "out 0x2ff 0x77", "in 0x2ff 0xff",  "in 0x308 0xff",                                    // next to the card
    "out 0x307 0x55", "out 0x308 0x66", "in 0x307 0x55", "in 0x308 0xff",                   // a word over its end
    "out 0x307 0x11", "in 0x307 0x11",                                                      // outsb, insb
    "out 0x306 0x01", "out 0x306 0x02", "out 0x306 0x03", "out 0x306 0x04",                 // rep outsb
    "in 0x306 0x04",  "in 0x306 0x04",  "in 0x306 0x04",                                    // rep insb
    "out 0x306 0x02", "out 0x307 0x01", "out 0x306 0x04", "out 0x307 0x03",                 // rep outsw
    "in 0x304 0x00",  "in 0x305 0xff",  "in 0x306 0x04",  "in 0x307 0x03",                  // rep insd
    "in 0x304 0x00",  "in 0x305 0xff",  "in 0x306 0x04",  "in 0x307 0x03",
    "out 0x307 0x03", "out 0x307 0x02", "out 0x307 0x01", "in 0x307 0x01",                  // std; rep outsb
    "in 0x307 0x01",  "in 0x307 0x01",  "in 0x307 0x01",                                    // std; rep insb
};

// The same list of events must come from the dynamically and the statically linked fixture, so
// reaching the card may not depend on the dynamic loader.
TEST(CardsimTest, EveryInstructionFormReachesTheCardOrTheEmptyBusInDynamicAndStaticPrograms) {
    for (const char* fixture : {"port_forms", "port_forms_static"}) {
        SCOPED_TRACE(fixture);
        const std::string log_path = temp_path("forms.log");
        const Outcome run = cardsim({"--port-log=" + log_path, "--", FIXTURES + fixture});
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out, "0 failures\n");
        const PortLogEvents log = read_port_log_events(log_path);
        // The header names the program by the path given on the command line, which main passes to
        // the bus as program[0].
        EXPECT_THAT(log.header, StartsWith("# " + FIXTURES + fixture + " port log; t in ns of host time"));
        EXPECT_TRUE(log.well_formed);
        EXPECT_TRUE(log.times_in_order);
        EXPECT_EQ(event_sequence_difference(PORT_FORMS_EVENTS, log.events), "");
    }
}

// The example program of the user's kind: a DAC code written and read back through the loopback.
TEST(CardsimTest, TheExampleReadsItsDacCodeBackThroughTheLoopback) {
    const std::string log_path = temp_path("example.log");
    const Outcome run = cardsim({"--port-log", log_path, "--", FIXTURES + "dac_loopback"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "wrote 2500, read back 2500\n");
    EXPECT_EQ(run.err, "");
    const PortLogEvents log = read_port_log_events(log_path);
    EXPECT_TRUE(log.times_in_order);
    // The 9 events checked at the start and the 7 at the end add up to 16, so the two slices
    // cannot overlap or run outside the list. The number of polls between them depends on timing
    // and is left open.
    ASSERT_GE(log.events.size(), 16u);
    // The code 2500 is 0x9c4, written as low byte 0xc4 to 0x300 and high byte 0x09 to 0x301.
    const std::vector<std::string> start = {"out 0x302 0x00", "out 0x300 0xc4", "out 0x301 0x09", "out 0x302 0x30",
                                            "out 0x302 0x20", "out 0x302 0x00", "out 0x303 0xf1", "out 0x303 0x11",
                                            "out 0x303 0x71"};
    EXPECT_EQ(event_sequence_difference(start, {log.events.begin(), log.events.begin() + 9}), "");
    // Polled until not busy; the last pass and the low byte then.
    const std::vector<std::string> end = {"out 0x303 0x41", "in 0x304 0x09", "out 0x303 0x71", "out 0x303 0x70",
                                          "out 0x303 0x40", "in 0x304 0xc4", "out 0x303 0xf0"};
    // The bytes come back high first, 0x09 and then 0xc4, and 0x09 * 256 + 0xc4 is 2500 again.
    EXPECT_EQ(event_sequence_difference(end, {log.events.end() - 7, log.events.end()}), "");
}

TEST(CardsimTest, WithNoCardTheCardsPortsAreAnEmptyBus) {
    const std::string log_path = temp_path("absent.log");
    const Outcome run = cardsim({"--card=absent", "--port-log=" + log_path, "--", FIXTURES + "port_forms"});
    // The fixture expects a card, so it has to fail here. Its first complaint shows 0xff in the
    // low byte of rax, which is the empty bus's answer.
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.out, StartsWith("in al,dx keeps the rest of rax: got 0x11223344556677ff, expected"));
    EXPECT_EQ(run.err, "") << "no interrupt device is promised without a card";
    const PortLogEvents log = read_port_log_events(log_path);
    ASSERT_GE(log.events.size(), 2u);
    // The event after the first write is its read-back: accesses are logged even when no card
    // answers them.
    EXPECT_EQ(log.events[1], "in 0x306 0xff");
}

TEST(CardsimTest, ForksAndThreadsShareTheOneCard) {
    const Outcome forked = cardsim({"--", FIXTURES + "forking"});
    EXPECT_EQ(forked.status, 0);
    EXPECT_EQ(forked.out, "parent reads 0x42 0x24\n");

    const std::string log_path = temp_path("threads.log");
    const Outcome threaded = cardsim({"--port-log=" + log_path, "--", FIXTURES + "threads"});
    EXPECT_EQ(threaded.status, 0) << threaded.out;
    cpu_set_t cpus;
    // A child inherits the test's CPU affinity, so the fixture's threads should report this same
    // number of CPUs unless cardsim has narrowed it.
    ASSERT_EQ(::sched_getaffinity(0, sizeof cpus, &cpus), 0);
    EXPECT_THAT(threaded.out, HasSubstr("threads may run on " + std::to_string(CPU_COUNT(&cpus)) + " CPUs"))
        << "only the first thread shares the tracer's CPU";
    const PortLogEvents log = read_port_log_events(log_path);
    EXPECT_TRUE(log.times_in_order);
    // Exactly 2001 events: an access lost or logged twice while the threads compete would change
    // the count.
    ASSERT_EQ(log.events.size(), 4u * 500u + 1u);
    // Only the high digit of the last value is fixed, so 0x10 to 0x1f all match.
    EXPECT_THAT(log.events.back(), StartsWith("in 0x306 0x1"));
}

// On x86 Linux an in or out without I/O permission raises SIGSEGV, the same signal as a bad memory
// access. The output must show the port value read back first, and the handler's line once, for
// the program's own fault.
TEST(CardsimTest, AProgramsOwnSigsegvHandlerSeesItsRealFaultsOnly) {
    const Outcome run = cardsim({"--", FIXTURES + "own_handler"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "read back 0x24\nhandler caught the fault\n");
}

TEST(CardsimTest, ExitStatusIsTheProgramsOr128PlusItsSignal) {
    struct Case {
        std::vector<std::string> program;
        int status;
    };
    // Covers a plain exit, two deaths by signal in a fixture, and a shell that signals itself
    // through $$. The last must give 128 + 1 = 129.
    const std::vector<Case> cases = {
        {{"/bin/sh", "-c", "exit 7"}, 7},
        {{FIXTURES + "dies_by_signal", "segv"}, 128 + SIGSEGV},
        {{FIXTURES + "dies_by_signal", "abort"}, 128 + SIGABRT},
        {{"/bin/sh", "-c", "kill -HUP $$"}, 128 + SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.back());
        std::vector<std::string> args = {"--"};
        args.insert(args.end(), c.program.begin(), c.program.end());
        EXPECT_EQ(cardsim(args).status, c.status);
    }
}

TEST(CardsimTest, UsageErrorsAndProgramsThatCannotStartGiveOneLine) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
        bool without_ptrace = false;
    };
    // A program that is not found gives 127, while one that is found but cannot be executed, such
    // as the folder "/", gives 2 like a usage error. The case with empty args runs cardsim with no
    // arguments at all.
    const std::vector<Case> cases = {
        {{"--", "/bin/true"}, 2, "cannot trace '/bin/true': Operation not permitted", true},
        {{"--", "no-such-program-here"}, 127, "no-such-program-here"},
        {{"--", "/"}, 2, "Permission denied"},
        {{}, 2, "no program given"},
        {{"--speed=max", "--", "/bin/true"}, 2, "unknown option '--speed'"},
        {{"--card=ports", "--", "/bin/true"}, 2, "--card: 'ports' is not accepted"},  // cardsim is the card
        {{"--irq-line=9", "--", "/bin/true"}, 2, "--irq-line"},
        {{"--port-log=/no/such/folder/x.log", "--", "/bin/true"}, 2, "--port-log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const Outcome run = cardsim(c.args, c.without_ptrace);
        EXPECT_EQ(run.status, c.status);
        // Asserted before the text is compared, so a second message or a missing one fails here
        // with the whole of stderr shown.
        ASSERT_EQ(lines(run.err).size(), 1u) << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.says));
        EXPECT_EQ(run.out, "");
    }
}

TEST(CardsimTest, EverythingAfterTheSeparatorIsTheProgramsOwn) {
    ::setenv("CARDSIM_TEST_VARIABLE", "kept", 1);
    // The argument "sh" after the script fills $0, which $* leaves out. The echo therefore shows
    // --help, a second "--" and --card=absent arriving as plain arguments, and the variable shows
    // that the environment is passed on. The option before the separator uses the form with a
    // separate value.
    const Outcome run = cardsim({"--wiring", "open", "--", "/bin/sh", "-c", "echo \"$CARDSIM_TEST_VARIABLE $*\"", "sh",
                                 "--help", "--", "--card=absent"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "kept --help -- --card=absent\n");
}

TEST(CardsimTest, AnOutputFileThatCannotBeMadeLeavesTheOthersAsTheyWere) {
    const std::string log_path = temp_path("kept.log");
    std::ofstream(log_path) << "what the log held\n";
    // The log is named first and could be opened, but the trace cannot. The old text survives only
    // if no output is truncated before all of them are known to work.
    const Outcome run = cardsim({"--port-log=" + log_path, "--vcd=/no/such/folder/x.vcd", "--", "/bin/true"});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, StartsWith("cardsim: --vcd: cannot create '/no/such/folder/x.vcd'"));
    EXPECT_EQ(read_file(log_path), "what the log held\n");
}

TEST(CardsimTest, HelpAndVersionGoToStdout) {
    const Outcome help = cardsim({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, StartsWith("Usage: cardsim [OPTION]... -- PROGRAM [ARG]..."));
    const Outcome version = cardsim({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_THAT(version.out, StartsWith("cardsim "));
}

// Uses spawn directly because the pid is needed while cardsim is still running. The signal goes to
// that one pid and not to a process group, so the program can get it only by forwarding.
TEST(CardsimTest, TerminationSignalsSentToCardsimReachTheProgram) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // A separate output file per signal keeps one round from reading the text of the round
        // before. The script sets its trap before it prints "ready", so waiting for that word
        // ensures the signal cannot come too early.
        const std::string out = temp_path("sig" + std::to_string(signal) + ".out"), err = temp_path("sig.err");
        // The shell's trap shows the program itself was signalled.
        const pid_t pid = spawn({BIN + "/cardsim", "--", "/bin/sh", "-c", "trap 'echo got it; exit 5' INT TERM HUP; "
                                 "echo ready; while :; do sleep 0.01; done"},
                                out, err);
        while (read_file(out) != "ready\n") std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::kill(pid, signal);
        // The 5 is the trap's own exit status handed on by cardsim; a shell killed by the signal
        // would give 128 plus its number.
        EXPECT_EQ(wait_status(pid), 5);
        EXPECT_EQ(read_file(out), "ready\ngot it\n");
    }
}

// SIGKILL cannot be caught, so forward_signal plays no part here and the program has to end
// without cardsim's help.
TEST(CardsimTest, KillingCardsimLeavesNoProgramBehind) {
    const std::string out = temp_path("kill.out"), err = temp_path("kill.err");
    // exec keeps the process id, so the number printed by the shell also names the sleep that
    // replaces it.
    const pid_t pid = spawn({BIN + "/cardsim", "--", "/bin/sh", "-c", "echo $$; exec sleep 30"}, out, err);
    while (read_file(out).find('\n') == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const pid_t program = std::stoi(read_file(out));
    ::kill(pid, SIGKILL);
    wait_status(pid);
    bool gone = false;
    // Waits about 2 seconds at most, far less than the program's 30-second sleep, so the sleep
    // running out by itself cannot pass for success.
    for (int i = 0; i < 200 && !gone; ++i) {
        // Signal 0 only tests whether the process exists. A dead process that its new parent has
        // not yet reaped still answers, so state Z in its stat file counts as gone too.
        gone = ::kill(program, 0) != 0 || read_file("/proc/" + std::to_string(program) + "/stat").find(" Z ") != std::string::npos;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}

// The program finds the interrupt device where it finds the real one, and it behaves as UIO does.
TEST(CardsimTest, TheInterruptDeviceIsFoundAndCountsTheCardsInterrupts) {
    struct Case {
        std::string irq_line;
        std::string name;
    };
    // Jumper 2 is expected to appear as interrupt 9, because on AT-compatible machines the bus's
    // IRQ 2 line is wired to IRQ 9.
    for (const Case& c : std::vector<Case>{{"3", "iotest_card_0x300_irq3"}, {"2", "iotest_card_0x300_irq9"}}) {
        SCOPED_TRACE(c.name);
        const Outcome run = cardsim({"--irq-line=" + c.irq_line, "--", FIXTURES + "uio_client"});
        // The right to a mount namespace depends on the machine, so a run that was offered no
        // device is skipped instead of failed.
        if (run.err.find("no interrupt device offered") != std::string::npos) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.status, 0) << run.out;
        // The count runs on from 1 to 3 over the whole run and is not reset by a read. Poll
        // reports nothing while the interrupt is disabled and becomes ready after enabling. The
        // last two lines check that other devices and new pseudo-terminals still open beside the
        // added device.
        EXPECT_EQ(run.out, "name: " + c.name + "\n"
                           "read with nothing pending: -11\n"
                           "poll after a conversion: 1\n"
                           "count: 1\n"
                           "blocking read: 2\n"
                           "poll while disabled: 0\n"
                           "poll after enabling: 1\n"
                           "count: 3\n"
                           "open /dev/null: 1\n"
                           "a new pseudo-terminal: 1\n");
    }
}

}  // namespace

namespace {

// Whether a user with no rights of its own may reach path: every folder above it searchable by others.
bool reachable_by_others(const std::filesystem::path& path) {
    // For /a/b/cardsim this checks /a/b, /a and then /. The file's own permissions are not looked
    // at.
    for (std::filesystem::path folder = std::filesystem::absolute(path).parent_path();; folder = folder.parent_path()) {
        struct stat status {};
        if (::stat(folder.c_str(), &status) != 0 || !(status.st_mode & S_IXOTH)) return false;
        // The root's parent is the root itself, so without this return the loop would never end.
        if (folder == folder.root_path()) return true;
    }
}

// Without the right to a mount namespace the program runs all the same, told once that it has no interrupt device.
TEST(CardsimTest, WithoutMountNamespacesTheProgramRunsWithoutTheInterruptDevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run cardsim as another user";
    // A build under a private folder (mktemp -d makes it 0700) is out of the other user's reach.
    if (!reachable_by_others(BIN + "/cardsim")) GTEST_SKIP() << "the build folder is not reachable by other users";
    struct Case {
        std::string fixture;
        int status;
    };
    // port_forms needs only the ports and must still succeed; uio_client needs the interrupt
    // device and must fail with its own status 1.
    for (const Case& c : std::vector<Case>{{"port_forms", 0}, {"uio_client", 1}}) {
        SCOPED_TRACE(c.fixture);
        const std::string out = temp_path("nobody.out"), err = temp_path("nobody.err");
        // Clearing the supplementary groups matters because those of root would otherwise remain
        // and could still grant rights.
        const pid_t pid = spawn({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", BIN + "/cardsim", "--",
                                 FIXTURES + c.fixture},
                                out, err);
        EXPECT_EQ(wait_status(pid), c.status) << read_file(out);
        const std::string said = read_file(err);
        EXPECT_EQ(lines(said).size(), 1u) << said;
        EXPECT_THAT(said, StartsWith("cardsim: no interrupt device offered to the program (unshare a mount namespace"));
    }
}

TEST(CardsimTest, TheWaveformTraceAndTheLogLimitWorkAsInThePrograms) {
    const std::string vcd_path = temp_path("example.vcd"), log_path = temp_path("limited.log");
    // The example makes at least 16 port accesses, so a limit of 5 is certain to cut its log
    // short.
    const Outcome run = cardsim({"--vcd=" + vcd_path, "--port-log=" + log_path, "--port-log-limit=5", "--",
                                 FIXTURES + "dac_loopback"});
    EXPECT_EQ(run.status, 0);
    std::ifstream in(vcd_path);
    auto parsed = VcdFile::parse(in);
    ASSERT_TRUE(std::holds_alternative<VcdFile>(parsed)) << std::get<std::string>(parsed);
    const VcdFile& vcd = std::get<VcdFile>(parsed);
    EXPECT_EQ(vcd.value_at("dac1", 0), 0.0);
    // The trace holds the DAC output as its code, 0 at the start and 2500 at the end, the value
    // the example wrote.
    EXPECT_EQ(vcd.value_at("dac1", vcd.last_time_ns()), 2500.0);
    const PortLogEvents log = read_port_log_events(log_path);
    EXPECT_EQ(log.events.size(), 5u);
    // The cut is marked by a comment line that does not count towards the 5 events, and the
    // program still exits with 0.
    EXPECT_EQ(log.comments, std::vector<std::string>{"# truncated"});
}

}  // namespace
