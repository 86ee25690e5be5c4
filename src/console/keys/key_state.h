// What the console answers from: key events (from a terminal's decoder, the
// Windows console's records or a web page) turned into keys held and
// pressed and the parts of presses a key wait takes. Pure: the caller
// passes the events.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/keys/key_event.h"
#include "console/keys/virtual_keys.h"

inline constexpr int MAX_WAIT_PARTS = 64;

struct KeyState {
    // The keyboard reports releases (the kitty protocol, a Windows console,
    // a web page), so `down` is kept from press to release.
    bool reports_releases = false;
    bool down[VK_COUNT] = {};    // held: from press or repeat until release
    bool pressed[VK_COUNT] = {}; // pressed or repeated since last sampled
    // Held since its press ended a key wait: counts as up, repeats and all,
    // until it is let go.
    bool spent[VK_COUNT] = {};
    // Held on a terminal without releases by the X server's word, until it
    // reports the key up (held_arrows.h).
    bool held_by_x[VK_COUNT] = {};
    // Parts of key presses not yet taken by a key wait: 1 for a key that
    // types a character, 2 for a key with a two-part code.
    int wait_parts = 0;
    // Ctrl+L repaints the screen instead of typing (set while frames show),
    // and a repaint was asked for, until the caller takes it.
    bool repaint_key = false;
    bool repaint = false;
};

// Updates the key state by one key or focus event; the replies to the
// terminal's queries are not keys and leave it as it is. On a screen with
// frames (keys.repaint_key) Ctrl+L asks for a repaint and is no key. A
// signal key (IsSignalKey) only holds or lets go: a terminal raises its
// signal (terminal_keyboard.h), a page leaves it to the browser.
void ApplyKeyEvent(KeyState& keys, const KeyEvent& event);

// A press of Ctrl+C, Ctrl+\ or Ctrl+Z as the kitty protocol reports it
// (Shift and the lock keys aside), where a plain terminal would raise the
// signal itself.
bool IsSignalKey(const KeyEvent& event);

// Whether `vk` counts as down in this sample: held (kitty mode), or pressed
// since the last sample of that key, and not spent. Clears the pressed latch.
bool SampleKey(KeyState& keys, int vk);
// The same, without sampling: the latch stays.
bool KeyCounts(const KeyState& keys, int vk);

// Takes one queued part of a key press for a key wait; false if none.
bool TakeWaitPart(KeyState& keys);

// Every key up and every latch cleared (focus lost, or a key wait ended).
void ReleaseAllKeys(KeyState& keys);
void ClearKeyLatches(KeyState& keys);
// A key wait has ended: the latches cleared, and the keys still held spent.
void SpendHeldKeys(KeyState& keys);
