// The terminal key decoder: a byte-at-a-time state machine over the forms
// listed in key_decoder.h.
#include "console/vt/key_decoder.h"

namespace {

// Decoder states.
enum : uint8_t {
    GROUND,
    ESCAPE,     // ESC seen
    CSI,        // ESC [
    LINUX_FKEY, // ESC [ [ (F1-F5 on the Linux console)
    SS3,        // ESC O
    UTF8,       // inside a multi-byte character
    CSI_IGNORE, // an overlong sequence, skipped up to its final byte
};

constexpr uint32_t PARAM_LIMIT = 99999999; // above every key number, and v * 10 + 9 fits
constexpr uint16_t MAX_SEQUENCE = 64;
constexpr uint32_t REPLACEMENT = 0xFFFD;

struct Sink {
    KeyEventSink sink;
    void* context;
};

void Emit(KeyDecoder& d, const Sink& out, KeyEvent event) {
    if (event.type == KeyEventType::KEY && d.alt) {
        event.mods |= MOD_ALT;
    }
    d.alt = false;
    out.sink(event, out.context);
}

int VkOfChar(uint32_t c) {
    if (c >= 'a' && c <= 'z') {
        return static_cast<int>(c - 'a' + 'A');
    }
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return static_cast<int>(c);
    }
    switch (c) {
    case ' ':
        return VK_SPACE;
    case '\r':
    case '\n':
        return VK_RETURN;
    case '\t':
        return VK_TAB;
    case 0x08:
    case 0x7F:
        return VK_BACK;
    case 0x1B:
        return VK_ESCAPE;
    default:
        break;
    }
    if (c >= 0x01 && c <= 0x1A) { // Ctrl+letter
        return static_cast<int>('A' + c - 1);
    }
    return 0;
}

KeyEvent CharKey(uint32_t code) {
    KeyEvent e;
    e.code = code;
    e.vk = VkOfChar(code);
    return e;
}

// A key that types nothing; the navigation and function keys have a
// two-part code.
KeyEvent FunctionKey(int vk) {
    KeyEvent e;
    e.vk = vk;
    e.two_part = vk != 0;
    return e;
}

// A key that neither types nor has a two-part code (modifiers, locks, media).
KeyEvent SilentKey() {
    return KeyEvent{};
}

KeyEvent KeyOfLetter(char final) {
    switch (final) {
    case 'A':
        return FunctionKey(VK_UP);
    case 'B':
        return FunctionKey(VK_DOWN);
    case 'C':
        return FunctionKey(VK_RIGHT);
    case 'D':
        return FunctionKey(VK_LEFT);
    case 'H':
        return FunctionKey(VK_HOME);
    case 'F':
        return FunctionKey(VK_END);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        return FunctionKey(VK_F1 + (final - 'P'));
    default: // 'E': the keypad's middle key
        return SilentKey();
    }
}

// rxvt's modified arrows: a lower-case final, "ESC [ a" with Shift and
// "ESC O a" with Ctrl.
KeyEvent RxvtArrow(unsigned char final, uint8_t mods) {
    KeyEvent e = KeyOfLetter(static_cast<char>(final - 'a' + 'A'));
    e.mods = mods;
    return e;
}

bool KeyOfTilde(uint32_t number, KeyEvent& e) {
    // "CSI n ~": 1/7 Home and 4/8 End (VT220, rxvt), F1-F5 = 11-15,
    // F6-F10 = 17-21, F11 = 23, F12 = 24.
    static constexpr struct {
        uint8_t number;
        int vk;
    } TILDE_KEYS[] = {
        {1, VK_HOME},    {2, VK_INSERT},  {3, VK_DELETE},  {4, VK_END},      {5, VK_PRIOR},
        {6, VK_NEXT},    {7, VK_HOME},    {8, VK_END},     {11, VK_F1},      {12, VK_F1 + 1},
        {13, VK_F1 + 2}, {14, VK_F1 + 3}, {15, VK_F1 + 4}, {17, VK_F1 + 5},  {18, VK_F1 + 6},
        {19, VK_F1 + 7}, {20, VK_F1 + 8}, {21, VK_F1 + 9}, {23, VK_F1 + 10}, {24, VK_F1 + 11},
    };
    for (const auto& key : TILDE_KEYS) {
        if (number == key.number) {
            e = FunctionKey(key.vk);
            return true;
        }
    }
    if (number >= 25 && number <= 34) { // F13 and up
        e = SilentKey();
        return true;
    }
    return false;
}

