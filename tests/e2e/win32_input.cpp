/*
 * Turns key events and typed text into win32-input-mode records. A key is first mapped to a record
 * holding its key codes, character and modifier state, and the encoder then adds whether it is
 * down and the repeat count. Text goes through the same path, one press and release per character.
 */
#include "win32_input.h"

#include <cctype>

namespace e2e {

namespace {

// Control-key state bits.
constexpr int LEFT_ALT = 0x02;
constexpr int LEFT_CTRL = 0x08;
constexpr int SHIFT = 0x10;
constexpr int ENHANCED_KEY = 0x100; // the arrows and the other keys of the grey block

constexpr int LEFT_SHIFT_CODE = 57441, LEFT_CTRL_CODE = 57442; // kitty's numbers

struct Record {
    int vk, scan, unit, state;
};

int StateOfMods(int mods) {
    return ((mods & KITTY_SHIFT) != 0 ? SHIFT : 0) | ((mods & KITTY_ALT) != 0 ? LEFT_ALT : 0) |
           ((mods & KITTY_CTRL) != 0 ? LEFT_CTRL : 0);
}

Record RecordOf(const Key& key) {
    const int state = StateOfMods(key.mods);
    // Arrows are told by their final letter, before the code is looked at, and carry no character.
    switch (key.final) {
    case 'A':
        return {0x26, 72, 0, state | ENHANCED_KEY};
    case 'B':
        return {0x28, 80, 0, state | ENHANCED_KEY};
    case 'C':
        return {0x27, 77, 0, state | ENHANCED_KEY};
    case 'D':
        return {0x25, 75, 0, state | ENHANCED_KEY};
    default:
        break;
    }
    if (key.code == LEFT_SHIFT_CODE) {
        return {0x10, 42, 0, state};
    }
    if (key.code == LEFT_CTRL_CODE) {
        return {0x11, 29, 0, state};
    }
    if (key.code == '\r') {
        return {0x0D, 28, '\r', state};
    }
    const int upper = std::toupper(key.code);
    const int vk = std::isalnum(key.code) ? upper : 0;
    // Ctrl with a letter types its control code; "\" is the key left of
    // Backspace on a US keyboard.
    if ((key.mods & KITTY_CTRL) != 0 && key.code < 128 &&
        (std::isalpha(key.code) || key.code == '\\')) {
        // Ctrl+c, code 0x63, gives key 0x43 and character 0x63 & 0x1f = 3.
        return {key.code == '\\' ? 0xDC : upper, 0, key.code & 0x1f, state};
    }
    return {vk, 0, key.code, state};
}

std::string Encode(const Record& r, bool down, int repeats) {
    std::string out = "\x1b[";
    for (int field : {r.vk, r.scan, r.unit, down ? 1 : 0, r.state, repeats}) {
        out += std::to_string(field);
        out += ';';
    }
    // The last separator becomes the terminator: Up pressed without modifiers ends as
    // 38;72;0;1;256;1_ after the escape and bracket.
    out.back() = '_';
    return out;
}

} // namespace

std::string EncodeWin32Key(const Key& key, KeyAction action, int repeats) {
    return Encode(RecordOf(key), action != KeyAction::RELEASE, repeats);
}

std::string EncodeWin32Text(const std::string& text) {
    std::string out;
    // Unsigned, since a negative char would pass the control code test below.
    for (unsigned char c : text) {
        // Byte 3 becomes 'C', then Ctrl with 'c'; a carriage return stays itself, so it is sent as
        // Enter.
        Key key = c < 0x20 && c != '\r' ? Ctrl(static_cast<char>(std::tolower(c + 0x40)))
                                        : Letter(static_cast<char>(c));
        out += EncodeWin32Key(key, KeyAction::PRESS) + EncodeWin32Key(key, KeyAction::RELEASE);
    }
    return out;
}

} // namespace e2e
