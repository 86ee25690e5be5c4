// printf-style formatting without the C library's formatter for the texts
// the game prints most.
#include "console/text/format_text.h"

#include "console/text/bytes.h"

#include <cstdio>
#include <cstring>

namespace {

// Whether the only conversions in `text` are plain %s, %d and %%.
bool IsSimpleFormat(const char* text) {
    for (const char* c = strchr(text, '%'); c != nullptr; c = strchr(c + 2, '%')) {
        if (c[1] != 's' && c[1] != 'd' && c[1] != '%') {
            return false;
        }
    }
    return true;
}

} // namespace

// The score board's record line is the hot case, a million times for a long
// board: its conversions are done here; anything else goes to vsnprintf.
size_t FormatText(char* out, size_t cap, const char* text, va_list args) {
    if (!IsSimpleFormat(text)) {
        int n = vsnprintf(out, cap, text, args);
        size_t len = n > 0 ? static_cast<size_t>(n) : 0;
        return len < cap ? len : cap - 1;
    }
    size_t at = 0;
    auto put = [&](const char* bytes, size_t n) {
        n = n < cap - 1 - at ? n : cap - 1 - at;
        memcpy(out + at, bytes, n);
        at += n;
    };
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c != '%') {
            put(c, 1);
            continue;
        }
        ++c;
        if (*c == 's') {
            const char* arg = va_arg(args, const char*);
            arg = arg != nullptr ? arg : "(null)";
            put(arg, strlen(arg));
        } else if (*c == 'd') {
            char digits[16];
            char* end = digits + sizeof digits;
            char* d = FormatDecimal(va_arg(args, int), end);
            put(d, static_cast<size_t>(end - d));
        } else {
            put("%", 1);
        }
    }
    out[at] = '\0';
    return at;
}

const char* ExpandText(const char* text, va_list args, size_t* len) {
    static char formatted[8192];
    if (strcmp(text, "%s") == 0) {
        // The board is hundreds of PrintText("%s", glyph) a frame.
        const char* arg = va_arg(args, const char*);
        arg = arg != nullptr ? arg : "";
        *len = strlen(arg);
        return arg;
    }
    if (strchr(text, '%') == nullptr) {
        *len = strlen(text);
        return text;
    }
    // A longer text is cut to the buffer.
    *len = FormatText(formatted, sizeof formatted, text, args);
    return formatted;
}
