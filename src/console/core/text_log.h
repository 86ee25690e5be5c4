// The text log: what was written as text before the frames (the prompt,
// the name as the terminal echoed it, the title), as written, so that the
// core can write it again whole at a new width. A text that moved the cursor, or more than fits,
// cannot be written again. Pure.
#pragma once

#include <cstddef>

inline constexpr size_t TEXT_LOG_SIZE = 8192;

struct TextLog {
    char bytes[TEXT_LOG_SIZE];
    size_t len = 0;
    bool whole = true; // false once something could not be kept
};

// Keeps `text` (code page 949) at the end of the log, or gives the log up
// when it does not fit.
void LogText(TextLog& log, const char* text, size_t len);

// Rows the log takes on a screen `cols` wide, as the screen wraps it: each
// double-byte character two columns, each other byte one.
int LoggedRows(const TextLog& log, int cols);
