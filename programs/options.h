#pragma once
// The command-line options of every program (the outside contract): each as
// --name=VALUE or --name VALUE.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/sim/machine_config.h"

struct ProgramOptions {
    MachineConfig machine;     // the simulated PC's (its card, port log and traces)
    bool card_ports = false;   // --card=ports: the card's real ports on this PC
    // --card=comedi[:PATH]: the card's registers served by a Comedi device (PATH empty: the first that fits)
    std::optional<std::string> comedi_device;
    std::string irq_device;    // --irq-device: the interrupt device's node (empty: found under /sys/class/uio)
    int tolerance_lsb = 2;     // cardcheck: --tolerance
    std::string json_path;     // cardcheck: --json (empty: no JSON report)
    bool quiet = false;        // cardcheck: --quiet
    bool show_help = false;
    bool show_version = false;
};

// Which of the valued options a tool takes, by name without the dashes
// (--help and --version are always taken). The programs take them all.
using OptionNames = std::span<const std::string_view>;
OptionNames program_option_names();
// cardcheck's: the card options, --tolerance, --json and the flag --quiet.
OptionNames cardcheck_option_names();

// The options, or one line naming the bad option and what it accepts.
std::variant<ProgramOptions, std::string> parse_options(int argc, const char* const* argv,
                                                        OptionNames accepted = program_option_names());
std::string usage_text(std::string_view program_name);
// The --fault forms, one a line, for a tool's --help.
std::string fault_help();
std::string version_text(std::string_view program_name);
std::string_view version_number();  // "1.0.0"