// Kitty's key numbers: Unicode for keys that type, private-use codes for
// the rest. The keypad has its own numbers.
bool KeyOfKittyCode(uint32_t code, KeyEvent& e) {
    constexpr uint32_t KP_0 = 57399, KP_DECIMAL = 57409, KP_LEFT = 57417, KP_BEGIN = 57427;
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return false;
    }
    if (code >= KP_0 && code < KP_DECIMAL) {
        e = CharKey('0' + (code - KP_0));
        return true;
    }
    if (code >= KP_DECIMAL && code < KP_LEFT) {
        static constexpr char KEYPAD_TEXT[] = "./*-+\r=,";
        e = CharKey(static_cast<unsigned char>(KEYPAD_TEXT[code - KP_DECIMAL]));
        return true;
    }
    if (code >= KP_LEFT && code < KP_BEGIN) {
        static constexpr int KEYPAD_VK[] = {VK_LEFT, VK_RIGHT, VK_UP,  VK_DOWN,   VK_PRIOR,
                                            VK_NEXT, VK_HOME,  VK_END, VK_INSERT, VK_DELETE};
        e = FunctionKey(KEYPAD_VK[code - KP_LEFT]);
        return true;
    }
    if (code >= 0xE000 && code <= 0xF8FF) { // modifiers, locks, F13+, media keys
        e = SilentKey();
        return true;
    }
    e = CharKey(code);
    return true;
}

void ResetParams(KeyDecoder& d) {
    for (auto& p : d.params) {
        for (auto& s : p) {
            s = 0;
        }
    }
    d.param_count = 0;
    d.sub_index = 0;
    d.marker = 0;
    d.malformed = false;
}

uint32_t Param(const KeyDecoder& d, int index, int sub = 0) {
    if (index >= d.param_count || index >= KeyDecoder::MAX_PARAMS) {
        return 0;
    }
    return d.params[index][sub];
}

// A modifier parameter is one more than its bits; 0 and 1 mean none.
void ApplyModifierParam(uint32_t param, KeyEvent& e) {
    constexpr uint32_t MODIFIER_BITS = 0x3F; // Shift to Meta; Caps Lock and Num Lock dropped
    if (param > 1) {
        e.mods = static_cast<uint8_t>((param - 1) & MODIFIER_BITS);
    }
}

// Modifiers and event type from the second parameter, "mods:event".
void ApplyModifiers(const KeyDecoder& d, KeyEvent& e) {
    ApplyModifierParam(Param(d, 1), e);
    switch (Param(d, 1, 1)) {
    case 2:
        e.action = KeyAction::REPEAT;
        break;
    case 3:
        e.action = KeyAction::RELEASE;
        break;
    default:
        break;
    }
}

// win32-input-mode: "CSI Vk ; Sc ; Uc ; Kd ; Cs ; Rc _", the fields of the
// Windows console's key event record (virtual-key code, scan code, UTF-16
// unit, key down, control-key state, repeat count). An omitted field is 0,
// the repeat count 1. The virtual-key codes are the game's own.
constexpr int VK_PACKET = 0xE7; // a character with no key behind it (an IME, a paste)

// The record's character: a UTF-16 pair comes as two records, the first
// of which makes no event. 0 for none; false for a record to drop.
bool Win32Character(KeyDecoder& d, uint32_t unit, bool down, uint32_t& code) {
    constexpr uint32_t HIGH = 0xD800, LOW = 0xDC00, END = 0xE000;
    code = 0;
    if (unit >= HIGH && unit < LOW) {
        if (down) {
            d.win32_high_surrogate = static_cast<uint16_t>(unit);
        }
        return false;
    }
    if (!down) {
        code = unit;
        return unit < LOW || unit >= END;
    }
    uint32_t high = d.win32_high_surrogate;
    d.win32_high_surrogate = 0;
    if (unit >= LOW && unit < END) {
        code = high != 0 ? 0x10000 + ((high - HIGH) << 10) + (unit - LOW) : REPLACEMENT;
    } else {
        code = unit;
    }
    return true;
}

