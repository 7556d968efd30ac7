/*
 * Checks how a command line turns into either a ProgramOptions record or a one-line refusal, and
 * what the help and version texts contain. Tests of accepted input go through parse_ok and compare
 * single fields; the two tests of refusals call parse and compare whole messages, so a change of
 * wording in the parser shows up here. The tests share no state and can run in any order. The one
 * on output files needs real files, links and a pipe on disk, which it makes in a directory of its
 * own and removes at the end.
 */
#include "programs/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
// Puts a program name in front because argv[0] is not an option. The list is taken by value, so
// the insertion leaves the caller's table row alone. Unlike main's argv, this array has no null
// pointer after its last element, so the parser has to stop by argc; a row that ends in a bare
// --card depends on that.
std::variant<ProgramOptions, std::string> parse(std::vector<const char*> args) {
    args.insert(args.begin(), "iotest3");
    return parse_options(static_cast<int>(args.size()), args.data());
}

// Uses EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value. A
// refused command line is reported with the parser's message, and the default options are returned
// so that the calling test can go on.
ProgramOptions parse_ok(std::vector<const char*> args) {
    auto result = parse(args);
    EXPECT_TRUE(std::holds_alternative<ProgramOptions>(result)) << (std::holds_alternative<std::string>(result) ? std::get<std::string>(result) : "");
    return std::holds_alternative<ProgramOptions>(result) ? std::get<ProgramOptions>(result) : ProgramOptions{};
}

TEST(Options, NoOptionsGiveTheDefaultMachine) {
    const ProgramOptions options = parse_ok({});
    EXPECT_EQ(options.machine.card, CardPresence::sim);
    EXPECT_EQ(options.machine.wiring, Wiring::loopback);
    EXPECT_EQ(options.machine.pace, Pace::real_time);
    EXPECT_EQ(options.machine.irq_line, 3);
    EXPECT_TRUE(options.machine.port_log_path.empty());
    EXPECT_EQ(options.machine.port_log_limit, 1'000'000u);
    EXPECT_TRUE(options.machine.vcd_path.empty());
    EXPECT_FALSE(options.show_help);
    EXPECT_FALSE(options.show_version);
}

// Both lists spell the same settings, first as one argument each, then split into name and value,
// so one set of checks serves both. The blank in "a b.log" shows that a value is taken whole.
TEST(Options, EveryOptionInBothForms) {
    for (const auto& args : {std::vector<const char*>{"--card=absent", "--wiring=open", "--speed=max", "--irq-line=7", "--port-log=a b.log",
                                                      "--port-log-limit=9223372036854775807", "--vcd=w.vcd", "--vcd-seconds=0.5"},
                             std::vector<const char*>{"--card", "absent", "--wiring", "open", "--speed", "max", "--irq-line", "7", "--port-log",
                                                      "a b.log", "--port-log-limit", "9223372036854775807", "--vcd", "w.vcd",
                                                      "--vcd-seconds", "0.5"}}) {
        const MachineConfig m = parse_ok(args).machine;
        EXPECT_EQ(m.card, CardPresence::absent);
        EXPECT_EQ(m.wiring, Wiring::open);
        EXPECT_EQ(m.pace, Pace::unpaced);
        EXPECT_EQ(m.irq_line, 7);
        EXPECT_EQ(m.port_log_path, "a b.log");
        // The largest limit accepted, 2^63 - 1; one more is refused in the table of bad forms
        // below.
        EXPECT_EQ(m.port_log_limit, 9223372036854775807u);
        EXPECT_EQ(m.vcd_path, "w.vcd");
        // 0.5 has an exact binary form, so comparing for equality is sound here.
        EXPECT_EQ(m.vcd_seconds, 0.5);
    }
    // The other accepted words, which only have to parse, and the lower end of the IRQ range. With
    // the 7 above, both ends of 2 to 7 are covered; 1 and 8 are refused below.
    EXPECT_EQ(parse_ok({"--card=sim", "--wiring=loopback", "--speed=at", "--irq-line=2"}).machine.irq_line, 2);
    EXPECT_EQ(parse_ok({"--port-log-limit=1"}).machine.port_log_limit, 1u);
    EXPECT_TRUE(parse_ok({"--help"}).show_help);
    EXPECT_TRUE(parse_ok({"--version"}).show_version);
}

