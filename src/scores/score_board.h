// The score board's reading loop, apart from the file's opening, so that it
// can be driven by any stream (a memory stream in tests and fuzzing).
#pragma once

#include <cstdio>

#include "scores/player.h"

// Scans `file` record by record into `scratch` and prints each record as
// "%s    %d\n". A field that a scan cannot fill keeps its previous value.
// Reads the stream to its end (or first read error) in fixed memory; never
// writes to it.
void PrintScoreBoard(FILE* file, Player scratch);
