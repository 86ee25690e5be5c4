// The start-up probe of the console, and the wait for a key on a console
// of the game's own.
#include "console/windows/windows_device.h"

#include "console/windows/lone_console.h"

namespace {

// The cursor's column after writing `text` at the start of the cursor's row.
int ColumnAfter(const WCHAR* text) {
    WriteWide(text, wcslen(text));
    CONSOLE_SCREEN_BUFFER_INFO info;
    return api.get_info(device.output, &info) ? info.dwCursorPosition.X : 0;
}

// The text that waits for a key on a console of the game's own: "아무 키나
// 누르면 창이 닫힙니다".
constexpr char LONE_HINT[] = "\r\n\xbe\xc6\xb9\xab \xc5\xb0\xb3\xaa \xb4\xa9\xb8\xa3\xb8\xe9 "
                             "\xc3\xa2\xc0\xcc \xb4\xdd\xc8\xfc\xb4\xcf\xb4\xd9";

} // namespace

// Measures how wide the console draws "■" and a Hangul syllable (a console
// without an East Asian font draws either in one column, where the game
// counts two: the codec then pads it), and whether it really honours VT
// sequences: wine's console takes ENABLE_VIRTUAL_TERMINAL_PROCESSING and
// then prints the sequences as text. The probe's row is blanked afterwards.
void ProbeConsole(DeviceInfo& info) {
    CONSOLE_SCREEN_BUFFER_INFO buffer;
    if (!api.get_info(device.output, &buffer)) {
        return;
    }
    COORD row_start = {0, buffer.dwCursorPosition.Y};
    info.narrow_glyphs = ColumnAfter(L"\r\x25A0") < 2;
    // Wine's console of a Unix terminal counts a syllable one cell in its
    // buffer while the terminal draws it two columns wide: padding it there
    // would put a gap after each.
    info.narrow_hangul = ColumnAfter(L"\r\xAC00") < 2 && !device.terminal_console; // "가"
    DWORD vt_mode = device.found.output_mode | ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT |
                    ENABLE_VIRTUAL_TERMINAL_PROCESSING;
    device.vt_output = api.set_mode(device.output, vt_mode) != 0 && ColumnAfter(L"\r\x1b[5C") == 5;
    if (!device.vt_output) {
        api.set_mode(device.output, device.found.output_mode);
    }
    DWORD done = 0;
    api.fill_characters(device.output, L' ', static_cast<DWORD>(buffer.dwSize.X), row_start, &done);
    api.set_cursor_position(device.output, row_start);
}

// A key, pressed after the hint is shown; the keys before it are dropped.
void WaitForClosingKey(TextCodec& codec) {
    char bytes[256];
    size_t len = 0;
    EncodeText(codec, LONE_HINT, sizeof LONE_HINT - 1, bytes, sizeof bytes, &len);
    DeviceWrite(bytes, len);
    api.flush_input(device.input);
    for (;;) {
        if (api.wait(device.input, INFINITE) != WAIT_OBJECT_0) {
            return;
        }
        INPUT_RECORD record;
        DWORD count = 0;
        if (!api.read_input(device.input, &record, 1, &count)) {
            return;
        }
        if (count == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            !IsModifierKey(record.Event.KeyEvent.wVirtualKeyCode)) {
            return;
        }
    }
}
