#pragma once
// A crash (SIGSEGV, SIGABRT, SIGBUS, SIGFPE) while curses has the terminal: the
// handler puts the terminal back with async-signal-safe steps only, then dies by
// the same signal with its default action, so the shell sees that signal and a
// core dump stays possible. The steps: tcsetattr to the mode noted before curses
// changed it, and one write(2) of bytes prepared from terminfo beforehand (plain
// attributes, keypad transmit off, cursor shown, alternate screen left).
//
// Nothing else is done: a crash handler makes no port accesses (the card keeps
// the outputs last written) and does not complete the logs.
namespace crash_restore {

// Notes the terminal's mode, before curses changes it.
void save_mode(int terminal_fd);
// Once curses runs (its terminfo entry is the current one): prepares the bytes and
// installs the handlers. Does nothing unless save_mode() came first.
void arm();
// The handlers that were there before arm() come back (curses has put the terminal back).
void disarm();

}  // namespace crash_restore
