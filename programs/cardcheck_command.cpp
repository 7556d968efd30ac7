/*
 * Parses the command line, opens the simulated or the real card, runs the loopback check on it and
 * turns the outcome into an exit status. cardcheck_main settles option errors, --help and
 * --version; run_checked then opens the JSON file, builds one of the two machines and passes its
 * PC to check_on, which calls report unless a signal ended the check. The JSON file is opened
 * before the machine and closed after its run. Results go to stdout, errors and notices to stderr.
 */
#include "programs/cardcheck_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "card/card_routines.h"
#include "cardcheck/card_check.h"
#include "cardcheck/check_report.h"
#include "platform/frontend.h"
#include "platform/sim/sim_machine.h"
#include "platform/termination.h"
#include "programs/host_machine.h"
#include "programs/options.h"

namespace {
constexpr std::string_view NAME = "cardcheck";
// The signal's number is added to this: SIGINT, 2, gives exit status 130 and SIGTERM, 15, gives
// 143, clear of the check's own 0 to 3.
constexpr int EXIT_BY_SIGNAL = 128;

// Hands the status back so that a caller can print and leave in one return statement. The newline
// is added here, so messages come without one.
int fail(int status, const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return status;
}

// cardcheck has no screen and reads no keys; the PC still wants a front end.
class NoFrontend final : public Frontend {
public:
    std::optional<PcKey> poll_key(std::uint64_t) override { return std::nullopt; }
    // Returns a fixed number at once without sleeping, since no key can arrive here.
    std::uint64_t wait_for_key(std::uint64_t) override { return 1'000'000; }
    void present(const TextScreen&) override {}
};

// The progress line, on a terminal only: rewritten in place, cleared before the table.
class Progress {
public:
    explicit Progress(bool shown) : m_shown(shown) {}
    void show(std::string_view what) {
        if (!m_shown) return;
        // The carriage return and erase sequence wipe the previous text, so a short step name
        // leaves no tail of a longer one. A string_view need not end in a null, hence the
        // precision taken from its size. No newline is printed, so the fflush is what makes the
        // line appear while the step runs.
        std::fprintf(stdout, "\r\033[K%s: %.*s ...", NAME.data(), static_cast<int>(what.size()), what.data());
        std::fflush(stdout);
    }
    void clear() {
        if (m_shown) std::fputs("\r\033[K", stdout);
    }

private:
    bool m_shown;
};

// Ports and Comedi are tested first because set_option leaves machine.card at sim for both.
// comedi_device counts as given even when it holds an empty string, which is how plain
// --card=comedi is stored.
std::string card_name(const ProgramOptions& options) {
    if (options.card_ports) return "ports";
    if (options.comedi_device) return "comedi";
    return options.machine.card == CardPresence::absent ? "absent" : "sim";
}

int report(const CardCheckReport& result, const ProgramOptions& options, std::FILE* json) {
    if (!options.quiet) std::fputs(report_table(result).c_str(), stdout);
    std::fputs(verdict_line(result).c_str(), stdout);
    if (json) {
        const std::string text = report_json(result, card_name(options), version_number());
        std::fputs(text.c_str(), json);
    }
    // Tested before passed(), so a card that does not answer exits with 3 and not with 1.
    if (!result.card_answers) return CARDCHECK_NO_CARD;
    return result.passed() ? CARDCHECK_PASSED : CARDCHECK_FAILED;
}

// The check on the machine's PC with the card routines built for it; the card at rest however it ends.
template <class Machine, class MachinePc>
int check_on(Machine& machine, MachinePc& pc, const ProgramOptions& options, std::FILE* json) {
    // The handlers go in before the card routines are built and the check starts, so that a signal
    // during the check can come back as outcome.signal.
    install_termination_handlers();
    NoFrontend frontend;
    pc.attach_frontend(frontend);
    CardOn<MachinePc> card(pc);
    Progress progress(!options.quiet && ::isatty(STDOUT_FILENO));
    // Both callbacks capture by reference, so setup must not outlive pc and progress.
    CardCheckSetup setup{options.tolerance_lsb, [&pc] { return pc.now_ns(); }, [&progress](std::string_view what) { progress.show(what); }};
    const CheckOutcome outcome = run_card_check_to_rest(pc, card, setup);
    progress.clear();
    // After a signal report() is passed over: no table, verdict or JSON text is written.
    const int status = outcome.signal != 0 ? EXIT_BY_SIGNAL + outcome.signal : report(outcome.report, options, json);
    // HostMachine stores its port log's failure only in finish(), so the failures are asked for
    // afterwards. They are printed but leave the status as the check decided it.
    machine.finish();
    for (const std::string& line : machine.output_failures()) std::fprintf(stderr, "%s: %s\n", NAME.data(), line.c_str());
    return status;
}

// The JSON report's file, opened before the machine so a bad path changes nothing else;
// one this run created is removed again if the run cannot start.
class JsonFile {
public:
    explicit JsonFile(const std::string& path) : m_path(path) {
        if (path.empty()) return;
        // Asked before fopen, because mode "w" creates the file and afterwards each path would
        // look as if it had been there already.
        m_created = ::access(path.c_str(), F_OK) != 0;
        m_file = std::fopen(path.c_str(), "w");
        if (!m_file) m_error = "--json: cannot create '" + path + "': " + std::strerror(errno);
    }
    JsonFile(const JsonFile&) = delete;
    JsonFile& operator=(const JsonFile&) = delete;
    // Serves the paths that never reach close(). After close() m_file is null, so nothing is
    // closed or removed here.
    ~JsonFile() {
        if (m_file) std::fclose(m_file);
        if (m_file && m_created && !m_kept) ::unlink(m_path.c_str());
    }
    const std::string& error() const { return m_error; }
    std::FILE* file() const { return m_file; }
    // The run started: the file stays, and an error writing it is told.
    void keep() { m_kept = true; }
    // fclose writes out what is still buffered, so a full disk may show up only here. Without a
    // file there is nothing to fail and the result is true. Clearing m_file keeps the destructor
    // from closing it a second time.
    bool close() {
        const bool written = !m_file || std::fclose(m_file) == 0;
        m_file = nullptr;
        return written;
    }

private:
    std::string m_path;
    std::FILE* m_file = nullptr;
    bool m_created = false;
    bool m_kept = false;
    std::string m_error;
};

int run_checked(const ProgramOptions& options, const char* program_path) {
    JsonFile json(options.json_path);
    if (!json.error().empty()) return fail(CARDCHECK_USAGE, json.error());
    // Exactly one of the two is filled before the check; the tests of host further down rely on
    // that.
    std::unique_ptr<HostMachine> host;
    std::unique_ptr<SimMachine> sim;
    if (options.card_ports || options.comedi_device) {
        auto created = HostMachine::create(options, NAME, program_path);
        if (auto* failure = std::get_if<HostMachine::Failure>(&created)) {
            // On this path only a port log that cannot be opened is a usage error, exit 2;
            // failures of port access, the interrupt device, Comedi or the capability drop exit
            // with 3.
            return fail(failure->usage ? CARDCHECK_USAGE : CARDCHECK_NO_CARD, failure->line);
        }
        host = std::move(std::get<std::unique_ptr<HostMachine>>(created));
        if (const std::string notice = host->startup_notice(); !notice.empty()) std::fprintf(stderr, "%s\n", notice.c_str());
    } else {
        auto created = SimMachine::create(options.machine, NAME);
        if (auto* error = std::get_if<std::string>(&created)) return fail(CARDCHECK_USAGE, *error);
        sim = std::move(std::get<std::unique_ptr<SimMachine>>(created));
    }
    // The returns for a machine that could not be built all lie above this line, so there the
    // destructor still removes a newly created file.
    json.keep();
    const int status = host ? check_on(*host, host->pc(), options, json.file()) : check_on(*sim, sim->pc(), options, json.file());
    if (host && !host->exit_notice().empty()) std::fprintf(stderr, "%s\n", host->exit_notice().c_str());
    if (!json.close()) std::fprintf(stderr, "%s: --json: writing '%s' failed\n", NAME.data(), options.json_path.c_str());
    return status;
}
}  // namespace

