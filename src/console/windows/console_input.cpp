// The console's input: key records into the key state, and the name read
// as a line.
#include "console/windows/windows_device.h"

#include "console/windows/windows_keys.h"
#include "console/windows/windows_text.h"

namespace {

void ApplyRecord(const INPUT_RECORD& record) {
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        device.resize_event = true;
    } else {
        ApplyInputRecord(device.keys, record);
    }
}

bool IsSpace(WCHAR c) {
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

} // namespace

// Waits up to `timeout_ms` (INFINITE: no limit) for input and applies what
// arrived, and what arrives besides in a few reads at most: a sample never
// waits. The wait itself is what makes the console hand out its events
// (wine's console reports none to a mere count). False once the input is
// gone.
bool PumpInput(DWORD timeout_ms) {
    for (int reads = 0; reads < 8; ++reads) {
        DWORD ready = api.wait(device.input, reads == 0 ? timeout_ms : 0);
        if (ready == WAIT_TIMEOUT) {
            return true;
        }
        if (ready != WAIT_OBJECT_0) {
            return false;
        }
        INPUT_RECORD records[64];
        DWORD count = 0;
        if (!api.read_input(device.input, records, 64, &count)) {
            return false;
        }
        for (DWORD i = 0; i < count; ++i) {
            ApplyRecord(records[i]);
        }
    }
    return true;
}

// One word typed at the console: white space before it skipped, lines read
// until a word has been seen, the rest of its line read and dropped.
void ReadConsoleName(const TextCodec& codec, char* name, size_t size) {
    // Enough for any name that fits: each character is at least one byte.
    constexpr size_t WORD_UNITS = 256;
    static WCHAR word[WORD_UNITS];
    size_t len = 0;
    bool in_word = false;
    bool word_done = false;
    WCHAR line[256];
    for (;;) {
        DWORD count = 0;
        if (!api.read_line(device.input, line, 256, &count, nullptr) || count == 0) {
            break;
        }
        bool line_end = false;
        for (DWORD i = 0; i < count; ++i) {
            WCHAR c = line[i];
            line_end = line_end || c == L'\n';
            if (c == 0x1A && !in_word && !word_done) {
                word_done = true; // Ctrl+Z: the end of input
            } else if (IsSpace(c)) {
                word_done = word_done || in_word;
                in_word = false;
            } else if (!word_done) {
                in_word = true;
                if (len < WORD_UNITS) {
                    word[len++] = c;
                }
            }
        }
        if (line_end && (word_done || in_word)) {
            break;
        }
    }
    StoreName(codec, word, len, name, size);
}
