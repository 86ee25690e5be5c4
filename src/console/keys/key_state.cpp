// The key state, as key events drive it.
#include "console/keys/key_state.h"

namespace {

// Ctrl+L, as a plain terminal sends it (form feed) and as the kitty
// protocol and a Windows console report it.
bool IsRepaintKey(const KeyEvent& e) {
    return e.action == KeyAction::PRESS &&
           (e.code == 0x0C || (e.code == 'l' && (e.mods & ~MOD_SHIFT) == MOD_CTRL));
}

void ApplyKey(KeyState& keys, const KeyEvent& e) {
    const bool named = e.vk > 0 && e.vk < VK_COUNT;
    // Held from this event until its release only where a release will be
    // reported, whatever else the key does.
    if (named) {
        keys.down[e.vk] =
            e.action != KeyAction::RELEASE && (keys.reports_releases || e.release_follows);
        keys.spent[e.vk] = keys.spent[e.vk] && keys.down[e.vk];
    }
    if (IsSignalKey(e)) {
        return;
    }
    if (keys.repaint_key && IsRepaintKey(e)) {
        keys.repaint = true;
        return;
    }
    // A repeat only keeps a held key down; a plain terminal's repeats
    // arrive as presses and latch again.
    if (named && e.action == KeyAction::PRESS && !keys.spent[e.vk]) {
        keys.pressed[e.vk] = true;
    }
    if (e.action == KeyAction::PRESS && (e.code != 0 || e.two_part)) {
        keys.wait_parts += e.two_part ? 2 : 1;
        if (keys.wait_parts > MAX_WAIT_PARTS) {
            keys.wait_parts = MAX_WAIT_PARTS;
        }
    }
}

} // namespace

bool IsSignalKey(const KeyEvent& e) {
    return e.type == KeyEventType::KEY && e.action == KeyAction::PRESS &&
           (e.mods & ~MOD_SHIFT) == MOD_CTRL && (e.code == 'c' || e.code == '\\' || e.code == 'z');
}

void ApplyKeyEvent(KeyState& keys, const KeyEvent& event) {
    switch (event.type) {
    case KeyEventType::KEY:
        ApplyKey(keys, event);
        break;
    case KeyEventType::FOCUS_OUT:
        ReleaseAllKeys(keys);
        break;
    default:
        break;
    }
}

bool SampleKey(KeyState& keys, int vk) {
    if (vk <= 0 || vk >= VK_COUNT) {
        return false;
    }
    bool result = KeyCounts(keys, vk);
    keys.pressed[vk] = false;
    return result;
}

bool KeyCounts(const KeyState& keys, int vk) {
    if (vk <= 0 || vk >= VK_COUNT) {
        return false;
    }
    return !keys.spent[vk] && (keys.down[vk] || keys.pressed[vk]);
}

bool TakeWaitPart(KeyState& keys) {
    if (keys.wait_parts == 0) {
        return false;
    }
    --keys.wait_parts;
    return true;
}

void ReleaseAllKeys(KeyState& keys) {
    for (int vk = 0; vk < VK_COUNT; ++vk) {
        keys.down[vk] = false;
        keys.spent[vk] = false;
        keys.held_by_x[vk] = false;
    }
    ClearKeyLatches(keys);
}

void SpendHeldKeys(KeyState& keys) {
    for (int vk = 0; vk < VK_COUNT; ++vk) {
        keys.spent[vk] = keys.spent[vk] || keys.down[vk];
    }
    ClearKeyLatches(keys);
}

void ClearKeyLatches(KeyState& keys) {
    for (bool& p : keys.pressed) {
        p = false;
    }
}
