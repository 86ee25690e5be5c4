// Output as UTF-16 through WriteConsoleW, or the game's own bytes to a file.
#include "console/windows/windows_device.h"

#include "console/windows/windows_text.h"

namespace {

constexpr size_t WIDE_UNITS = 16384;
WCHAR wide[WIDE_UNITS];

// The length of the longest start of bytes[0, len) that ends on a whole
// UTF-8 character and is at most `cap` bytes long.
size_t WholeUtf8(const char* bytes, size_t len, size_t cap) {
    if (len <= cap) {
        return len;
    }
    size_t n = cap;
    while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80) {
        --n;
    }
    return n;
}

} // namespace

void WriteWide(const WCHAR* text, size_t len) {
    DWORD done = 0;
    if (len > 0) {
        api.write(device.output, text, static_cast<DWORD>(len), &done, nullptr);
    }
}

// UTF-8 to the console as UTF-16; to a file or a pipe as the game's own
// code page 949 bytes, as the C library would write them.
void WriteUtf8(const char* bytes, size_t len) {
    while (len > 0) {
        size_t part = WholeUtf8(bytes, len, WIDE_UNITS / 2);
        size_t units = WidenUtf8(bytes, part, wide, WIDE_UNITS);
        if (device.output_is_console) {
            WriteWide(wide, units);
        } else {
            static char code_page[WIDE_UNITS * 2];
            int n = WideCharToMultiByte(949, 0, wide, static_cast<int>(units), code_page,
                                        sizeof code_page, nullptr, nullptr);
            DWORD done = 0;
            if (n > 0) {
                api.write_file(device.output, code_page, static_cast<DWORD>(n), &done, nullptr);
            }
        }
        bytes += part;
        len -= part;
    }
}
