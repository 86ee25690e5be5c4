// What the console answers from: the key events of key_decoder.h turned into
// keys held and pressed and the parts of presses a key wait takes, and the
// terminal's replies to the start-up probe. Pure, like the decoder: the
// caller reads the bytes and passes the time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "key_decoder.h"
#include "virtual_keys.h"

// A control key that a terminal in the kitty mode sends as an escape
// sequence, where a plain terminal would raise the signal itself.
enum class KeySignal : uint8_t { NONE, INTERRUPT, QUIT, SUSPEND };

inline constexpr int MAX_WAIT_PARTS = 64;

// The kitty flag that makes the terminal report repeats and releases.
inline constexpr uint32_t KITTY_EVENT_TYPES = 2;

struct KeyState {
    // The terminal reports releases (kitty protocol), so `down` is kept.
    bool kitty = false;
    bool down[VK_COUNT] = {};    // held: from press or repeat until release
    bool pressed[VK_COUNT] = {}; // pressed or repeated since last sampled
    // Parts of key presses not yet taken by a key wait: 1 for a key that
    // types a character, 2 for a key with a two-part code.
    int wait_parts = 0;
    KeySignal signal = KeySignal::NONE; // to raise, then reset by the caller
};

// The terminal's answers to the start-up probe, whenever they arrive: two
// cursor reports, before and after a glyph, then keyboard flags (only from
// a terminal with the kitty protocol), then the device attributes.
struct ProbeReplies {
    int cursor_reports = 0;        // seen so far
    int row[2] = {}, col[2] = {};  // the first two, 1-based
    bool flags_reply = false;      // keyboard flags reported before the attributes
    bool attributes_reply = false; // device attributes reported
};

// The console's keyboard input: the decoder's state between reads, and what
// its events are applied to.
struct Keyboard {
    KeyDecoder decoder;
    KeyState keys;
    ProbeReplies probe;
};

// Updates the key state or the probe's replies by one event. A keyboard
// flags report after the probe (the answer to a query sent after pushing the
// flags) without event types ends the kitty mode.
void ApplyKeyEvent(KeyState& keys, ProbeReplies& probe, const KeyEvent& event);

// Columns the probe's glyph took: the second cursor report less the first,
// 1 or 2; 0 while unknown (a report missing, or the glyph clipped at the
// right margin).
int GlyphColumns(const ProbeReplies& probe);

// Decodes bytes into the keyboard (DecodeKeys, then ApplyKeyEvent).
void FeedKeys(Keyboard& keyboard, const unsigned char* bytes, size_t len, int64_t now_ms);

// Whether `vk` counts as down in this sample: held (kitty mode), or pressed
// since the last sample of that key. Clears the pressed latch.
bool SampleKey(KeyState& keys, int vk);

// Takes one queued part of a key press for a key wait; false if none.
bool TakeWaitPart(KeyState& keys);

// Every key up and every latch cleared (focus lost, or a key wait ended).
void ReleaseAllKeys(KeyState& keys);
void ClearKeyLatches(KeyState& keys);
