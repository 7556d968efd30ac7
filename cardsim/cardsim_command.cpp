/*
 * Splits the command line at the first "--" and checks both halves before anything is opened or
 * started. The part before it goes through the shared option parser, limited to the names listed
 * here, and the part after it is copied word for word. Errors come back as a string for the caller
 * to print, and the usage text takes its list of faults from fault_help.
 */
#include "cardsim/cardsim_command.h"

#include <string_view>

namespace {
constexpr std::string_view CARDSIM_OPTIONS[] = {"card", "wiring", "irq-line", "port-log", "port-log-limit", "vcd", "vcd-seconds", "fault", "seed"};
}  // namespace

std::variant<CardsimCommand, std::string> parse_cardsim_command(int argc, const char* const* argv) {
    // Starts at 1 to pass over argv[0]. Without a "--" it ends at argc, so every argument is
    // parsed as an option and the program stays empty.
    int separator = 1;
    while (separator < argc && std::string_view(argv[separator]) != "--") ++separator;
    // The separator's index serves as argc, which hides the program's arguments from the parser.
    // In "cardsim --seed 4 -- prog a" argc is 6 and separator is 3: the parser sees argv[0] to
    // argv[2], and the program is argv[4] and argv[5].
    auto parsed = parse_options(separator, argv, CARDSIM_OPTIONS);
    if (auto* error = std::get_if<std::string>(&parsed)) return *error;
    CardsimCommand command{std::get<ProgramOptions>(parsed), {}};
    // cardsim is the card: the real card's back end is PROGRAM's business.
    if (command.options.card_ports || command.options.comedi_device) {
        return "--card: '" + std::string(command.options.card_ports ? "ports" : "comedi") + "' is not accepted; use sim or absent";
    }
    for (int i = separator + 1; i < argc; ++i) command.program.emplace_back(argv[i]);
    // main uses program[0] unchecked once help and version are dealt with, so an empty program may
    // pass only with one of those two.
    if (command.program.empty() && !command.options.show_help && !command.options.show_version) {
        return std::string("no program given; usage: cardsim [OPTION]... -- PROGRAM [ARG]... (see --help)");
    }
    return command;
}

std::string cardsim_usage_text() {
    return "Usage: cardsim [OPTION]... -- PROGRAM [ARG]...\n"
           "Runs PROGRAM against the simulated AD/DA/IO card: its ioperm and iopl succeed, its in/out\n"
           "instructions on 0x300-0x307 reach the card, other ports read 0xFF and ignore writes.\n"
           "PROGRAM finds the card's interrupt device as /dev/uio0 (when cardsim may use a mount namespace).\n\n"
           "  --card=sim|absent        the simulated card (default) or no card on the bus\n"
           "  --wiring=loopback|open   outputs wired to inputs (default) or inputs left open\n"
           "  --irq-line=N             the card's IRQ jumper, 2 to 7 (default 3)\n"
           "  --port-log=FILE          log every port access to FILE (t in ns of host time)\n"
           "  --port-log-limit=N       end the port log after N lines (default 1000000)\n"
           "  --vcd=FILE               waveform trace of the card to FILE\n"
           "  --vcd-seconds=S          length of the waveform trace in seconds (default 2)\n"
           "  --fault=FAULT            a fault of the simulated card (repeatable):\n" +
           fault_help() +
           "  --seed=N                 the noise faults' random sequence (default 1)\n"
           "  --help                   show this text and exit\n"
           "  --version                show the version and exit\n"
           "Each option may also be given as --name VALUE. Exit status: PROGRAM's, 128 + n if signal n\n"
           "ended it, 127 if PROGRAM is not found, 2 for a usage error or a PROGRAM that cannot start.\n";
}

std::string cardsim_version_text() { return version_text("cardsim"); }
