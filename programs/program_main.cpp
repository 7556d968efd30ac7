// main() of every program: options first, then (with the card's real ports)
// port access and the capability drop, then the terminal's checks (a bad
// option, a refused port or an unfit terminal changes nothing, no file
// included), then the machine and its log files, then curses on the
// terminal; the program runs, and the terminal is left with the last screen on it.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "card/card_routines.h"
#include "platform/sim/sim_machine.h"
#include "programs/host_machine.h"
#include "platform/terminal/terminal_check.h"
#include "platform/terminal/terminal_frontend.h"
#include "platform/termination.h"
#include "programs/options.h"
#include "programs/program.h"

namespace {

constexpr int EXIT_USAGE = 2;
constexpr int EXIT_NO_TERMINAL = 1;
constexpr int EXIT_NO_CARD_ACCESS = 1;  // the card's ports refused or unavailable
constexpr int EXIT_INTERNAL_ERROR = 70;
constexpr int EXIT_OUTPUT_FAILED = 74;  // EX_IOERR: a port log or trace could not be written to its end
constexpr int EXIT_BY_SIGNAL = 128;     // and above: 128 + the signal that ended the program

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return status;
}

// Curses on the terminal, the program on the machine's PC with the card routines built for it, the logs closed.
template <class Machine, class MachinePc>
int run_on(const ProgramSettings& settings, Machine& machine, MachinePc& pc, const CheckedTerminal& checked) {
    install_termination_handlers();
    auto opened = TerminalFrontend::open(checked);
    if (auto* error = std::get_if<std::string>(&opened)) return fail(EXIT_NO_TERMINAL, *error);
    std::unique_ptr<TerminalFrontend> terminal = std::move(std::get<std::unique_ptr<TerminalFrontend>>(opened));

    pc.attach_frontend(*terminal);
    CardOn<MachinePc> card(pc);
    int status = EXIT_INTERNAL_ERROR;
    std::string failure;
    try {
        status = run_program(settings, pc, card);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    terminal->close(pc.screen());
    machine.finish();
    const std::vector<std::string> lost_outputs = machine.output_failures();
    for (const std::string& line : lost_outputs) {
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(settings.name.size()), settings.name.data(), line.c_str());
    }
    if (!failure.empty()) return fail(EXIT_INTERNAL_ERROR, std::string(settings.name) + ": internal error: " + failure);
    // A signal's status stands; the lines above still name the lost output.
    if (!lost_outputs.empty() && status < EXIT_BY_SIGNAL) return EXIT_OUTPUT_FAILED;
    return status;
}

// The card's real ports or a Comedi device: opened and every capability
// given up before the terminal, terminfo or any file of the options is touched.
int run_on_real_card(const ProgramSettings& settings, const ProgramOptions& options, const char* program_path) {
    auto created = HostMachine::create(options, settings.name, program_path);
    if (auto* failure = std::get_if<HostMachine::Failure>(&created)) {
        return fail(failure->usage ? EXIT_USAGE : EXIT_NO_CARD_ACCESS, failure->line);
    }
    auto checked = check_terminal();
    if (auto* error = std::get_if<std::string>(&checked)) return fail(EXIT_NO_TERMINAL, *error);
    std::unique_ptr<HostMachine> machine = std::move(std::get<std::unique_ptr<HostMachine>>(created));
    if (const std::string notice = machine->startup_notice(); !notice.empty()) std::fprintf(stderr, "%s\n", notice.c_str());
    const int status = run_on(settings, *machine, machine->pc(), std::get<CheckedTerminal>(checked));
    if (const std::string notice = machine->exit_notice(); !notice.empty()) std::fprintf(stderr, "%s\n", notice.c_str());
    return status;
}

}  // namespace

int program_main(const ProgramSettings& settings, int argc, char** argv) {
    auto parsed = parse_options(argc, argv);
    if (auto* error = std::get_if<std::string>(&parsed)) return fail(EXIT_USAGE, *error);
    const ProgramOptions& options = std::get<ProgramOptions>(parsed);
    if (options.show_help) {
        std::fputs(usage_text(settings.name).c_str(), stdout);
        return 0;
    }
    if (options.show_version) {
        std::fputs(version_text(settings.name).c_str(), stdout);
        return 0;
    }
    if (options.card_ports || options.comedi_device) return run_on_real_card(settings, options, argc > 0 ? argv[0] : settings.name.data());

    auto checked = check_terminal();
    if (auto* error = std::get_if<std::string>(&checked)) return fail(EXIT_NO_TERMINAL, *error);

    auto created = SimMachine::create(options.machine, settings.name);
    if (auto* error = std::get_if<std::string>(&created)) return fail(EXIT_USAGE, *error);
    std::unique_ptr<SimMachine> machine = std::move(std::get<std::unique_ptr<SimMachine>>(created));
    return run_on(settings, *machine, machine->pc(), std::get<CheckedTerminal>(checked));
}
