#include "console/windows/windows_text.h"

#include "platform/windows_api.h"

size_t WidenUtf8(const char* in, size_t len, wchar_t* out, size_t cap) {
    if (len == 0) {
        return 0;
    }
    int n = MultiByteToWideChar(CP_UTF8, 0, in, static_cast<int>(len), out, static_cast<int>(cap));
    return n > 0 ? static_cast<size_t>(n) : 0;
}

size_t WidenText(TextCodec& codec, const char* text, size_t len, wchar_t* out, size_t cap,
                 size_t* written) {
    // UTF-8 takes at least as many bytes as UTF-16 takes units, so what
    // EncodeText fits into `cap` bytes fits into `cap` units.
    char encoded[1024];
    size_t room = cap < sizeof encoded ? cap : sizeof encoded;
    size_t encoded_len = 0;
    size_t used = EncodeText(codec, text, len, encoded, room, &encoded_len);
    *written = WidenUtf8(encoded, encoded_len, out, cap);
    return used;
}

size_t StoreName(const TextCodec& codec, const wchar_t* word, size_t len, char* name, size_t size) {
    // Four bytes at most for each unit pair, three for one unit: more than
    // any name that fits.
    char utf8[1024];
    size_t units = len < sizeof utf8 / 4 ? len : sizeof utf8 / 4;
    // A lone surrogate becomes U+FFFD, which the code page cannot hold.
    int n = units == 0 ? 0
                       : WideCharToMultiByte(CP_UTF8, 0, word, static_cast<int>(units), utf8,
                                             sizeof utf8, nullptr, nullptr);
    return DecodeName(codec, utf8, n > 0 ? static_cast<size_t>(n) : 0, name, size);
}
