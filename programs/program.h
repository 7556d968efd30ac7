#pragma once
// Running one program: on a given PC (tests), or as main() with the options
// and the terminal (the four executables).
#include "programs/program_settings.h"

class Card;
class Pc;

// Start-up, menu, shut-down on this PC, with the card routines built for it
// (CardOn<the PC's class>); returns the exit status. A termination signal
// sets the card to rest and returns 128 + signal.
int run_program(const ProgramSettings& settings, Pc& pc, Card& card);

// main() of a program: options, simulated machine, terminal, run, restore.
int program_main(const ProgramSettings& settings, int argc, char** argv);
