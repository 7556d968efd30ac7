/*
 * Turns a command line into a ProgramOptions or a single error line, and supplies the help and
 * version texts. parse_options splits each argument into name and value, checks the name against
 * the list its caller passes, and lets set_option convert and store the value. Once all arguments
 * are read, check_card_combination and check_output_paths judge the options together, so their
 * order on the command line does not matter there. The first error ends the parsing. Errors travel
 * as an optional string, where an empty optional means success.
 */
#include "programs/options.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

namespace {
constexpr std::string_view VERSION = IOTEST_VERSION;

using Error = std::optional<std::string>;

// Gives the refusals one form, for example: --irq-line: '9' is not accepted; use a number from 2
// to 7.
std::string rejected(std::string_view name, std::string_view value, std::string_view accepted) {
    return "--" + std::string(name) + ": '" + std::string(value) + "' is not accepted; use " + std::string(accepted);
}

// A decimal number from low to high, digits only.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t low, std::uint64_t high) {
    std::uint64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes no sign or leading blank for an unsigned type and reports overflow in ec.
    // It stops quietly at the first other character, so the end pointer must be compared: "7x"
    // would otherwise pass as 7. Leading zeros are accepted, so "007" is 7.
    if (text.empty() || result.ec != std::errc{} || result.ptr != text.data() + text.size()) return std::nullopt;
    if (value < low || value > high) return std::nullopt;
    return value;
}

// A file option's value: any path but the empty one.
Error set_path(std::string& path, std::string_view name, std::string_view value, std::string_view what = "a file name") {
    if (value.empty()) return rejected(name, value, what);
    path = value;
    return std::nullopt;
}

// Stores one value. A repeated option overwrites the earlier value, except --fault, which adds to
// the faults. A name without a branch here falls through and counts as success, so a new valued
// option needs both a list entry and a branch.
Error set_option(ProgramOptions& options, std::string_view name, std::string_view value) {
    MachineConfig& machine = options.machine;
    if (name == "card") {
        // The three settings behind --card are reset together before the value is looked at, so
        // the last --card wins: --card=comedi followed by --card=sim leaves no Comedi device
        // behind.
        options.card_ports = value == "ports";
        options.comedi_device.reset();
        machine.card = CardPresence::sim;
        // An empty string means that no device was named, while an empty optional means no Comedi
        // at all. The prefix "comedi:" is 7 characters long, so "comedi:/dev/comedi1" stores
        // "/dev/comedi1", and "comedi:" with nothing after it is refused.
        if (value == "comedi") options.comedi_device = "";
        else if (value.starts_with("comedi:") && value.size() > 7) options.comedi_device = std::string(value.substr(7));
        else if (value == "absent") machine.card = CardPresence::absent;
        else if (value != "sim" && value != "ports") return rejected(name, value, "sim, absent, ports, comedi or comedi:/dev/comediN");
    } else if (name == "wiring") {
        if (value == "loopback") machine.wiring = Wiring::loopback;
        else if (value == "open") machine.wiring = Wiring::open;
        else return rejected(name, value, "loopback or open");
    } else if (name == "speed") {
        if (value == "at") machine.pace = Pace::real_time;
        else if (value == "max") machine.pace = Pace::unpaced;
        else return rejected(name, value, "at or max");
    } else if (name == "irq-line") {
        const auto line = parse_unsigned(value, 2, 7);
        if (!line) return rejected(name, value, "a number from 2 to 7");
        machine.irq_line = static_cast<int>(*line);
    } else if (name == "port-log") {
        return set_path(machine.port_log_path, name, value);
    } else if (name == "port-log-limit") {
        const auto limit = parse_unsigned(value, 1, std::numeric_limits<std::int64_t>::max());
        if (!limit) return rejected(name, value, "a number of lines from 1 to 9223372036854775807");
        machine.port_log_limit = *limit;
    } else if (name == "irq-device") {
        return set_path(options.irq_device, name, value, "a device file name");
    } else if (name == "vcd") {
        return set_path(machine.vcd_path, name, value);
    } else if (name == "vcd-seconds") {
        // strtod needs a null-terminated string, which a string_view does not promise, so the
        // value is copied.
        const std::string text(value);
        char* end = nullptr;
        const double seconds = text.empty() ? 0.0 : std::strtod(text.c_str(), &end);
        // The end pointer refuses trailing text such as "2s". isfinite refuses "inf", "nan" and
        // numbers too large for a double, which strtod returns as infinity. Zero and negative
        // lengths fail the last test.
        if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(seconds) || !(seconds > 0.0)) {
            return rejected(name, value, "a positive number of seconds");
        }
        machine.vcd_seconds = seconds;
    } else if (name == "tolerance") {
        // Zero is allowed and demands exact codes; 4095 is the largest code an input can convert
        // to.
        const auto lsb = parse_unsigned(value, 0, 4095);
        if (!lsb) return rejected(name, value, "a number of LSB from 0 to 4095");
        options.tolerance_lsb = static_cast<int>(*lsb);
    } else if (name == "json") {
        return set_path(options.json_path, name, value);
    } else if (name == "fault") {
        // add() both parses the fault and records it, so several --fault options build up one set.
        if (!machine.faults.add(value)) return rejected(name, value, fault_forms());
    } else if (name == "seed") {
        const auto seed = parse_unsigned(value, 0, std::numeric_limits<std::uint64_t>::max());
        if (!seed) return rejected(name, value, "a number from 0 to 18446744073709551615");
        machine.faults.seed = *seed;
    }
    return std::nullopt;
}