// Takes the fault forms from fault_help(), as usage_text() does, so both help texts list the same
// ones.
std::string cardcheck_usage_text() {
    return "Usage: cardcheck [OPTION]...\n"
           "Checks the AD/DA/IO card through a loopback plug (analog output i to input i, each digital\n"
           "output port to its input port): every analog channel, the 16 digital bits, the interrupt\n"
           "line and the conversion time. Exit status 0 pass, 1 a check failed, 2 usage, 3 no card.\n\n"
           "  --card=sim|absent|ports|comedi[:DEVICE]\n"
           "                           the simulated card (default), no card on the bus, the\n"
           "                           card in this PC at 0x300-0x307 (x86 Linux, CAP_SYS_RAWIO),\n"
           "                           or the card's registers served by a Comedi device (the\n"
           "                           first with analog channels, or DEVICE: /dev/comediN)\n"
           "  --wiring=loopback|open   simulated card: outputs wired to inputs (default) or left open\n"
           "  --speed=at|max           simulated card: as fast as an 8 MHz PC/AT (default) or at once\n"
           "  --irq-line=N             simulated card and comedi: the IRQ jumper, 2 to 7 (default 3)\n"
           "  --fault=FAULT            simulated card: a fault it carries (repeatable):\n" +
           fault_help() +
           "  --seed=N                 simulated card: the noise faults' random sequence (default 1)\n"
           "  --irq-device=PATH        with --card=ports: the card's UIO interrupt device\n"
           "  --port-log=FILE          log every port access to FILE\n"
           "  --port-log-limit=N       end the port log after N lines (default 1000000)\n"
           "  --tolerance=LSB          largest error an analog channel may have (default 2)\n"
           "  --json=FILE              write the report as JSON to FILE\n"
           "  --quiet                  print only the verdict\n"
           "  --help                   show this text and exit\n"
           "  --version                show the version and exit\n"
           "Each option may also be given as --name VALUE.\n";
}

int cardcheck_main(int argc, char** argv) {
    auto parsed = parse_options(argc, argv, cardcheck_option_names());
    if (auto* error = std::get_if<std::string>(&parsed)) return fail(CARDCHECK_USAGE, *error);
    const ProgramOptions& options = std::get<ProgramOptions>(parsed);
    // parse_options has gone through all the arguments by now, so --help next to a bad option ends
    // as a usage error instead of showing the text.
    if (options.show_help) {
        std::fputs(cardcheck_usage_text().c_str(), stdout);
        return 0;
    }
    if (options.show_version) {
        std::fputs(version_text(NAME).c_str(), stdout);
        return 0;
    }
    // With argc 0 there is no program path in argv[0], and the name is passed instead.
    return run_checked(options, argc > 0 ? argv[0] : NAME.data());
}
