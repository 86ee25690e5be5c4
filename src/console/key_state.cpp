// The key state and the probe's replies, as the decoder's events drive them.
#include "key_state.h"

namespace {

// Ctrl+C, Ctrl+\ and Ctrl+Z as the kitty protocol reports them.
KeySignal SignalOfKey(const KeyEvent& e) {
    // Shift is masked out, so Ctrl+Shift+C interrupts too, while a further modifier makes it an
    // ordinary key. Repeats and releases raise nothing.
    if (e.action != KeyAction::PRESS || (e.mods & ~MOD_SHIFT) != MOD_CTRL) {
        return KeySignal::NONE;
    }
    switch (e.code) {
    case 'c':
        return KeySignal::INTERRUPT;
    case '\\':
        return KeySignal::QUIT;
    case 'z':
        return KeySignal::SUSPEND;
    default:
        return KeySignal::NONE;
    }
}

void ApplyKey(KeyState& keys, const KeyEvent& e) {
    KeySignal signal = SignalOfKey(e);
    if (signal != KeySignal::NONE) {
        keys.signal = signal;
        // Returning here keeps a signal key out of the samples and the wait count, so it cannot
        // end a key wait.
        return;
    }
    if (e.vk > 0 && e.vk < VK_COUNT) {
        if (e.action == KeyAction::RELEASE) {
            keys.down[e.vk] = false;
        } else {
            // Where no release will come, the key is not marked down, since nothing would clear
            // it; the latch alone carries the press to the next sample.
            keys.down[e.vk] = keys.kitty || e.release_follows;
            // A repeat only keeps a held key down; a plain terminal's
            // repeats arrive as presses and latch again.
            if (e.action == KeyAction::PRESS) {
                keys.pressed[e.vk] = true;
            }
        }
    }
    if (e.action == KeyAction::PRESS && (e.code != 0 || e.two_part)) {
        // A two-part press satisfies two TakeWaitPart calls, so one such key can end two waits.
        keys.wait_parts += e.two_part ? 2 : 1;
        if (keys.wait_parts > MAX_WAIT_PARTS) {
            keys.wait_parts = MAX_WAIT_PARTS;
        }
    }
}

void ApplyEventToKeyboard(const KeyEvent& event, void* context) {
    // The context must be the Keyboard that FeedKeys passes along with this callback.
    Keyboard& keyboard = *static_cast<Keyboard*>(context);
    ApplyKeyEvent(keyboard.keys, keyboard.probe, event);
}

} // namespace

void ApplyKeyEvent(KeyState& keys, ProbeReplies& probe, const KeyEvent& event) {
    switch (event.type) {
    case KeyEventType::KEY:
        ApplyKey(keys, event);
        break;
    case KeyEventType::FOCUS_OUT:
        ReleaseAllKeys(keys);
        break;
    case KeyEventType::FOCUS_IN:
        break;
    case KeyEventType::CURSOR_REPORT:
        // GlyphColumns compares the first two reports; later ones are dropped, which also keeps
        // the index inside the arrays.
        if (probe.cursor_reports < 2) {
            probe.row[probe.cursor_reports] = event.row;
            probe.col[probe.cursor_reports] = event.col;
            ++probe.cursor_reports;
        }
        break;
    case KeyEventType::KEYBOARD_FLAGS:
        // Order matters: flags that come before the attributes reply only record that the terminal
        // answered, and later ones are checked for event types.
        if (!probe.attributes_reply) {
            probe.flags_reply = true;
        } else if (keys.kitty && (event.flags & KITTY_EVENT_TYPES) == 0) {
            // The terminal took no event types after all: it will never
            // report a release, so no key may stay down.
            keys.kitty = false;
            ReleaseAllKeys(keys);
        }
        break;
    case KeyEventType::DEVICE_ATTRIBUTES:
        probe.attributes_reply = true;
        break;
    }
}

int GlyphColumns(const ProbeReplies& probe) {
    // Zero means the width is unknown. Columns 5 and 7 on one row give 2; on different rows the
    // difference says nothing about width.
    if (probe.cursor_reports < 2 || probe.row[0] != probe.row[1]) {
        return 0;
    }
    int columns = probe.col[1] - probe.col[0];
    return columns == 1 || columns == 2 ? columns : 0;
}

void FeedKeys(Keyboard& keyboard, const unsigned char* bytes, size_t len, int64_t now_ms) {
    DecodeKeys(keyboard.decoder, bytes, len, now_ms, ApplyEventToKeyboard, &keyboard);
}

bool SampleKey(KeyState& keys, int vk) {
    if (vk <= 0 || vk >= VK_COUNT) {
        return false;
    }
    // The latch lets a tap released before the sample still count, once; after that only a held
    // key reads as down.
    bool result = keys.down[vk] || keys.pressed[vk];
    keys.pressed[vk] = false;
    return result;
}

bool TakeWaitPart(KeyState& keys) {
    if (keys.wait_parts == 0) {
        return false;
    }
    --keys.wait_parts;
    return true;
}

// The wait parts stay, so a press already counted can still end a wait.
void ReleaseAllKeys(KeyState& keys) {
    for (int vk = 0; vk < VK_COUNT; ++vk) {
        keys.down[vk] = false;
    }
    ClearKeyLatches(keys);
}

void ClearKeyLatches(KeyState& keys) {
    for (bool& p : keys.pressed) {
        p = false;
    }
}