void DispatchWin32(KeyDecoder& d, const Sink& out) {
    const uint32_t vk = Param(d, 0), unit = Param(d, 2), control_state = Param(d, 4);
    const bool down = Param(d, 3) != 0;
    const uint32_t repeats = d.param_count >= 6 ? Param(d, 5) : 1;
    uint32_t code = 0;
    if (unit > 0xFFFF || !Win32Character(d, unit, down, code)) {
        return;
    }
    const int key = vk < VK_COUNT && static_cast<int>(vk) != VK_PACKET ? static_cast<int>(vk) : 0;
    KeyEvent e;
    e.release_follows = true;
    e.mods = ModsOfControlKeyState(control_state);
    if (code != 0) {
        // Ctrl+letter types a control code; the key is named by its letter,
        // as the kitty protocol names it, and so is Ctrl+\.
        if ((e.mods & MOD_CTRL) != 0 && code < 0x20) {
            if (key >= 'A' && key <= 'Z') {
                code = static_cast<uint32_t>(key - 'A' + 'a');
            } else if (code == 0x1C) {
                code = '\\';
            }
        }
        e.code = code;
        e.vk = key != 0 ? key : VkOfChar(code);
    } else if (key == 0) {
        return; // neither a key nor a character
    } else {
        e.vk = key; // modifiers and locks type nothing and have no two-part code
        e.two_part = HasTwoPartCode(key);
    }
    uint8_t& byte = d.win32_down[key / 8];
    const uint8_t bit = static_cast<uint8_t>(1u << (key % 8));
    if (!down) {
        e.action = KeyAction::RELEASE;
        byte = static_cast<uint8_t>(byte & ~bit);
    } else {
        // A character with no key is pressed anew each time.
        bool held = key != 0 && (byte & bit) != 0;
        e.action = held || repeats > 1 ? KeyAction::REPEAT : KeyAction::PRESS;
        byte = static_cast<uint8_t>(key != 0 ? byte | bit : byte);
    }
    Emit(d, out, e);
}

// A lost focus loses the releases of the keys held meanwhile.
void ForgetWin32Keys(KeyDecoder& d) {
    for (uint8_t& byte : d.win32_down) {
        byte = 0;
    }
}

void DispatchCsi(KeyDecoder& d, const Sink& out, unsigned char final) {
    if (d.malformed) {
        return;
    }
    KeyEvent e;
    if (d.marker == '?') {
        if (final == 'u') {
            e.type = KeyEventType::KEYBOARD_FLAGS;
            e.flags = Param(d, 0);
            Emit(d, out, e);
        } else if (final == 'c') {
            if (d.attributes_due > 0) {
                --d.attributes_due;
            }
            d.cursor_reports_due = 0; // asked before this, so never coming now
            e.type = KeyEventType::DEVICE_ATTRIBUTES;
            Emit(d, out, e);
        }
        return;
    }
    if (d.marker != 0) {
        return;
    }
    switch (final) {
    case 'I':
    case 'O':
        if (d.param_count == 0) {
            e.type = final == 'I' ? KeyEventType::FOCUS_IN : KeyEventType::FOCUS_OUT;
            ForgetWin32Keys(d);
            Emit(d, out, e);
        }
        return;
    case '_':
        DispatchWin32(d, out);
        return;
    case 'R':
        if (d.cursor_reports_due > 0 && d.param_count >= 2) {
            --d.cursor_reports_due;
            e.type = KeyEventType::CURSOR_REPORT;
            e.row = static_cast<int>(Param(d, 0));
            e.col = static_cast<int>(Param(d, 1));
            Emit(d, out, e);
            return;
        }
        [[fallthrough]];
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'E':
    case 'F':
    case 'H':
    case 'P':
    case 'Q':
    case 'S':
        e = KeyOfLetter(static_cast<char>(final));
        break;
    case '~':
        if (!KeyOfTilde(Param(d, 0), e)) {
            return;
        }
        break;
    case 'u':
        if (!KeyOfKittyCode(Param(d, 0), e)) {
            return;
        }
        break;
    case 'Z': // Shift+Tab
        e = CharKey('\t');
        e.mods = MOD_SHIFT;
        break;
    case 'a':
    case 'b':
    case 'c':
    case 'd':
        e = RxvtArrow(final, MOD_SHIFT);
        break;
    default:
        return;
    }
    ApplyModifiers(d, e);
    Emit(d, out, e);
}

