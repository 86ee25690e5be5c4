// Text between the codec's UTF-8 and the Windows console's UTF-16. The codec
// (codec.h, over charset_windows.cpp) does the code page 949 part by the
// same rules as on a terminal. No I/O: callers pass buffers.
#pragma once

#include <cstddef>

#include "console/text/codec.h"

// Converts the whole UTF-8 characters in[0, len) into out[0, cap); returns
// the units written, 0 when they do not fit.
size_t WidenUtf8(const char* in, size_t len, wchar_t* out, size_t cap);

// Converts code page 949 `text` for the console into out[0, cap), through
// EncodeText (so with its replacements and padding). Stops before a
// character that might not fit. Returns the bytes consumed; *written is the
// length.
size_t WidenText(TextCodec& codec, const char* text, size_t len, wchar_t* out, size_t cap,
                 size_t* written);

// Stores the typed word[0, len) as code page 949 in name[0, size),
// NUL-terminated, by DecodeName's rules: a character the code page cannot
// hold (one outside its plane, a user-defined one) becomes "?"; cut only
// between characters. Returns the length of the name.
size_t StoreName(const TextCodec& codec, const wchar_t* word, size_t len, char* name, size_t size);
