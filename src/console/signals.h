// What a thread of its own needs of the console on POSIX (the music's
// loader): the signals it must leave to the game's thread.
#pragma once

#include <csignal>

// Adds to `set` the signals that the console handles and that come from
// outside (kill, the terminal, a closed pipe): a thread other than the
// game's blocks them, so that they reach the game's thread. Faults are left
// out; they belong to the thread that caused them.
void AddConsoleSignals(sigset_t* set);
