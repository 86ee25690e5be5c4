// Text between the game's code page 949 and the Windows console's UTF-16,
// by the same rules as on a terminal. No I/O: callers pass buffers.
#pragma once

#include <cstddef>

inline constexpr wchar_t REPLACEMENT_CHAR = 0xFFFD;

// The most units one character of code page 949 becomes (with its pad).
inline constexpr size_t MAX_WIDE_CHAR = 2;

// Converts code page 949 `text` into out[0, cap): ASCII as it is, control
// bytes included; a sequence that is not code page 949 (the user-defined
// rows C9 and FE too) as U+FFFD; the ASCII trail byte of an invalid pair
// kept as itself. With `pad_narrow`, a double-byte character that is not
// drawn wide in any case is followed by a space. Stops before a character
// that might not fit. Returns the bytes consumed; *written is the length.
size_t WidenText(const char* text, size_t len, bool pad_narrow, wchar_t* out, size_t cap,
                 size_t* written);

// Stores the typed word[0, len) as code page 949 in name[0, size),
// NUL-terminated: a character the code page cannot hold (one outside its
// plane, a user-defined one) becomes "?"; cut only between characters.
// Returns the length of the name.
size_t StoreName(const wchar_t* word, size_t len, char* name, size_t size);
