// The kitty keyboard protocol as the harness's terminal speaks it: the
// stack of flags the program pushes, its queries, and key events encoded
// as a kitty terminal sends them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace e2e {

// Progressive enhancement flags (`CSI > flags u`).
enum KittyFlag {
    KITTY_DISAMBIGUATE = 1,    // escape codes for keys that are ambiguous
    KITTY_EVENT_TYPES = 2,     // repeats and releases reported too
    KITTY_ALTERNATE_KEYS = 4,  // shifted and base-layout keys as well
    KITTY_ALL_KEYS = 8,        // every key as an escape code, text included
    KITTY_ASSOCIATED_TEXT = 16 // the text a key makes
};

// Modifier bits of a key; the protocol sends them plus one.
enum KittyModifier {
    KITTY_SHIFT = 1,
    KITTY_ALT = 2,
    KITTY_CTRL = 4,
};

// The event type field of a key (`CSI code ; mods : event u`).
enum class KeyAction {
    PRESS = 1,
    REPEAT = 2,
    RELEASE = 3,
};

// A key as a kitty terminal identifies it: the number and the final byte of
// its CSI form, and what a legacy terminal sends for a press.
struct Key {
    int code;           // unicode code point, 1 for the cursor keys
    char final;         // 'u', or the letter of a cursor key
    std::string legacy; // bytes a plain terminal sends; empty: none
    int mods = 0;       // KittyModifier bits
};
Key Up();
Key Down();
Key Left();
Key Right();
Key Enter();
Key Letter(char c);
Key LeftShift();
Key Ctrl(char c);

// The protocol's state in the terminal.
struct KittyKeyboard {
    bool speaks = false;    // the terminal has the protocol at all
    std::vector<int> stack; // pushed flags, bottom first
    int base = 0;           // flags set with nothing pushed
    int queries = 0;        // `CSI ? u` seen, answered or not
};

// The flags in force now.
int KittyFlags(const KittyKeyboard& keyboard);
// Whether `sequence` (a whole CSI sequence) is one of the protocol's.
bool IsKittySequence(const std::string& sequence);
// Follows a push, pop, set or query; the reply the terminal sends, if any.
std::optional<std::string> HandleKittySequence(KittyKeyboard& keyboard,
                                               const std::string& sequence);

// What a key event sends under the flags in force.
struct KeyBytes {
    enum { NOTHING, LEGACY, ESCAPE_CODE } kind = NOTHING;
    std::string bytes; // for ESCAPE_CODE
};
KeyBytes EncodeKey(const Key& key, KeyAction action, int flags);

} // namespace e2e
