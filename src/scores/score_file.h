// The score file "score.txt" in the working directory, as the platform opens
// it. Everything about its records is in scores.cpp.
#pragma once

#include <cstddef>
#include <cstdio>

// What ends each record: the platform's text-file line end.
extern const char SCORE_LINE_END[];

// The longest record AppendToScoreFile takes.
inline constexpr size_t MAX_RECORD = 160;

// Appends record[0, len) (at most MAX_RECORD bytes, ending in SCORE_LINE_END)
// to the score file, creating it, on a line of its own: a line end goes
// first when the file's last line lacks one. It goes out in one write, so
// that records of games saving at the same time never interleave, and whole
// or not at all. False if the file cannot be opened, is not a regular file,
// or the record could not be written whole.
bool AppendToScoreFile(const char* record, size_t len);

// The score file for reading its bytes as they are, or nullptr when it
// cannot be opened or is not a regular file. Never blocks.
FILE* OpenScoreFile();
