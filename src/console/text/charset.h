// The codec's one use of the platform's character set converter: one whole
// character at a time between code page 949 and UTF-8. The codec (codec.h)
// includes this for the Charset it keeps; each platform's converter is a
// back end of its own in its folder (posix/charset_iconv.cpp for glibc's
// iconv, windows/charset_windows.cpp for Windows' own tables,
// web/charset_web.cpp for the browser's decoder).
#pragma once

#include <cstddef>
#include <cstdint>

enum class CharsetDirection : uint8_t {
    FROM_CP949, // code page 949 -> UTF-8
    TO_CP949,   // UTF-8 -> code page 949
};

// The back end's handles for both directions, null until opened.
struct Charset {
    void* from_cp949 = nullptr;
    void* to_cp949 = nullptr;
};

// Opens both directions; false if the platform lacks code page 949.
bool OpenCharset(Charset& charset);
// Closes what is open; an unopened charset is left as it is.
void CloseCharset(Charset& charset);

// Converts the one whole character in[0, in_len) (at most 8 bytes) into
// out[0, *out_len), setting *out_len to the bytes written; false if it does
// not convert or the direction is not open.
bool ConvertChar(const Charset& charset, CharsetDirection direction, const char* in, size_t in_len,
                 char* out, size_t* out_len);