// A path that does not name a file yet, with its folders resolved as far as they exist.
std::filesystem::path resolved(const std::string& path) {
    // Resolves symbolic links in the part of the path that exists and tidies the rest, so
    // "out/./a.log" and "out/a.log" come out equal. If the file system cannot be asked, the path
    // is only tidied as text.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : canonical;
}

// True if writing both outputs to these paths would tear one file: the same existing
// file or named pipe (device and inode, so also another spelling or a hard link), or
// the same new file. A device such as /dev/null may take both.
bool same_output_file(const std::string& first, const std::string& second) {
    // stat follows symbolic links, so a link and its target give the same result. An inode number
    // is unique only within one file system, which is why the device number is compared as well.
    struct stat first_status {};
    struct stat second_status {};
    const bool first_exists = ::stat(first.c_str(), &first_status) == 0;
    const bool second_exists = ::stat(second.c_str(), &second_status) == 0;
    // If only one of the paths exists, they cannot name the same file. If neither does, there is
    // no inode to compare and the resolved names decide.
    if (first_exists != second_exists) return false;
    if (!first_exists) return resolved(first) == resolved(second);
    return first_status.st_dev == second_status.st_dev && first_status.st_ino == second_status.st_ino &&
           !S_ISCHR(first_status.st_mode);
}

// An empty path means that the output was not asked for, so there is nothing to compare unless
// both are set.
Error check_output_paths(const MachineConfig& machine) {
    if (machine.port_log_path.empty() || machine.vcd_path.empty()) return std::nullopt;
    if (!same_output_file(machine.port_log_path, machine.vcd_path)) return std::nullopt;
    return "--vcd: '" + machine.vcd_path + "' names the same file as --port-log='" + machine.port_log_path +
           "'; give each output a file of its own";
}

// The options that describe the simulated card, meaningless on the real one. A
// Comedi device answers through the card model, which has the IRQ jumper.
constexpr std::string_view SIMULATION_ONLY[] = {"wiring", "speed", "irq-line", "vcd", "vcd-seconds", "fault", "seed"};

bool is_simulation_only(std::string_view name, bool comedi) {
    // HostMachine::open_card takes the interrupt line from this option when a Comedi device is
    // used, so it has a meaning there.
    if (comedi && name == "irq-line") return false;
    for (std::string_view known : SIMULATION_ONLY) {
        if (name == known) return true;
    }
    return false;
}

