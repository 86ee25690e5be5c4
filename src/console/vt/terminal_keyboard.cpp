// A terminal's keyboard: keys to the key state, replies to the probe's record.
#include "console/vt/terminal_keyboard.h"

namespace {

void ApplyReply(Keyboard& keyboard, const KeyEvent& event) {
    ProbeReplies& probe = keyboard.probe;
    KeyState& keys = keyboard.keys;
    switch (event.type) {
    case KeyEventType::CURSOR_REPORT:
        // Only the first two reports are kept, which also bounds the index into row and col; a
        // later one is dropped.
        if (probe.cursor_reports < 2) {
            probe.row[probe.cursor_reports] = event.row;
            probe.col[probe.cursor_reports] = event.col;
            ++probe.cursor_reports;
        }
        break;
    case KeyEventType::KEYBOARD_FLAGS:
        // The query after the push goes out once the probe's flags are
        // known, so its answer is the next flags report.
        if (keyboard.flags_answer_due) {
            keyboard.flags_answer_due = false;
            // Event types is bit 2, so flags of 3 turn release reports on and flags of 1 leave
            // them off.
            keys.reports_releases = (event.flags & KITTY_EVENT_TYPES) != 0;
        } else if (!probe.attributes_reply) {
            probe.flags_reply = true;
        }
        break;
    case KeyEventType::DEVICE_ATTRIBUTES:
        probe.attributes_reply = true;
        break;
    default:
        break;
    }
}

// Call it only for an event that IsSignalKey accepted, since every code other than c and backslash
// comes out as SUSPEND.
KeySignal SignalOf(uint32_t code) {
    switch (code) {
    case 'c':
        return KeySignal::INTERRUPT;
    case '\\':
        return KeySignal::QUIT;
    default:
        return KeySignal::SUSPEND; // 'z'
    }
}

void ApplyEventToKeyboard(const KeyEvent& event, void* context) {
    ApplyTerminalEvent(*static_cast<Keyboard*>(context), event);
}

} // namespace

void ApplyTerminalEvent(Keyboard& keyboard, const KeyEvent& event) {
    switch (event.type) {
    case KeyEventType::KEY:
    case KeyEventType::FOCUS_IN:
    case KeyEventType::FOCUS_OUT: {
        // The event is const, so the arrow judgement works on a copy; the signal test below still
        // reads the event as it arrived.
        KeyEvent judged = event;
        JudgeArrowPress(keyboard.keys, keyboard.arrows, judged);
        ApplyKeyEvent(keyboard.keys, judged);
        if (IsSignalKey(event)) {
            keyboard.signal = SignalOf(event.code);
        }
        break;
    }
    default:
        ApplyReply(keyboard, event);
        break;
    }
}

void AwaitKittyFlags(Keyboard& keyboard) {
    keyboard.flags_answer_due = true;
    keyboard.keys.reports_releases = false;
}

int GlyphColumns(const ProbeReplies& probe) {
    // Columns can be subtracted only within one row. Columns 1 and 3 on the same row give 2; a
    // difference of 0 or 5 gives 0.
    if (probe.cursor_reports < 2 || probe.row[0] != probe.row[1]) {
        return 0;
    }
    int columns = probe.col[1] - probe.col[0];
    return columns == 1 || columns == 2 ? columns : 0;
}

void FeedKeys(Keyboard& keyboard, const unsigned char* bytes, size_t len, int64_t now_ms) {
    // The keyboard is also the sink's context, so its keys and probe change while its decoder is
    // still running; event handling must leave the decoder alone. With len 0 this only times out
    // an unfinished sequence.
    DecodeKeys(keyboard.decoder, bytes, len, now_ms, ApplyEventToKeyboard, &keyboard);
}
