// The text log.
#include "console/core/text_log.h"

#include <cstring>

void LogText(TextLog& log, const char* text, size_t len) {
    // Once whole is false, later texts are refused even if they would fit, so the log never has a
    // gap.
    if (!log.whole || log.len + len > TEXT_LOG_SIZE) {
        log.whole = false;
        return;
    }
    memcpy(log.bytes + log.len, text, len);
    log.len += len;
}

int LoggedRows(const TextLog& log, int cols) {
    int rows = 1;
    int col = 0;
    for (size_t i = 0; i < log.len; ++i) {
        unsigned char c = static_cast<unsigned char>(log.bytes[i]);
        if (c == '\n') {
            ++rows;
            col = 0;
            continue;
        }
        int width = 1;
        if (c >= 0x81 && c <= 0xFE && i + 1 < log.len) {
            width = 2;
            ++i;
        }
        // With 80 columns, a double-byte character at column 79 wraps whole, while text that
        // exactly fills the row adds none yet.
        if (col + width > cols) {
            ++rows;
            col = 0;
        }
        col += width;
    }
    return rows;
}