// The real card takes the port log and an interrupt device; the last --card given counts.
TEST(Options, CardPortsWithTheOptionsThatApplyToIt) {
    const ProgramOptions ports = parse_ok({"--card=ports", "--irq-device", "/dev/uio3", "--port-log=p.log", "--port-log-limit=10"});
    EXPECT_TRUE(ports.card_ports);
    EXPECT_EQ(ports.irq_device, "/dev/uio3");
    EXPECT_EQ(ports.machine.port_log_path, "p.log");
    // A later --card has to undo what an earlier one set, not just add to it: card_ports goes back
    // to false here.
    EXPECT_FALSE(parse_ok({"--card=ports", "--card=absent"}).card_ports);
    EXPECT_TRUE(parse_ok({"--card=sim", "--card=ports"}).card_ports);
    EXPECT_FALSE(parse_ok({}).card_ports);
}

// A Comedi device: the first that fits, or the one named; the IRQ jumper and the port log apply.
TEST(Options, CardComediWithTheOptionsThatApplyToIt) {
    // Comparing an optional with a value is true only if it holds one, so this also shows that the
    // Comedi card was chosen. With no --card=comedi the optional stays disengaged, as the last
    // checks of this test require.
    EXPECT_EQ(parse_ok({"--card=comedi"}).comedi_device, "");
    const ProgramOptions named = parse_ok({"--card", "comedi:/dev/comedi2", "--irq-line=5", "--port-log=p.log"});
    EXPECT_EQ(named.comedi_device, "/dev/comedi2");
    // program_main takes the real-card path if either card_ports or comedi_device is set, so one
    // --card must not leave both set.
    EXPECT_FALSE(named.card_ports);
    EXPECT_EQ(named.machine.irq_line, 5);
    EXPECT_EQ(named.machine.port_log_path, "p.log");
    // Tests whether the optional is engaged, not its text: the later --card has to reset it.
    EXPECT_FALSE(parse_ok({"--card=comedi", "--card=sim"}).comedi_device);
    EXPECT_FALSE(parse_ok({"--card=comedi", "--card=ports"}).comedi_device);
    EXPECT_FALSE(parse_ok({}).comedi_device);
}

TEST(Options, FaultsAddUpAndTheSeedIsKept) {
    // Repeated --fault options accumulate, whereas for --card the last one counts. The --seed
    // between them must neither clear the faults before it nor stop the one after it.
    const ProgramOptions options = parse_ok({"--fault=aout:1:dead", "--fault", "dio:3,4:shorted", "--seed=18446744073709551615", "--fault=irq:none"});
    const CardFaults& faults = options.machine.faults;
    // Outputs are numbered from 1 on the command line and from 0 in the array, so aout:1 lands in
    // element 0.
    EXPECT_TRUE(faults.aout_dead[0]);
    // The pair 3,4 is one short between two bits, hence one entry and not two.
    EXPECT_EQ(faults.dio_shorted.size(), 1u);
    EXPECT_TRUE(faults.irq_none);
    // 2^64 - 1, the largest 64-bit seed; one more is refused below.
    EXPECT_EQ(faults.seed, 18446744073709551615u);
    EXPECT_FALSE(parse_ok({}).machine.faults.any());
    EXPECT_EQ(parse_ok({}).machine.faults.seed, 1u);
}