void DispatchSs3(KeyDecoder& d, const Sink& out, unsigned char final) {
    KeyEvent e;
    if (final == 'M') {
        e = CharKey('\r');
    } else if (final == 'X') {
        e = CharKey('=');
    } else if (final >= 'j' && final <= 'y') { // the application keypad
        static constexpr char KEYPAD_TEXT[] = "*+,-./0123456789";
        e = CharKey(static_cast<unsigned char>(KEYPAD_TEXT[final - 'j']));
    } else if ((final >= 'A' && final <= 'F') || final == 'H' || (final >= 'P' && final <= 'S')) {
        e = KeyOfLetter(static_cast<char>(final));
    } else if (final >= 'a' && final <= 'd') {
        e = RxvtArrow(final, MOD_CTRL);
    } else {
        return;
    }
    if (d.param_count > 0) { // "ESC O 5 A": the modifiers alone
        ApplyModifierParam(Param(d, d.param_count - 1), e);
    }
    Emit(d, out, e);
}

// Collects a parameter byte of a CSI or SS3 sequence.
void CollectParam(KeyDecoder& d, unsigned char b) {
    if (d.param_count == 0) {
        d.param_count = 1;
    }
    if (b == ';') {
        if (d.param_count < 255) {
            ++d.param_count;
        }
        d.sub_index = 0;
        return;
    }
    if (b == ':') {
        if (d.sub_index < 255) {
            ++d.sub_index;
        }
        return;
    }
    int index = d.param_count - 1;
    if (index < KeyDecoder::MAX_PARAMS && d.sub_index < KeyDecoder::MAX_SUBPARAMS) {
        uint32_t& v = d.params[index][d.sub_index];
        v = v * 10 + (b - '0');
        if (v > PARAM_LIMIT) {
            v = PARAM_LIMIT;
        }
    }
}

void StartUtf8(KeyDecoder& d, const Sink& out, unsigned char b) {
    d.utf8_min_next = 0x80;
    d.utf8_max_next = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        d.utf8_need = 1;
        d.utf8_code = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        d.utf8_need = 2;
        d.utf8_code = b & 0x0F;
        if (b == 0xE0) {
            d.utf8_min_next = 0xA0; // no overlong forms
        } else if (b == 0xED) {
            d.utf8_max_next = 0x9F; // no surrogates
        }
    } else if (b >= 0xF0 && b <= 0xF4) {
        d.utf8_need = 3;
        d.utf8_code = b & 0x07;
        if (b == 0xF0) {
            d.utf8_min_next = 0x90;
        } else if (b == 0xF4) {
            d.utf8_max_next = 0x8F;
        }
    } else {
        Emit(d, out, CharKey(REPLACEMENT));
        return;
    }
    d.state = UTF8;
}

void Ground(KeyDecoder& d, const Sink& out, unsigned char b, int64_t now_ms) {
    if (b == 0x1B) {
        d.state = ESCAPE;
        d.started_ms = now_ms;
        d.length = 1;
    } else if (b < 0x80) {
        Emit(d, out, CharKey(b));
    } else {
        d.started_ms = now_ms;
        StartUtf8(d, out, b);
    }
}

