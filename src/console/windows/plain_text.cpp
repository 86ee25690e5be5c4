// PrintPlainText on Windows: UTF-16 to a console, as the game writes its
// text; to a file or a pipe the game's own bytes, as the C library would
// write them.
#include "platform/windows_api.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "console/text/codec.h"
#include "console/windows/windows_text.h"

namespace {

// Too large for the stack; used once, before anything else runs.
TextCodec plain_codec;

} // namespace

bool PrintPlainText(const char* text) {
    const size_t len = strlen(text);
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(output, &mode) == 0) {
        return fwrite(text, 1, len, stdout) == len && fflush(stdout) == 0;
    }
    if (!OpenCodec(plain_codec, TerminalEncoding::UTF8)) {
        return false;
    }
    bool written = true;
    for (size_t done = 0; done < len && written;) {
        wchar_t wide[1024];
        size_t n = 0;
        const size_t used = WidenText(plain_codec, text + done, len - done, wide, 1024, &n);
        done += used;
        DWORD count = 0;
        written = used > 0 &&
                  WriteConsoleW(output, wide, static_cast<DWORD>(n), &count, nullptr) != 0 &&
                  count == n;
    }
    CloseCodec(plain_codec);
    return written;
}
