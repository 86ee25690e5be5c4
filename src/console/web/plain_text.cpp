// PrintPlainText in a web page: the page's terminal, in UTF-8. The page
// starts the game with no arguments, so only a page of another making asks
// for it.
#include <cstring>

#include "console/console.h"
#include "console/device.h"
#include "console/text/codec.h"

namespace {

// Too large for the stack; used once, before anything else runs.
TextCodec plain_codec;

} // namespace

bool PrintPlainText(const char* text) {
    if (!OpenCodec(plain_codec, TerminalEncoding::UTF8)) {
        return false;
    }
    const size_t len = strlen(text);
    for (size_t done = 0; done < len;) {
        char out[1024];
        size_t n = 0;
        const size_t used = EncodeText(plain_codec, text + done, len - done, out, sizeof out, &n);
        if (used == 0) {
            break;
        }
        done += used;
        DeviceWrite(out, n);
    }
    CloseCodec(plain_codec);
    return true;
}
