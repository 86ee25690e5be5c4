// The character set converter over Windows' own code page tables, through
// UTF-16. Rows C9 and FE of code page 949 are its user-defined area: Windows
// maps them to private-use characters, iconv rejects them. They are not text
// the game can show alike everywhere, so they are rejected here too, in both
// directions.
#include "console/text/charset.h"

#include "platform/windows_api.h"

namespace {

constexpr UINT CP949 = 949;

// Stands for an open direction: Windows' conversions need no handle.
char open_marker;

bool IsUserDefined(const char* pair, size_t len) {
    if (len != 2) {
        return false;
    }
    auto lead = static_cast<unsigned char>(pair[0]);
    auto trail = static_cast<unsigned char>(pair[1]);
    return (lead == 0xC9 || lead == 0xFE) && trail >= 0xA1;
}

// UTF-16 of in[0, in_len) in code page `from` into wide[0, 2), or 0.
int Widen(UINT from, const char* in, size_t in_len, wchar_t* wide) {
    return MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, in, static_cast<int>(in_len), wide, 2);
}

bool FromCp949(const char* in, size_t in_len, char* out, size_t* out_len) {
    wchar_t wide[2];
    int units = Widen(CP949, in, in_len, wide);
    if (units != 1 || IsUserDefined(in, in_len)) {
        return false;
    }
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, units, out, static_cast<int>(*out_len), nullptr,
                                nullptr);
    if (n <= 0) {
        return false;
    }
    *out_len = static_cast<size_t>(n);
    return true;
}

bool ToCp949(const char* in, size_t in_len, char* out, size_t* out_len) {
    wchar_t wide[2];
    int units = Widen(CP_UTF8, in, in_len, wide);
    if (units <= 0) {
        return false;
    }
    char bytes[4];
    BOOL defaulted = FALSE;
    int n = WideCharToMultiByte(CP949, WC_NO_BEST_FIT_CHARS, wide, units, bytes, sizeof bytes,
                                nullptr, &defaulted);
    if (n <= 0 || defaulted || static_cast<size_t>(n) > *out_len ||
        IsUserDefined(bytes, static_cast<size_t>(n))) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        out[i] = bytes[i];
    }
    *out_len = static_cast<size_t>(n);
    return true;
}

} // namespace

bool OpenCharset(Charset& charset) {
    CloseCharset(charset);
    if (IsValidCodePage(CP949) == 0) {
        return false;
    }
    charset.from_cp949 = &open_marker;
    charset.to_cp949 = &open_marker;
    return true;
}

void CloseCharset(Charset& charset) {
    charset.from_cp949 = nullptr;
    charset.to_cp949 = nullptr;
}

bool ConvertChar(const Charset& charset, CharsetDirection direction, const char* in, size_t in_len,
                 char* out, size_t* out_len) {
    if (direction == CharsetDirection::FROM_CP949) {
        return charset.from_cp949 != nullptr && FromCp949(in, in_len, out, out_len);
    }
    return charset.to_cp949 != nullptr && ToCp949(in, in_len, out, out_len);
}
