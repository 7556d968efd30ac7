#pragma once
// cardsim's command line: [OPTIONS] -- PROGRAM [ARGS...]. The options are the
// programs' card options (their parser, limited to what cardsim takes);
// everything after the first "--" is the program's and left as it is.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "programs/options.h"

struct CardsimCommand {
    ProgramOptions options;
    std::vector<std::string> program;  // PROGRAM and its arguments; empty only with --help or --version
};

// The command, or one line naming what is wrong.
std::variant<CardsimCommand, std::string> parse_cardsim_command(int argc, const char* const* argv);
std::string cardsim_usage_text();
std::string cardsim_version_text();
