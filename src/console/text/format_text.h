// The formatter behind both consoles' PrintText. Pure.
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats like vsnprintf into out[0, cap) (cap > 0), NUL-terminated, and
// returns the length kept; a longer text is cut. Plain %s, %d and %% are
// done here without the C library's formatter.
size_t FormatText(char* out, size_t cap, const char* text, va_list args)
    __attribute__((format(printf, 3, 0)));

// The bytes that PrintText(text, args...) shows and their length in *len:
// `text` itself when it has no conversion, the argument of a lone "%s",
// else the formatted text in a buffer of its own (valid until the next call).
const char* ExpandText(const char* text, va_list args, size_t* len)
    __attribute__((format(printf, 1, 0)));
