// A terminal's keyboard: the bytes it sends, decoded (key_decoder.h) into
// the key state, and its replies to the queries the console sends (the
// start-up probe, the checks at exit) kept apart from the keys. Pure, like
// the decoder: the caller reads the bytes and passes the time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/keys/held_arrows.h"
#include "console/keys/key_state.h"
#include "console/vt/key_decoder.h"

// The kitty flag that makes the terminal report repeats and releases.
inline constexpr uint32_t KITTY_EVENT_TYPES = 2;

// The terminal's answers to the start-up probe, whenever they arrive: two
// cursor reports, before and after a glyph, then keyboard flags (only from
// a terminal with the kitty protocol), then the device attributes.
struct ProbeReplies {
    int cursor_reports = 0;        // seen so far
    int row[2] = {}, col[2] = {};  // the first two, 1-based
    bool flags_reply = false;      // keyboard flags reported before the attributes
    bool attributes_reply = false; // device attributes reported
};

// A control key that a terminal in the kitty mode sends as an escape
// sequence, where a plain terminal would raise the signal itself.
enum class KeySignal : uint8_t { NONE, INTERRUPT, QUIT, SUSPEND };

struct Keyboard {
    KeyDecoder decoder;
    KeyState keys;
    ProbeReplies probe;
    KeySignal signal = KeySignal::NONE; // to raise, then reset by the caller
    // The arrows as the X server reported them when the bytes being fed
    // arrived; not known where there is no such report.
    ArrowsReport arrows;
    // The kitty flags were pushed and asked for; their answer not yet read.
    bool flags_answer_due = false;
};

// The kitty flags have gone out, and a query of them after the push. Keys
// the terminal sent before it saw the push come as a plain terminal sends
// them, with no release to follow, and keys after it look the same: until
// the answer to that query, which comes after all of them, each key counts
// as on a terminal without releases. The answer turns the reports of
// releases on if its flags have the event types.
void AwaitKittyFlags(Keyboard& keyboard);

// Updates the key state or the probe's replies by one event, an arrow's
// press judged by the X server's report (held_arrows.h); a signal key
// (IsSignalKey) sets the signal to raise; the answer that AwaitKittyFlags
// waits for sets whether releases are reported.
void ApplyTerminalEvent(Keyboard& keyboard, const KeyEvent& event);

// Columns the probe's glyph took: the second cursor report less the first,
// 1 or 2; 0 while unknown (a report missing, or the glyph clipped at the
// right margin).
int GlyphColumns(const ProbeReplies& probe);

// Decodes bytes into the keyboard (DecodeKeys, then ApplyTerminalEvent).
void FeedKeys(Keyboard& keyboard, const unsigned char* bytes, size_t len, int64_t now_ms);
