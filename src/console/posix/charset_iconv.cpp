// The character set converter over glibc's iconv.
#include "console/text/charset.h"

#include <cstring>
#include <iconv.h>

namespace {

const iconv_t NO_ICONV = reinterpret_cast<iconv_t>(-1);

void* Open(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    // iconv_open fails with (iconv_t)-1; null stands for that from here on, so Close and
    // ConvertChar need only a null test.
    return cd == NO_ICONV ? nullptr : static_cast<void*>(cd);
}

void Close(void*& handle) {
    if (handle != nullptr) {
        iconv_close(static_cast<iconv_t>(handle));
        handle = nullptr;
    }
}

} // namespace

bool OpenCharset(Charset& charset) {
    // Handles of an earlier open are closed first, so both must be null or valid on entry.
    CloseCharset(charset);
    charset.from_cp949 = Open("UTF-8", "CP949");
    charset.to_cp949 = Open("CP949", "UTF-8");
    // If only one direction opens, its handle stays open until CloseCharset.
    return charset.from_cp949 != nullptr && charset.to_cp949 != nullptr;
}

void CloseCharset(Charset& charset) {
    Close(charset.from_cp949);
    Close(charset.to_cp949);
}

// On entry out_len holds the room in out, on success the bytes written; a failure leaves it
// unchanged. From CP949, A1 E1 becomes E2 96 A0, so 3.
bool ConvertChar(const Charset& charset, CharsetDirection direction, const char* in, size_t in_len,
                 char* out, size_t* out_len) {
    void* handle =
        direction == CharsetDirection::FROM_CP949 ? charset.from_cp949 : charset.to_cp949;
    char buffer[8];
    if (handle == nullptr || in_len > sizeof buffer) {
        return false;
    }
    auto cd = static_cast<iconv_t>(handle);
    memcpy(buffer, in, in_len); // iconv takes its input as non-const
    char* in_ptr = buffer;
    char* out_ptr = out;
    size_t in_left = in_len;
    size_t out_left = *out_len;
    size_t result = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    // Done before the result is tested, so a failed conversion leaves no state for the next
    // character either.
    iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
    if (result == static_cast<size_t>(-1) || in_left != 0) {
        return false;
    }
    *out_len = static_cast<size_t>(out_ptr - out);
    return true;
}
