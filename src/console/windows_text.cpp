#include "windows_text.h"

#include "windows_api.h"

#include "wide_chars.h"

#include <cstring>

namespace {

bool IsLead(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}
bool IsTrail(unsigned char b) {
    return b >= 0x41 && b <= 0xFE;
}

// Rows C9 and FE are the code page's user-defined area: Windows maps them to
// private-use characters, other systems reject them. They are not text the
// game can show alike everywhere, so they count as invalid here too.
bool IsUserDefined(unsigned char lead, unsigned char trail) {
    return (lead == 0xC9 || lead == 0xFE) && trail >= 0xA1;
}

// Every double-byte character, converted on first use: a frame is the same
// few glyphs hundreds of times. 0 before the first use.
constexpr size_t LEADS = 0xFE - 0x81 + 1;
constexpr size_t TRAILS = 0xFE - 0x41 + 1;
wchar_t pair_wide[LEADS * TRAILS];

// The UTF-16 form of the pair, or REPLACEMENT_CHAR if it is not code page 949.
wchar_t ConvertPair(unsigned char lead, unsigned char trail) {
    wchar_t& slot = pair_wide[(lead - 0x81) * TRAILS + (trail - 0x41)];
    if (slot == 0) {
        char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        wchar_t wide[2];
        int n = MultiByteToWideChar(949, MB_ERR_INVALID_CHARS, pair, 2, wide, 2);
        slot = (n == 1 && !IsUserDefined(lead, trail)) ? wide[0] : REPLACEMENT_CHAR;
    }
    return slot;
}

// The code page 949 bytes of `c` in out (1 or 2), "?" when it has none.
size_t NarrowChar(wchar_t c, char* out) {
    out[0] = static_cast<char>(c);
    if (c < 0x80) {
        return 1;
    }
    char bytes[4];
    BOOL defaulted = FALSE;
    int len = WideCharToMultiByte(949, WC_NO_BEST_FIT_CHARS, &c, 1, bytes, sizeof bytes, nullptr,
                                  &defaulted);
    if (len != 2 || defaulted ||
        IsUserDefined(static_cast<unsigned char>(bytes[0]), static_cast<unsigned char>(bytes[1]))) {
        out[0] = '?';
        return 1;
    }
    memcpy(out, bytes, 2);
    return 2;
}

} // namespace

size_t WidenText(const char* text, size_t len, bool pad_narrow, wchar_t* out, size_t cap,
                 size_t* written) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    size_t at = 0;
    while (i < len && cap - at >= MAX_WIDE_CHAR) {
        unsigned char b = s[i];
        if (b < 0x80) {
            out[at++] = b;
            ++i;
            continue;
        }
        if (IsLead(b) && i + 1 < len && IsTrail(s[i + 1])) {
            wchar_t c = ConvertPair(b, s[i + 1]);
            // Not a character: an ASCII trail byte is kept as itself.
            if (c != REPLACEMENT_CHAR || s[i + 1] >= 0x80) {
                out[at++] = c;
                if (pad_narrow && !IsWideCodePoint(c)) {
                    out[at++] = L' ';
                }
                i += 2;
                continue;
            }
        }
        out[at++] = REPLACEMENT_CHAR;
        ++i;
    }
    *written = at;
    return i;
}

size_t StoreName(const wchar_t* word, size_t len, char* name, size_t size) {
    if (size == 0) {
        return 0;
    }
    size_t n = 0;
    for (size_t i = 0; i < len; ++i) {
        wchar_t c = word[i];
        char bytes[2];
        size_t used;
        if (c >= 0xD800 && c <= 0xDFFF) {
            // A character beyond the code page's plane: one "?" for the pair.
            if (c <= 0xDBFF && i + 1 < len && word[i + 1] >= 0xDC00 && word[i + 1] <= 0xDFFF) {
                ++i;
            }
            bytes[0] = '?';
            used = 1;
        } else {
            used = NarrowChar(c, bytes);
        }
        if (n + used > size - 1) {
            break;
        }
        memcpy(name + n, bytes, used);
        n += used;
    }
    name[n] = '\0';
    return n;
}
