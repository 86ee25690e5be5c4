// Text conversion between the game's code page 949 and the terminal's
// encoding, through the platform's character set converter (charset.h). No
// I/O: callers pass buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/text/charset.h"

enum class TerminalEncoding : uint8_t {
    UTF8,
    CP949,  // the game's bytes pass through
    EUC_KR, // pass through, but only the KS X 1001 part of code page 949
};

// Length of the well-formed UTF-8 character at s (no overlong forms, no
// surrogates), its code point in *cp; 0 if there is none.
size_t DecodeUtf8Char(const unsigned char* s, size_t len, uint32_t* cp);

// The encoding for a locale's codeset name (nl_langinfo(CODESET)): the Korean
// code pages in any spelling pass through, everything else is UTF-8.
TerminalEncoding EncodingOfCodeset(const char* codeset);

struct TextCodec {
    TerminalEncoding encoding = TerminalEncoding::UTF8;
    // Follow each double-byte character that is not East-Asian wide with a
    // space: the terminal draws those one column wide, the game counts two.
    bool pad_narrow = false;
    // Follow each East-Asian wide one (Hangul) with a space too: a console
    // without an East Asian font draws those one column wide as well.
    bool pad_wide = false;
    Charset charset;
    // Every double-byte character, converted on first use: a board is a few
    // glyphs over and over, a score board thousands of names. A slot holds
    // the UTF-8 form (at most three bytes, the code page lies in the BMP)
    // and its length, PAIR_UNKNOWN before the first use and PAIR_INVALID for
    // a pair that is not code page 949; PAIR_WIDE marks an East-Asian wide one.
    static constexpr size_t LEADS = 0xFE - 0x81 + 1;
    static constexpr size_t TRAILS = 0xFE - 0x41 + 1;
    static constexpr uint8_t PAIR_UNKNOWN = 0;
    static constexpr uint8_t PAIR_INVALID = 0x3F;
    static constexpr uint8_t PAIR_WIDE = 0x40;
    uint8_t pair_len[LEADS * TRAILS] = {};
    char pair_utf8[LEADS * TRAILS][3] = {};
};

// Opens the converters; false if the platform lacks code page 949.
bool OpenCodec(TextCodec& codec, TerminalEncoding encoding);
void CloseCodec(TextCodec& codec);

// The most bytes one character of code page 949 can become.
inline constexpr size_t MAX_ENCODED_CHAR = 8;

// Converts code page 949 `text` for the terminal into out[0, cap). ASCII,
// control bytes included, is copied; a byte sequence that is not code page
// 949 becomes U+FFFD ("?" when passing through), never raw bytes; a lead byte
// at the end of `text` counts as such. Stops before a character that might
// not fit. Returns the input bytes consumed; *written is the output length.
size_t EncodeText(TextCodec& codec, const char* text, size_t len, char* out, size_t cap,
                  size_t* written);

// Converts one word typed in the terminal's encoding to code page 949 in
// name[0, size), NUL-terminated. A character that code page 949 cannot hold,
// and a byte that is not UTF-8, become "?". Cut only between characters.
// Returns the length of the name.
size_t DecodeName(const TextCodec& codec, const char* word, size_t len, char* name, size_t size);

// Whether the terminal draws code point `cp` two columns wide in any case.
bool IsWideCodePoint(uint32_t cp);
