/*
 * Passes IOTEST1 and the command line to program_main, returning its result.
 */
#include "programs/program.h"

int main(int argc, char** argv) { return program_main(IOTEST1, argc, argv); }