// Feeds one byte; returns false when the byte ended a broken sequence and
// must be fed again from the ground state.
bool Step(KeyDecoder& d, const Sink& out, unsigned char b, int64_t now_ms) {
    switch (d.state) {
    case GROUND:
        Ground(d, out, b, now_ms);
        return true;
    case ESCAPE:
        if (b == '[' || b == 'O') {
            d.state = b == '[' ? CSI : SS3;
            d.length = 2;
            ResetParams(d);
            return true;
        }
        if (b == 0x1B) { // the first ESC was the Escape key
            Emit(d, out, CharKey(0x1B));
            d.started_ms = now_ms;
            return true;
        }
        d.alt = true; // ESC before a key: Alt held
        d.state = GROUND;
        return false;
    case CSI:
        if (d.length == 2 && b == '[') {
            d.state = LINUX_FKEY;
            return true;
        }
        if (++d.length > MAX_SEQUENCE) {
            d.state = CSI_IGNORE;
        }
        if ((b >= '0' && b <= '9') || b == ';' || b == ':') {
            CollectParam(d, b);
        } else if (b >= 0x3C && b <= 0x3F) {
            if (d.length == 3) {
                d.marker = static_cast<char>(b);
            } else {
                d.malformed = true;
            }
        } else if (b >= 0x20 && b <= 0x2F) {
            d.malformed = true; // intermediates: nothing a keyboard sends
        } else if (b >= 0x40 && b <= 0x7E) {
            d.state = GROUND;
            if (d.length <= MAX_SEQUENCE) {
                DispatchCsi(d, out, b);
            }
        } else {
            d.state = GROUND;
            return false;
        }
        return true;
    case CSI_IGNORE:
        if (b >= 0x20 && b <= 0x3F) {
            return true;
        }
        d.state = GROUND;
        return b >= 0x40 && b <= 0x7E;
    case LINUX_FKEY:
        d.state = GROUND;
        if (b >= 'A' && b <= 'E') {
            Emit(d, out, FunctionKey(VK_F1 + (b - 'A')));
            return true;
        }
        return b >= 0x40 && b <= 0x7E;
    case SS3:
        if (((b >= '0' && b <= '9') || b == ';') && ++d.length <= MAX_SEQUENCE) {
            CollectParam(d, b);
            return true;
        }
        d.state = GROUND;
        if (b >= 0x40 && b <= 0x7E) {
            DispatchSs3(d, out, b);
            return true;
        }
        return false;
    case UTF8:
        if (b < d.utf8_min_next || b > d.utf8_max_next) {
            d.state = GROUND;
            Emit(d, out, CharKey(REPLACEMENT));
            return false;
        }
        d.utf8_code = (d.utf8_code << 6) | (b & 0x3F);
        d.utf8_min_next = 0x80;
        d.utf8_max_next = 0xBF;
        if (--d.utf8_need == 0) {
            d.state = GROUND;
            Emit(d, out, CharKey(d.utf8_code));
        }
        return true;
    default:
        d.state = GROUND;
        return false;
    }
}

// "ESC", "ESC [" and "ESC O" wait only briefly for more: alone they are
// Escape, Alt+[ and Alt+O.
bool WaitsBriefly(const KeyDecoder& d) {
    return d.state == ESCAPE || ((d.state == CSI || d.state == SS3) && d.length == 2);
}

void Expire(KeyDecoder& d, const Sink& out, int64_t now_ms) {
    int64_t deadline = KeyDeadline(d);
    if (deadline < 0 || now_ms < deadline) {
        return;
    }
    uint8_t state = d.state;
    bool brief = WaitsBriefly(d);
    d.state = GROUND;
    if (state == ESCAPE) {
        Emit(d, out, CharKey(0x1B));
    } else if (brief) {
        KeyEvent e = CharKey(state == CSI ? '[' : 'O');
        e.mods = MOD_ALT;
        Emit(d, out, e);
    } else if (state == UTF8) {
        Emit(d, out, CharKey(REPLACEMENT));
    } else {
        d.alt = false; // a broken sequence is dropped
    }
}

// Whether the sequence so far may still be a reply (cursor report, keyboard
// flags, device attributes) while one is due.
bool MayBeReply(const KeyDecoder& d) {
    if (d.attributes_due == 0 && d.cursor_reports_due == 0) {
        return false;
    }
    return d.state == ESCAPE ||
           (d.state == CSI && !d.malformed && (d.marker == 0 || d.marker == '?'));
}

} // namespace

int64_t KeyDeadline(const KeyDecoder& decoder) {
    if (decoder.state == GROUND) {
        return -1;
    }
    if (MayBeReply(decoder)) {
        return decoder.last_byte_ms + REPLY_GAP_MS;
    }
    return decoder.started_ms + (WaitsBriefly(decoder) ? ESCAPE_TIMEOUT_MS : SEQUENCE_TIMEOUT_MS);
}

void DecodeKeys(KeyDecoder& decoder, const unsigned char* bytes, size_t len, int64_t now_ms,
                KeyEventSink sink, void* context) {
    const Sink out{sink, context};
    Expire(decoder, out, now_ms);
    for (size_t i = 0; i < len; ++i) {
        if (!Step(decoder, out, bytes[i], now_ms)) {
            Step(decoder, out, bytes[i], now_ms); // from the ground state: always consumes
        }
    }
    if (len > 0) {
        decoder.last_byte_ms = now_ms;
        // A byte that ends the chance of a reply puts the sequence back on
        // the bound from its start, which may already have passed.
        Expire(decoder, out, now_ms);
    }
}