// The card's real ports go with --irq-device and none of the simulation's
// options; a Comedi device with none of them but the IRQ jumper.
Error check_card_combination(const ProgramOptions& options, const std::vector<std::string_view>& given) {
    // Goes by the names that were typed, not by the stored values, because a default cannot be
    // told from the same value given by hand: --speed=at with --card=ports is refused although at
    // is the default.
    const bool comedi = options.comedi_device.has_value();
    if (options.card_ports || comedi) {
        for (std::string_view name : given) {
            if (!is_simulation_only(name, comedi)) continue;
            return "--" + std::string(name) + " describes the simulated card; it cannot be given with --card=" +
                   (comedi ? "comedi" : "ports");
        }
    }
    // Comedi is refused here too, since it leaves card_ports false.
    const bool irq_device_given = std::find(given.begin(), given.end(), "irq-device") != given.end();
    if (!options.card_ports && irq_device_given) return std::string("--irq-device needs --card=ports");
    // With no card on the bus only faults are refused; other simulation options, such as --speed,
    // are let through.
    if (options.machine.card == CardPresence::absent && options.machine.faults.any()) {
        return std::string("--fault describes the simulated card; it cannot be given with --card=absent");
    }
    return std::nullopt;
}

// The names for program_option_names(). Their order is also the order in the "accepted:" part of
// the unknown option message.
constexpr std::string_view VALUED_OPTIONS[] = {"card", "wiring", "speed", "irq-line", "port-log", "port-log-limit", "irq-device",
                                              "vcd", "vcd-seconds", "fault", "seed"};

// Leaves out the two waveform options and adds tolerance, json and quiet, so cardcheck answers
// --vcd with "unknown option".
constexpr std::string_view CARDCHECK_OPTIONS[] = {"card", "wiring", "speed", "irq-line", "port-log", "port-log-limit", "irq-device",
                                                  "fault", "seed", "tolerance", "json", "quiet"};

// Options that take no value, where a tool accepts them.
bool is_flag(std::string_view name) { return name == "quiet"; }

// Tells whether the name is in the caller's list. A flag such as quiet passes as well;
// parse_options separates it afterwards with is_flag.
bool takes_value(OptionNames accepted, std::string_view name) {
    for (std::string_view known : accepted) {
        if (name == known) return true;
    }
    return false;
}

// Each name brings its own comma, and --help and --version, which are in neither list, close the
// sentence.
std::string accepted_text(OptionNames accepted) {
    std::string text;
    for (std::string_view name : accepted) text += "--" + std::string(name) + ", ";
    return text + "--help, --version";
}
}  // namespace

// Indented to stand below the --fault line of both help texts. The forms are parsed by
// faults.add(), so a change there has to be repeated here.
std::string fault_help() {
    return "      aout:N:dead          output N ignores writes and stays at 0 V\n"
           "      ain:N:stuck:CODE     input N always converts to CODE (0-4095)\n"
           "      ain:N:offset:LSB     input N's code plus LSB\n"
           "      ain:N:gain:FACTOR    input N's code times FACTOR (then the offset, clamped to 0-4095)\n"
           "      ain:N:noise:LSB      input N's code plus a random error within +-LSB (see --seed)\n"
           "      analog:A,B:crossed   output A wired to input B and output B to input A\n"
           "      dio:BIT:stuck0       digital input bit BIT (0-7 port 0x307, 8-15 0x306) always 0\n"
           "      dio:BIT:stuck1       ... always 1\n"
           "      dio:A,B:shorted      input bits A and B both read the AND of the two output bits\n"
           "      irq:none             the card's interrupt output is not connected\n"
           "    N, A, B: a channel 1-8\n";
}

OptionNames program_option_names() { return VALUED_OPTIONS; }
OptionNames cardcheck_option_names() { return CARDCHECK_OPTIONS; }

