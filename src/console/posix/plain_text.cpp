// PrintPlainText on a POSIX system: the locale's character set, as the
// console takes it when it opens, and stdio.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <langinfo.h>

#include "console/console.h"
#include "console/text/codec.h"

namespace {

// Too large for the stack; used once, before anything else runs.
TextCodec plain_codec;

} // namespace

bool PrintPlainText(const char* text) {
    setlocale(LC_CTYPE, "");
    if (!OpenCodec(plain_codec, EncodingOfCodeset(nl_langinfo(CODESET)))) {
        return false;
    }
    const size_t len = strlen(text);
    bool written = true;
    for (size_t done = 0; done < len && written;) {
        char out[1024];
        size_t n = 0;
        const size_t used = EncodeText(plain_codec, text + done, len - done, out, sizeof out, &n);
        done += used;
        written = used > 0 && fwrite(out, 1, n, stdout) == n;
    }
    CloseCodec(plain_codec);
    return fflush(stdout) == 0 && written && !ferror(stdout);
}
