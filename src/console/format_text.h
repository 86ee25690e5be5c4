// The formatter behind PrintText.
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats like vsnprintf into out[0, cap) (cap > 0), NUL-terminated, and
// returns the length kept; a longer text is cut. Plain %s, %d and %% are
// done here without the C library's formatter.
size_t FormatText(char* out, size_t cap, const char* text, va_list args)
    __attribute__((format(printf, 3, 0)));