// Starts at 1 to pass over the program's name, so argc 0 or 1 yields the defaults. An error text
// has no newline; the caller adds it.
std::variant<ProgramOptions, std::string> parse_options(int argc, const char* const* argv, OptionNames accepted) {
    ProgramOptions options;
    std::vector<std::string_view> given;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // The length test refuses a bare "--", which would otherwise give an empty name.
        if (arg.size() < 3 || !arg.starts_with("--")) {
            return "unexpected argument '" + std::string(arg) + "'; options begin with -- (see --help)";
        }
        // Splits at the first equals sign, so a value may contain more of them. In "--seed=5" it
        // is at index 6: the name is the 4 characters from index 2, the value starts at index 7.
        // The argument begins with two dashes, so equals is at least 2 and the subtraction cannot
        // wrap.
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2);
        // Handled before the list is consulted, so each tool has both. Parsing goes on afterwards,
        // and a later bad argument still ends in an error.
        if (name == "help" || name == "version") {
            if (equals != std::string_view::npos) return "--" + std::string(name) + " takes no value";
            (name == "help" ? options.show_help : options.show_version) = true;
            continue;
        }
        if (!takes_value(accepted, name)) {
            return "unknown option '--" + std::string(name) + "'; accepted: " + accepted_text(accepted);
        }
        if (is_flag(name)) {
            if (equals != std::string_view::npos) return "--" + std::string(name) + " takes no value";
            // quiet is the one flag there is, so it is set without looking at the name; a second
            // flag would need its own assignment.
            options.quiet = true;
            continue;
        }
        // Without an equals sign the next argument is the value unless it begins with two dashes:
        // "--json --quiet" reports a missing value, while "--seed -1" takes "-1" and leaves the
        // refusal to set_option. An empty value after the equals sign goes through to set_option
        // too.
        std::string_view value;
        if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < argc && !std::string_view(argv[i + 1]).starts_with("--")) {
            // Advances i as well, so the loop does not read the value again as an option.
            value = argv[++i];
        } else {
            return "--" + std::string(name) + " needs a value (--" + std::string(name) + "=VALUE or --" + std::string(name) +
                   " VALUE)";
        }
        if (Error error = set_option(options, name, value)) return *error;
        // Holds only names whose value was accepted. Flags, --help and --version leave the loop
        // body earlier and are not recorded.
        given.push_back(name);
    }
    if (Error error = check_card_combination(options, given)) return *error;
    if (Error error = check_output_paths(options.machine)) return *error;
    return options;
}

// The help for programs using program_option_names(); cardcheck has its own text. A new option in
// that list needs its lines here.
std::string usage_text(std::string_view program_name) {
    std::string text = "Usage: " + std::string(program_name) + " [OPTION]...\n";
    text += "Test program for the AD/DA/IO card, on a simulated PC and card or on the real card.\n\n";
    text +=
        "  --card=sim|absent|ports|comedi[:DEVICE]\n"
        "                           the simulated card (default), no card on the bus, the\n"
        "                           card in this PC at 0x300-0x307 (x86 Linux, CAP_SYS_RAWIO),\n"
        "                           or the card's registers served by a Comedi device (the\n"
        "                           first with analog channels, or DEVICE: /dev/comediN)\n"
        "  --wiring=loopback|open   outputs wired to inputs (default) or inputs left open\n"
        "  --speed=at|max           as fast as an 8 MHz PC/AT (default) or as fast as possible\n"
        "  --irq-line=N             the card's IRQ jumper, 2 to 7 (default 3; also with comedi)\n"
        "  --port-log=FILE          log every port access to FILE\n"
        "  --port-log-limit=N       end the port log after N lines (default 1000000)\n"
        "  --irq-device=PATH        with --card=ports: the card's UIO interrupt device (default:\n"
        "                           found under /sys/class/uio; its line from there, else 3)\n"
        "  --vcd=FILE               waveform trace of the card to FILE\n"
        "  --vcd-seconds=S          length of the waveform trace in simulated seconds (default 2)\n"
        "  --fault=FAULT            a fault of the simulated card (repeatable):\n" +
        fault_help() +
        "  --seed=N                 the noise faults' random sequence (default 1)\n"
        "  --help                   show this text and exit\n"
        "  --version                show the version and exit\n"
        "Each option may also be given as --name VALUE.\n";
    return text;
}

// The bare number, as the JSON report takes it; version_text() adds the program's name and a
// newline for printing.
std::string_view version_number() { return VERSION; }

std::string version_text(std::string_view program_name) { return std::string(program_name) + " " + std::string(VERSION) + "\n"; }
