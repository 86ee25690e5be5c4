#include "console/windows/windows_keys.h"

namespace {

// More repeats in one record than this are the same held key.
constexpr int MAX_REPEATS = 16;

void ApplyKeyRecord(KeyState& keys, const KEY_EVENT_RECORD& record) {
    KeyEvent event;
    event.type = KeyEventType::KEY;
    event.vk = record.wVirtualKeyCode < VK_COUNT ? record.wVirtualKeyCode : 0;
    event.mods = ModsOfControlKeyState(record.dwControlKeyState);
    event.code = record.uChar.UnicodeChar;
    event.two_part = event.code == 0 && HasTwoPartCode(event.vk);
    if (!record.bKeyDown) {
        event.action = KeyAction::RELEASE;
        ApplyKeyEvent(keys, event);
        return;
    }
    // A held key repeats as further key-down records, each one typing again
    // as each is a character for _getch.
    int repeats = record.wRepeatCount > 0 ? record.wRepeatCount : 1;
    repeats = repeats < MAX_REPEATS ? repeats : MAX_REPEATS;
    event.action = KeyAction::PRESS;
    for (int i = 0; i < repeats; ++i) {
        ApplyKeyEvent(keys, event);
    }
}

} // namespace

void ApplyInputRecord(KeyState& keys, const INPUT_RECORD& record) {
    keys.reports_releases = true; // the console reports every release
    if (record.EventType == KEY_EVENT) {
        ApplyKeyRecord(keys, record.Event.KeyEvent);
    } else if (record.EventType == FOCUS_EVENT && !record.Event.FocusEvent.bSetFocus) {
        KeyEvent event;
        event.type = KeyEventType::FOCUS_OUT;
        ApplyKeyEvent(keys, event);
    }
}