// Conflicts are judged on the whole command line, not option by option: --seed=5 before
// --card=ports is refused just as it would be after it, and an --irq-device that fitted an earlier
// --card=ports is refused once --card=sim follows. An argument that begins with -- is not
// swallowed as a value, so --port-log followed by --speed=max lacks its value. Negative numbers
// must be refused, not wrapped round to large unsigned ones.
TEST(Options, EachBadFormGivesOneLineNamingTheOptionAndWhatIsAccepted) {
    const struct {
        std::vector<const char*> args;
        // A std::string rather than a literal, because the --fault rows append fault_forms() at
        // run time.
        std::string message;
    } cases[] = {
        {{"--card=real"}, "--card: 'real' is not accepted; use sim, absent, ports, comedi or comedi:/dev/comediN"},
        {{"--wiring=short"}, "--wiring: 'short' is not accepted; use loopback or open"},
        {{"--speed=fast"}, "--speed: 'fast' is not accepted; use at or max"},
        {{"--irq-line=1"}, "--irq-line: '1' is not accepted; use a number from 2 to 7"},
        {{"--irq-line=8"}, "--irq-line: '8' is not accepted; use a number from 2 to 7"},
        {{"--irq-line=3x"}, "--irq-line: '3x' is not accepted; use a number from 2 to 7"},
        {{"--irq-line="}, "--irq-line: '' is not accepted; use a number from 2 to 7"},
        {{"--port-log="}, "--port-log: '' is not accepted; use a file name"},
        {{"--port-log-limit=0"}, "--port-log-limit: '0' is not accepted; use a number of lines from 1 to 9223372036854775807"},
        {{"--port-log-limit=9223372036854775808"},
         "--port-log-limit: '9223372036854775808' is not accepted; use a number of lines from 1 to 9223372036854775807"},
        {{"--port-log-limit=-5"}, "--port-log-limit: '-5' is not accepted; use a number of lines from 1 to 9223372036854775807"},
        {{"--vcd="}, "--vcd: '' is not accepted; use a file name"},
        {{"--vcd-seconds=0"}, "--vcd-seconds: '0' is not accepted; use a positive number of seconds"},
        {{"--vcd-seconds=-1"}, "--vcd-seconds: '-1' is not accepted; use a positive number of seconds"},
        {{"--vcd-seconds=2s"}, "--vcd-seconds: '2s' is not accepted; use a positive number of seconds"},
        {{"--vcd-seconds=inf"}, "--vcd-seconds: 'inf' is not accepted; use a positive number of seconds"},
        {{"--card"}, "--card needs a value (--card=VALUE or --card VALUE)"},
        {{"--port-log", "--speed=max"}, "--port-log needs a value (--port-log=VALUE or --port-log VALUE)"},
        {{"--help=yes"}, "--help takes no value"},
        {{"--colour=red"},
         "unknown option '--colour'; accepted: --card, --wiring, --speed, --irq-line, --port-log, --port-log-limit, --irq-device, --vcd, "
         "--vcd-seconds, --fault, --seed, "
         "--help, --version"},
        {{"--fault=ain:9:stuck:1"}, "--fault: 'ain:9:stuck:1' is not accepted; use " + std::string(fault_forms())},
        {{"--fault", "irq:some"}, "--fault: 'irq:some' is not accepted; use " + std::string(fault_forms())},
        {{"--seed=-1"}, "--seed: '-1' is not accepted; use a number from 0 to 18446744073709551615"},
        {{"--seed=18446744073709551616"}, "--seed: '18446744073709551616' is not accepted; use a number from 0 to 18446744073709551615"},
        {{"--card=ports", "--fault=irq:none"}, "--fault describes the simulated card; it cannot be given with --card=ports"},
        {{"--seed=5", "--card=ports"}, "--seed describes the simulated card; it cannot be given with --card=ports"},
        {{"--fault=irq:none", "--card=absent"}, "--fault describes the simulated card; it cannot be given with --card=absent"},
        {{"--card=ports", "--wiring=open"}, "--wiring describes the simulated card; it cannot be given with --card=ports"},
        {{"--speed=max", "--card=ports"}, "--speed describes the simulated card; it cannot be given with --card=ports"},
        {{"--card", "ports", "--irq-line", "5"}, "--irq-line describes the simulated card; it cannot be given with --card=ports"},
        {{"--card=ports", "--vcd=x.vcd"}, "--vcd describes the simulated card; it cannot be given with --card=ports"},
        {{"--card=ports", "--vcd-seconds=1"}, "--vcd-seconds describes the simulated card; it cannot be given with --card=ports"},
        {{"--card=ports", "--irq-device="}, "--irq-device: '' is not accepted; use a device file name"},
        {{"--irq-device=/dev/uio0"}, "--irq-device needs --card=ports"},
        {{"--card=ports", "--irq-device=/dev/uio0", "--card=sim"}, "--irq-device needs --card=ports"},
        {{"-h"}, "unexpected argument '-h'; options begin with -- (see --help)"},
        {{"menu"}, "unexpected argument 'menu'; options begin with -- (see --help)"},
        {{"--card=comedi:"}, "--card: 'comedi:' is not accepted; use sim, absent, ports, comedi or comedi:/dev/comediN"},
        {{"--card=comedi", "--wiring=open"}, "--wiring describes the simulated card; it cannot be given with --card=comedi"},
        {{"--vcd=x.vcd", "--card=comedi:/dev/comedi0"}, "--vcd describes the simulated card; it cannot be given with --card=comedi"},
        {{"--card=comedi", "--speed=max"}, "--speed describes the simulated card; it cannot be given with --card=comedi"},
        {{"--card=comedi", "--fault=irq:none"}, "--fault describes the simulated card; it cannot be given with --card=comedi"},
        {{"--card=comedi", "--irq-device=/dev/uio0"}, "--irq-device needs --card=ports"},
        {{"--speed=max", "--card=none"}, "--card: 'none' is not accepted; use sim, absent, ports, comedi or comedi:/dev/comediN"},
    };
    for (const auto& c : cases) {
        auto result = parse(c.args);
        // Stops the test here, as std::get on the other alternative would throw; the message tells
        // which row it was.
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.message;
        EXPECT_EQ(std::get<std::string>(result), c.message);
        // Not implied by the comparison above: in the --fault rows the expected text itself comes
        // from fault_forms(), so a line break in there would match on both sides.
        EXPECT_EQ(std::get<std::string>(result).find('\n'), std::string::npos);
    }
}

