/*
 * Passes the command line to cardcheck_main and returns its exit status.
 */
#include "programs/cardcheck_command.h"

int main(int argc, char** argv) { return cardcheck_main(argc, argv); }
