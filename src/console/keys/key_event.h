// A key event, whichever keyboard it comes from: a terminal's bytes
// (console/vt/key_decoder.h), the Windows console's records or a web page's
// key events. The key state (key_state.h) answers from these.
#pragma once

#include <cstdint>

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
