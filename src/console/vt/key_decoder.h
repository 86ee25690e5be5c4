// The terminal key decoder: turns the bytes a terminal sends into key
// events. Pure (no I/O, no clock, no heap): the caller reads the bytes and
// passes the time, so it can be driven byte by byte from tests.
//
// Understood: plain bytes and UTF-8 characters, legacy CSI and SS3 keys with
// or without modifier parameters (xterm, VT220, rxvt, the Linux console), the
// kitty keyboard protocol (press, repeat and release), Windows Terminal's
// win32-input-mode (a record per key down and up), focus reports, and the
// replies to the start-up probe (cursor position, keyboard flags, device
// attributes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/keys/key_event.h"
#include "console/keys/virtual_keys.h"

// A lone ESC becomes the Escape key once this long has passed with no byte
// after it; any other unfinished sequence is dropped after the longer bound.
inline constexpr int64_t ESCAPE_TIMEOUT_MS = 50;
inline constexpr int64_t SEQUENCE_TIMEOUT_MS = 500;
// While a reply is due, a sequence that may still become one waits this
// long after each byte instead: over a slow link a reply can come a byte at
// a time, and its ESC is then no Escape key.
inline constexpr int64_t REPLY_GAP_MS = 400;

using KeyEventSink = void (*)(const KeyEvent& event, void* context);

// Parser state carried from one read to the next.
struct KeyDecoder {
    static constexpr int MAX_PARAMS = 6; // a win32-input-mode record has six
    static constexpr int MAX_SUBPARAMS = 3;
    // Replies to queries sent and not yet seen, counted up by the sender.
    // Every batch of queries ends with the device attributes query, which
    // every terminal answers, and answers last: its reply closes the cursor
    // reports still due. A CSI row;col R is a cursor report while one is
    // due, else a key (Shift+F3 and the like), whenever it arrives.
    int cursor_reports_due = 0;
    int attributes_due = 0;
    uint8_t state = 0;
    bool alt = false; // an ESC prefixed the key being decoded
    int64_t started_ms = 0;
    int64_t last_byte_ms = 0; // of the sequence being decoded
    // CSI / SS3 parameters: values saturate, extra ones are ignored.
    uint32_t params[MAX_PARAMS][MAX_SUBPARAMS] = {};
    uint8_t param_count = 0; // parameters begun (at most MAX_PARAMS are kept)
    uint8_t sub_index = 0;
    char marker = 0; // private marker ('?', '<', '=', '>') before the parameters
    bool malformed = false;
    uint16_t length = 0; // bytes of the current sequence
    // UTF-8 character being collected.
    uint32_t utf8_code = 0;
    uint8_t utf8_need = 0;
    uint8_t utf8_min_next = 0x80, utf8_max_next = 0xBF;
    // win32-input-mode: the keys whose last record was a down, one bit per
    // virtual-key code (a down record for one of them is a repeat), and the
    // first half of a character that came in two records (UTF-16).
    uint8_t win32_down[VK_COUNT / 8] = {};
    uint16_t win32_high_surrogate = 0;
};

// Decodes `len` bytes (none to only let time pass) that arrived at `now_ms`,
// calling `sink` once per complete event, in order. A sequence may be split
// across calls anywhere; an unfinished one is completed by a later call or
// timed out (see the timeouts above) when a call comes after its deadline.
// Never reads outside `bytes`; any byte string is accepted.
void DecodeKeys(KeyDecoder& decoder, const unsigned char* bytes, size_t len, int64_t now_ms,
                KeyEventSink sink, void* context);

// When a call with no bytes would time out the unfinished sequence: a time in
// the same clock as now_ms, or -1 when nothing is waiting.
int64_t KeyDeadline(const KeyDecoder& decoder);
