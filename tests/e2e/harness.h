// The end-to-end harness as the suites and benchmarks use it: the terminal
// (pseudo-terminal, libvterm screen, kitty keyboard) and the maze played
// through it.
#pragma once

#include "play.h"
#include "terminal.h"