// Both outputs in one file would tear it: refused however the path is spelled, for a
// new file as for an existing one (the file's identity, so also a hard link).
TEST(Options, TheSameFileForBothOutputsIsRefused) {
    // The process id keeps test processes running at the same time out of each other's files.
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / ("options_" + std::to_string(::getpid()));
    // "sub" has to exist for the rows that go through sub/.. to name a real path.
    std::filesystem::create_directories(dir / "sub");
    const std::string d = dir.string();
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // links to it are made.
    std::ofstream(dir / "old.log") << "kept\n";
    std::filesystem::create_hard_link(dir / "old.log", dir / "link.log");
    std::filesystem::create_symlink(dir / "old.log", dir / "symlink.log");
    ::mkfifo((dir / "pipe").c_str(), 0600);
    // The rows cover paths not yet existing, which can only be compared by where they lead, and
    // existing ones reached by another name. The pair new and sub/new shares a file name but not a
    // directory, so it must be accepted.
    const struct {
        std::string port_log;
        std::string vcd;
        bool refused;
    } cases[] = {
        {d + "/new", d + "/new", true},
        {d + "/new", d + "/./sub/../new", true},
        {"new-file-of-the-options-test", "./new-file-of-the-options-test", true},
        {d + "/old.log", d + "//old.log", true},
        {d + "/old.log", d + "/link.log", true},
        {d + "/symlink.log", d + "/old.log", true},
        {d + "/pipe", d + "/sub/../pipe", true},
        {d + "/new", d + "/sub/new", false},
        {d + "/old.log", d + "/new", false},
        {"/dev/null", "/dev/null", false},  // a device is no file to tear
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port_log + " and " + c.vcd);
        // Named strings, because parse gets bare pointers into them; temporaries would be gone
        // before the call.
        const std::string port_log = "--port-log=" + c.port_log;
        const std::string vcd = "--vcd=" + c.vcd;
        const auto result = parse({port_log.c_str(), vcd.c_str()});
        ASSERT_EQ(std::holds_alternative<std::string>(result), c.refused);
        if (c.refused) {
            // The message quotes both paths as they were typed, not in a resolved form.
            EXPECT_EQ(std::get<std::string>(result),
                      "--vcd: '" + c.vcd + "' names the same file as --port-log='" + c.port_log +
                          "'; give each output a file of its own");
        }
    }
    // Parsing must only look at the paths: neither the refused rows nor the accepted ones that
    // name this file may create it. The next check does the same for the relative path, which lies
    // in the working directory and so outside what remove_all clears.
    EXPECT_FALSE(std::filesystem::exists(dir / "new"));
    EXPECT_FALSE(std::filesystem::exists("new-file-of-the-options-test"));
    std::filesystem::remove_all(dir);
}

TEST(Options, HelpAndVersionTexts) {
    const std::string usage = usage_text("iotest2");
    // rfind with position 0 can match only at the very start, so this is a "begins with" test.
    EXPECT_EQ(usage.rfind("Usage: iotest2 ", 0), 0u);
    // The trailing = matters in --port-log= and --vcd=: without it, --port-log-limit and
    // --vcd-seconds would satisfy the search even if the shorter options were left out of the
    // text.
    for (const char* option : {"--card", "ports", "--wiring", "--speed", "--irq-line", "--port-log=", "--port-log-limit", "--irq-device=", "--vcd=", "--vcd-seconds",
                               "--fault=FAULT", "aout:N:dead", "ain:N:stuck:CODE", "ain:N:offset:LSB", "ain:N:gain:FACTOR",
                               "ain:N:noise:LSB", "analog:A,B:crossed", "dio:BIT:stuck0", "dio:BIT:stuck1", "dio:A,B:shorted",
                               "irq:none", "--seed=N", "--help", "--version"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    // The line break belongs to the text, since program_main prints it with fputs, which adds
    // none.
    EXPECT_EQ(version_text("iotest4"), "iotest4 1.0.0\n");
}
}  // namespace
