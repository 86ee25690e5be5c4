/*
 * Models a terminal's side of the kitty keyboard protocol on plain data, with no input or output
 * of its own. HandleKittySequence updates the KittyKeyboard it is given, KittyFlags reads the
 * flags in force from it, and EncodeKey turns a key event into bytes under such flags. A sequence
 * must pass IsKittySequence before HandleKittySequence, which indexes and slices it without
 * checking its length.
 */
#include "kitty.h"

#include <cstdlib>
#include <cstring>

namespace e2e {

namespace {

constexpr int CURSOR_KEY_CODE = 1;
constexpr int ESCAPE_CODE_POINT = 27;
constexpr int FIRST_FUNCTIONAL_CODE = 57344; // the private use area kitty takes
constexpr int LEFT_SHIFT_CODE = 57441;

} // namespace

Key Up() {
    return {CURSOR_KEY_CODE, 'A', ""};
}
Key Down() {
    return {CURSOR_KEY_CODE, 'B', ""};
}
Key Right() {
    return {CURSOR_KEY_CODE, 'C', ""};
}
Key Left() {
    return {CURSOR_KEY_CODE, 'D', ""};
}
Key Enter() {
    return {13, 'u', "\r"};
}
Key Letter(char c) {
    return {c, 'u', std::string(1, c)};
}
Key LeftShift() {
    return {LEFT_SHIFT_CODE, 'u', "", KITTY_SHIFT};
}
Key Ctrl(char c) {
    // The low five bits give the control byte: 'c' (0x63) becomes 0x03, '\\' (0x5c) becomes 0x1c.
    return {c, 'u', std::string(1, static_cast<char>(c & 0x1f)), KITTY_CTRL};
}

int KittyFlags(const KittyKeyboard& keyboard) {
    if (!keyboard.speaks) {
        return 0;
    }
    // The top entry replaces those below it and the base; they are not combined.
    return keyboard.stack.empty() ? keyboard.base : keyboard.stack.back();
}

bool IsKittySequence(const std::string& sequence) {
    // A bare "\x1b[u" has three bytes and no marker, so the length test keeps it out.
    return sequence.back() == 'u' && sequence.size() > 3 &&
           std::strchr("?<>=", sequence[2]) != nullptr;
}

std::optional<std::string> HandleKittySequence(KittyKeyboard& keyboard,
                                               const std::string& sequence) {
    if (sequence[2] == '?') {
        keyboard.queries++;
    }
    if (!keyboard.speaks) {
        return std::nullopt;
    }
    // Drops the three leading bytes and the final 'u': "\x1b[>11u" leaves "11". An empty body
    // reads as 0.
    const std::string body = sequence.substr(3, sequence.size() - 4);
    int first = std::atoi(body.c_str());
    switch (sequence[2]) {
    case '?':
        return "\x1b[?" + std::to_string(KittyFlags(keyboard)) + "u";
    case '>':
        keyboard.stack.push_back(first);
        break;
    case '<':
        // No number pops one entry; a count beyond the depth just empties the stack.
        for (int k = body.empty() ? 1 : first; k > 0 && !keyboard.stack.empty(); k--) {
            keyboard.stack.pop_back();
        }
        break;
    case '=': {
        // Mode 1 sets the flags, 2 adds them, 3 takes them away.
        size_t semi = body.find(';');
        int mode = semi == std::string::npos ? 1 : std::atoi(body.c_str() + semi + 1);
        // A reference, so the entry in force changes in place: 11 with "2;3" becomes 9.
        int& flags = keyboard.stack.empty() ? keyboard.base : keyboard.stack.back();
        flags = mode == 1 ? first : mode == 2 ? (flags | first) : (flags & ~first);
        break;
    }
    }
    return std::nullopt;
}

KeyBytes EncodeKey(const Key& key, KeyAction action, int flags) {
    const bool cursor_key = key.final != 'u';
    const bool text_key =
        !cursor_key && key.code < FIRST_FUNCTIONAL_CODE && key.code != ESCAPE_CODE_POINT;
    const bool plain_text = text_key && (key.mods & ~KITTY_SHIFT) == 0;
    if (flags == 0 || (!(flags & KITTY_ALL_KEYS) && plain_text)) {
        if (action == KeyAction::RELEASE) {
            return {}; // legacy keys say nothing on release
        }
        // The bytes stay empty here; the legacy ones are in key.legacy.
        return {KeyBytes::LEGACY, ""};
    }
    if (!(flags & KITTY_ALL_KEYS) && !text_key && !cursor_key && key.code != ESCAPE_CODE_POINT) {
        return {}; // a modifier alone is reported only with all keys as codes
    }
    if (!(flags & KITTY_EVENT_TYPES)) {
        if (action == KeyAction::RELEASE) {
            return {};
        }
        // Without event types a repeat looks like another press.
        action = KeyAction::PRESS;
    }
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on chains of
    // string concatenations that start at a literal.
    std::string params;
    // Releasing Down gives ";1:3", hence "\x1b[1;1:3B"; pressing Ctrl+c gives "\x1b[99;5u".
    if (key.mods != 0 || action != KeyAction::PRESS) {
        params += ';';
        params += std::to_string(key.mods + 1);
        if (action != KeyAction::PRESS) {
            params += ':';
            params += std::to_string(static_cast<int>(action));
        }
    }
    KeyBytes out = {KeyBytes::ESCAPE_CODE, "\x1b["};
    if (cursor_key) {
        // The 1 only holds the first field's place, so an unmodified press is just "\x1b[B".
        out.bytes += params.empty() ? "" : "1";
        out.bytes += params;
        out.bytes += key.final;
    } else {
        out.bytes += std::to_string(key.code);
        out.bytes += params;
        out.bytes += 'u';
    }
    return out;
}

} // namespace e2e
