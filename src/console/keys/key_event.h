// A key event, whichever keyboard it comes from: a terminal's bytes
// (console/vt/key_decoder.h), the Windows console's records or a web page's
// key events. The key state (key_state.h) answers from these.
#pragma once

#include <cstdint>

#include "console/keys/virtual_keys.h"

// Modifier bits, as the kitty and xterm protocols number them (their
// parameter minus one); the game tells only these apart.
inline constexpr uint8_t MOD_SHIFT = 1;
inline constexpr uint8_t MOD_ALT = 2;
inline constexpr uint8_t MOD_CTRL = 4;

enum class KeyEventType : uint8_t {
    KEY,
    FOCUS_IN,
    FOCUS_OUT,
    CURSOR_REPORT,     // CSI row;col R, only while a report is due
    KEYBOARD_FLAGS,    // CSI ? flags u: the terminal speaks the kitty protocol
    DEVICE_ATTRIBUTES, // CSI ? ... c: the answer that ends a batch of queries
};

enum class KeyAction : uint8_t { PRESS, REPEAT, RELEASE };

struct KeyEvent {
    KeyEventType type = KeyEventType::KEY;
    KeyAction action = KeyAction::PRESS;
    uint8_t mods = 0;      // MOD_* bits, Super, Hyper and Meta above them; no lock keys
    int vk = 0;            // virtual-key code, 0 for a key IsKeyDown cannot name
    uint32_t code = 0;     // the character the key types (control codes too), 0 if none
    bool two_part = false; // arrows, Insert, Delete, Home, End, PgUp, PgDn, F1-F12
    // A win32-input-mode record: the terminal reports this key's release too,
    // whatever mode the key state is in.
    bool release_follows = false;
    int row = 0, col = 0; // CURSOR_REPORT, 1-based
    uint32_t flags = 0;   // KEYBOARD_FLAGS
};

// The keys that _getch reports in two parts (224, then the code) when they
// type no character: the arrows, Home, End, Page Up and Down, Insert,
// Delete, and the function keys.
inline bool HasTwoPartCode(int vk) {
    return (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE ||
           (vk >= VK_F1 && vk < VK_F1 + 12);
}

// The MOD_* bits of a Windows key record's control-key state, as the
// console gives it and win32-input-mode sends it: Alt and Ctrl on either
// side, Shift.
inline uint8_t ModsOfControlKeyState(uint32_t state) {
    constexpr uint32_t ALT = 0x01 | 0x02;  // right, left
    constexpr uint32_t CTRL = 0x04 | 0x08; // right, left
    constexpr uint32_t SHIFT = 0x10;
    uint8_t mods = 0;
    mods |= (state & SHIFT) != 0 ? MOD_SHIFT : 0;
    mods |= (state & ALT) != 0 ? MOD_ALT : 0;
    mods |= (state & CTRL) != 0 ? MOD_CTRL : 0;
    return mods;
}
