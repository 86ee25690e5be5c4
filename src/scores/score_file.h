// The score file "score.txt" in the working directory, as the platform opens
// it. Everything about its records is in scores.cpp.
#pragma once

#include <cstddef>
#include <cstdio>

// What ends each record: the platform's text-file line end.
extern const char SCORE_LINE_END[];

// Appends bytes[0, len) to the score file, creating it, as one write, so that
// records of games saving at the same time never interleave. False if the
// file cannot be opened for appending.
bool AppendToScoreFile(const char* bytes, size_t len);

// The score file for reading its bytes as they are, or nullptr. A directory
// of that name counts as a file that cannot be opened.
FILE* OpenScoreFile();
