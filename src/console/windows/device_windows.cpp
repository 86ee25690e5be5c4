// The console device on the Windows console. Output goes as UTF-16 through
// WriteConsoleW: VT bytes where the console really honours them, else drawn
// through the console API (DeviceDrawing). Every position is taken in the
// console's window, not its buffer: escape sequences address the window, and
// a console's default buffer is thousands of rows taller than what a player
// sees. Keys come from the console's own key events (windows_keys.h); a
// window or buffer that changes size is noticed and repainted. The modes,
// code pages and cursor go back exactly as found on every way out.
#include "console/device.h"

#include "console/text/read_name.h"
#include "console/windows/console_calls.h"
#include "console/windows/lone_console.h"
#include "console/windows/windows_keys.h"
#include "console/windows/windows_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

ConsoleCalls& api = console_calls;

HANDLE input = INVALID_HANDLE_VALUE; // the console's keyboard, whatever stdin is
HANDLE output = INVALID_HANDLE_VALUE;
bool stdin_is_console = false;
bool output_is_console = false;
bool vt_output = false;
bool lone_console = false;     // decided at start-up (lone_console.h)
bool terminal_console = false; // wine's console of a Unix terminal
KeyState keys;

// --- The console as it was found -----------------------------------------------

struct SavedConsole {
    DWORD input_mode = 0;
    DWORD output_mode = 0;
    UINT input_code_page = 0;
    UINT output_code_page = 0;
    CONSOLE_CURSOR_INFO cursor = {};
    bool input_saved = false;
    bool output_saved = false; // mode and cursor
    bool timer_raised = false; // timeBeginPeriod(1) is in force
};

SavedConsole found;
LONG restored = 0;             // set once the console has been put back
LONG volatile drawn_rows = -1; // DeviceSetDrawnRows; read by the control handler

// --- The window ------------------------------------------------------------------

// The part of the buffer the player sees, and the cursor in it.
struct Window {
    int top = 0, left = 0;
    int cols = 0, rows = 0;
    int buffer_cols = 0, buffer_rows = 0;
    int cursor_x = 0, cursor_y = 0; // in the window
    WORD attributes = 0;
};

bool ReadWindow(Window& w) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!api.get_info(output, &info)) {
        return false;
    }
    w.top = info.srWindow.Top;
    w.left = info.srWindow.Left;
    w.cols = info.srWindow.Right - info.srWindow.Left + 1;
    w.rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    w.buffer_cols = info.dwSize.X;
    w.buffer_rows = info.dwSize.Y;
    w.cursor_x = info.dwCursorPosition.X - w.left;
    w.cursor_y = info.dwCursorPosition.Y - w.top;
    w.attributes = info.wAttributes;
    return w.cols > 0 && w.rows > 0;
}

// The size last told to the core.
int told_cols = 0;
int told_rows = 0;
bool resize_event = false; // a WINDOW_BUFFER_SIZE_EVENT since the last look

// The cursor below the frames' drawing (or left where text put it), from
// any thread: the shell's prompt comes back under the board.
void PlaceCursorBelowDrawing() {
    LONG rows = drawn_rows;
    Window w;
    if (rows < 0 || !output_is_console || !ReadWindow(w)) {
        return;
    }
    int row = w.top + rows;
    row = row < w.buffer_rows ? row : w.buffer_rows - 1;
    api.set_cursor_position(output, COORD{static_cast<SHORT>(w.left), static_cast<SHORT>(row)});
}

void SaveConsole() {
    found.input_saved = api.get_mode(input, &found.input_mode) != 0;
    found.output_saved =
        api.get_mode(output, &found.output_mode) != 0 && api.get_cursor(output, &found.cursor) != 0;
    found.input_code_page = api.get_input_code_page();
    found.output_code_page = api.get_output_code_page();
}

// Puts back modes, code pages and cursor. Runs once, whichever way out
// comes first (normal exit on the main thread, a control event on the
// handler's thread).
void RestoreConsole() {
    if (InterlockedExchange(&restored, 1) != 0) {
        return;
    }
    PlaceCursorBelowDrawing();
    if (found.input_saved) {
        api.set_mode(input, found.input_mode);
    }
    if (found.output_saved) {
        api.set_mode(output, found.output_mode);
        api.set_cursor(output, &found.cursor);
    }
    api.set_input_code_page(found.input_code_page);
    api.set_output_code_page(found.output_code_page);
    if (found.timer_raised) {
        timeEndPeriod(1);
    }
}

// Ctrl+C, Ctrl+Break and closing the window end the game where it is: the
// console is put back, the cursor below the drawing, and nothing more runs,
// so no score is saved.
BOOL WINAPI HandleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        RestoreConsole();
        api.exit_process(STATUS_CONTROL_C_EXIT);
        return TRUE;
    default:
        return FALSE;
    }
}

// --- Output --------------------------------------------------------------------

constexpr size_t WIDE_UNITS = 16384;
WCHAR wide[WIDE_UNITS];

void WriteWide(const WCHAR* text, size_t len) {
    DWORD done = 0;
    if (len > 0) {
        api.write(output, text, static_cast<DWORD>(len), &done, nullptr);
    }
}

// The length of the longest start of bytes[0, len) that ends on a whole
// UTF-8 character and is at most `cap` bytes long.
size_t WholeUtf8(const char* bytes, size_t len, size_t cap) {
    if (len <= cap) {
        return len;
    }
    size_t n = cap;
    while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80) {
        --n;
    }
    return n;
}

// UTF-8 to the console as UTF-16; to a file or a pipe as the game's own
// code page 949 bytes, as the C library would write them.
void WriteUtf8(const char* bytes, size_t len) {
    while (len > 0) {
        size_t part = WholeUtf8(bytes, len, WIDE_UNITS / 2);
        size_t units = WidenUtf8(bytes, part, wide, WIDE_UNITS);
        if (output_is_console) {
            WriteWide(wide, units);
        } else {
            static char code_page[WIDE_UNITS * 2];
            int n = WideCharToMultiByte(949, 0, wide, static_cast<int>(units), code_page,
                                        sizeof code_page, nullptr, nullptr);
            DWORD done = 0;
            if (n > 0) {
                api.write_file(output, code_page, static_cast<DWORD>(n), &done, nullptr);
            }
        }
        bytes += part;
        len -= part;
    }
}

// --- Drawing through the console API -----------------------------------------------

// A row below the window scrolls it, and one below the buffer scrolls the
// buffer, as line feeds at its last row do.
void PlaceCursor(int x, int y) {
    Window w;
    if (!ReadWindow(w)) {
        return;
    }
    int col = w.left + (x < w.cols ? x : w.cols - 1);
    int row = w.top + y;
    if (row >= w.buffer_rows) {
        api.set_cursor_position(output, COORD{0, static_cast<SHORT>(w.buffer_rows - 1)});
        for (int i = row - w.buffer_rows + 1; i > 0; --i) {
            WriteWide(L"\n", 1);
        }
        row = w.buffer_rows - 1;
    }
    api.set_cursor_position(output, COORD{static_cast<SHORT>(col), static_cast<SHORT>(row)});
}

// Row by row: a window narrower than its buffer is a rectangle of it. A
// window that followed the cursor sideways (made narrower than the drawing)
// is brought back to the buffer's left edge, where the picture starts.
void BlankScreen() {
    Window w;
    if (!ReadWindow(w)) {
        return;
    }
    if (w.left != 0) {
        SMALL_RECT left_edge = {0, static_cast<SHORT>(w.top), static_cast<SHORT>(w.cols - 1),
                                static_cast<SHORT>(w.top + w.rows - 1)};
        if (!api.set_window(output, TRUE, &left_edge) || !ReadWindow(w)) {
            return;
        }
    }
    DWORD done = 0;
    for (int row = 0; row < w.rows; ++row) {
        COORD start = {static_cast<SHORT>(w.left), static_cast<SHORT>(w.top + row)};
        api.fill_characters(output, L' ', static_cast<DWORD>(w.cols), start, &done);
        api.fill_attributes(output, w.attributes, static_cast<DWORD>(w.cols), start, &done);
    }
    api.set_cursor_position(output, COORD{static_cast<SHORT>(w.left), static_cast<SHORT>(w.top)});
}

char row_text[MAX_SCREEN_COLS * MAX_CELL_TEXT];
// Every cell of the screen, each at most as many UTF-16 units as its UTF-8
// bytes.
WCHAR frame_wide[MAX_SCREEN_ROWS * MAX_SCREEN_COLS * MAX_CELL_TEXT];
constexpr size_t FRAME_WIDE_UNITS = sizeof frame_wide / sizeof frame_wide[0];

void DrawRun(const ScreenModel& screen, const ScreenRun& run, const Window& w) {
    size_t bytes = RunText(screen, run, row_text, sizeof row_text);
    api.set_cursor_position(
        output, COORD{static_cast<SHORT>(w.left + run.col), static_cast<SHORT>(w.top + run.row)});
    WriteWide(frame_wide, WidenUtf8(row_text, bytes, frame_wide, FRAME_WIDE_UNITS));
}

// The changed cells: everything from the first changed cell to the last,
// the unchanged ones between written as they are, in one write from one
// cursor move. The console shows a write whole (wine's console even draws
// each write as it comes), so the heart never leaves one cell before it
// reaches the next; rows in between are written to the picture's width,
// where the buffer wraps them to the next. A picture narrower than the
// buffer (a window narrower than it) gets each run on its own.
bool DrawFrame(ScreenModel& screen) {
    int runs = FindChanges(screen);
    bool cleared = screen.clear_first;
    if (cleared) {
        BlankScreen();
    }
    Window w;
    if (runs > 0 && ReadWindow(w)) {
        if (screen.cols != w.buffer_cols || w.left != 0) {
            for (int i = 0; i < runs; ++i) {
                DrawRun(screen, screen.runs[i], w);
            }
        } else {
            const ScreenRun& first = screen.runs[0];
            const ScreenRun& last = screen.runs[runs - 1];
            size_t len = 0;
            COORD from = {static_cast<SHORT>(first.col), static_cast<SHORT>(w.top + first.row)};
            for (int row = first.row; row <= last.row; ++row) {
                ScreenRun part = {static_cast<int16_t>(row),
                                  static_cast<int16_t>(row == first.row ? first.col : 0),
                                  static_cast<int16_t>(row == last.row ? last.end : screen.cols)};
                size_t bytes = RunText(screen, part, row_text, sizeof row_text);
                size_t units = WidenUtf8(row_text, bytes, frame_wide + len, FRAME_WIDE_UNITS - len);
                len += units;
                // A row the console counts in other cells than the picture
                // (wine's console gives a Hangul syllable one) would not wrap
                // where the picture does: the next row gets a move of its own.
                if (row < last.row && units != static_cast<size_t>(part.end - part.col)) {
                    api.set_cursor_position(output, from);
                    WriteWide(frame_wide, len);
                    len = 0;
                    from = {0, static_cast<SHORT>(w.top + row + 1)};
                }
            }
            api.set_cursor_position(output, from);
            WriteWide(frame_wide, len);
        }
    }
    CommitFrame(screen);
    return runs > 0 || cleared;
}

void ShowCursor(bool shown) {
    CONSOLE_CURSOR_INFO cursor = found.cursor;
    cursor.bVisible = shown && found.cursor.bVisible;
    if (cursor.dwSize == 0) {
        cursor.dwSize = 25;
    }
    api.set_cursor(output, &cursor);
}

const DeviceDrawing API_DRAWING = {PlaceCursor, BlankScreen, DrawFrame, ShowCursor};

// --- Keyboard ------------------------------------------------------------------

void ApplyRecord(const INPUT_RECORD& record) {
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        resize_event = true;
    } else {
        ApplyInputRecord(keys, record);
    }
}

// Waits up to `timeout_ms` (INFINITE: no limit) for input and applies what
// arrived, and what arrives besides in a few reads at most: a sample never
// waits. The wait itself is what makes the console hand out its events
// (wine's console reports none to a mere count). False once the input is
// gone.
bool PumpInput(DWORD timeout_ms) {
    for (int reads = 0; reads < 8; ++reads) {
        DWORD ready = api.wait(input, reads == 0 ? timeout_ms : 0);
        if (ready == WAIT_TIMEOUT) {
            return true;
        }
        if (ready != WAIT_OBJECT_0) {
            return false;
        }
        INPUT_RECORD records[64];
        DWORD count = 0;
        if (!api.read_input(input, records, 64, &count)) {
            return false;
        }
        for (DWORD i = 0; i < count; ++i) {
            ApplyRecord(records[i]);
        }
    }
    return true;
}

// --- Name --------------------------------------------------------------------------

bool IsSpace(WCHAR c) {
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

// One word typed at the console: white space before it skipped, lines read
// until a word has been seen, the rest of its line read and dropped.
void ReadConsoleName(const TextCodec& codec, char* name, size_t size) {
    // Enough for any name that fits: each character is at least one byte.
    constexpr size_t WORD_UNITS = 256;
    static WCHAR word[WORD_UNITS];
    size_t len = 0;
    bool in_word = false;
    bool word_done = false;
    WCHAR line[256];
    for (;;) {
        DWORD count = 0;
        if (!api.read_line(input, line, 256, &count, nullptr) || count == 0) {
            break;
        }
        bool line_end = false;
        for (DWORD i = 0; i < count; ++i) {
            WCHAR c = line[i];
            line_end = line_end || c == L'\n';
            if (c == 0x1A && !in_word && !word_done) {
                word_done = true; // Ctrl+Z: the end of input
            } else if (IsSpace(c)) {
                word_done = word_done || in_word;
                in_word = false;
            } else if (!word_done) {
                in_word = true;
                if (len < WORD_UNITS) {
                    word[len++] = c;
                }
            }
        }
        if (line_end && (word_done || in_word)) {
            break;
        }
    }
    StoreName(codec, word, len, name, size);
}

// --- Start-up probe ------------------------------------------------------------

// The cursor's column after writing `text` at the start of the cursor's row.
int ColumnAfter(const WCHAR* text) {
    WriteWide(text, wcslen(text));
    CONSOLE_SCREEN_BUFFER_INFO info;
    return api.get_info(output, &info) ? info.dwCursorPosition.X : 0;
}

// Measures how wide the console draws "■" and a Hangul syllable (a console
// without an East Asian font draws either in one column, where the game
// counts two: the codec then pads it), and whether it really honours VT
// sequences: wine's console takes ENABLE_VIRTUAL_TERMINAL_PROCESSING and
// then prints the sequences as text. The probe's row is blanked afterwards.
void ProbeConsole(DeviceInfo& info, TextCodec& codec) {
    CONSOLE_SCREEN_BUFFER_INFO buffer;
    if (!api.get_info(output, &buffer)) {
        return;
    }
    COORD row_start = {0, buffer.dwCursorPosition.Y};
    info.narrow_glyphs = ColumnAfter(L"\r\x25A0") < 2;
    // Wine's console of a Unix terminal counts a syllable one cell in its
    // buffer while the terminal draws it two columns wide: padding it there
    // would put a gap after each.
    codec.pad_wide = ColumnAfter(L"\r\xAC00") < 2 && !terminal_console; // "가"
    DWORD vt_mode = found.output_mode | ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT |
                    ENABLE_VIRTUAL_TERMINAL_PROCESSING;
    vt_output = api.set_mode(output, vt_mode) != 0 && ColumnAfter(L"\r\x1b[5C") == 5;
    if (!vt_output) {
        api.set_mode(output, found.output_mode);
    }
    DWORD done = 0;
    api.fill_characters(output, L' ', static_cast<DWORD>(buffer.dwSize.X), row_start, &done);
    api.set_cursor_position(output, row_start);
}

// The text that waits for a key on a console of the game's own: "아무 키나
// 누르면 창이 닫힙니다".
constexpr char LONE_HINT[] = "\r\n\xbe\xc6\xb9\xab \xc5\xb0\xb3\xaa \xb4\xa9\xb8\xa3\xb8\xe9 "
                             "\xc3\xa2\xc0\xcc \xb4\xdd\xc8\xfc\xb4\xcf\xb4\xd9";

TextCodec* text_codec = nullptr; // the core's

// A key, pressed after the hint is shown; the keys before it are dropped.
void WaitForClosingKey() {
    char bytes[256];
    size_t len = 0;
    EncodeText(*text_codec, LONE_HINT, sizeof LONE_HINT - 1, bytes, sizeof bytes, &len);
    DeviceWrite(bytes, len);
    api.flush_input(input);
    for (;;) {
        if (api.wait(input, INFINITE) != WAIT_OBJECT_0) {
            return;
        }
        INPUT_RECORD record;
        DWORD count = 0;
        if (!api.read_input(input, &record, 1, &count)) {
            return;
        }
        if (count == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            !IsModifierKey(record.Event.KeyEvent.wVirtualKeyCode)) {
            return;
        }
    }
}

// How often the idle wait looks at the window's size: a console whose
// buffer is taller than its window reports no event when only the window's
// height changes.
constexpr DWORD WINDOW_POLL_MS = 250;

// The next DeviceTakeChanges then reports it at once.
bool WindowChanged() {
    Window w;
    resize_event = resize_event || (ReadWindow(w) && (w.cols != told_cols || w.rows != told_rows));
    return resize_event;
}

} // namespace

// --- The device ------------------------------------------------------------------

bool DeviceOpen(DeviceInfo& info, TextCodec& codec) {
    DWORD mode = 0;
    stdin_is_console = api.get_mode(api.get_std_handle(STD_INPUT_HANDLE), &mode) != 0;
    output = api.get_std_handle(STD_OUTPUT_HANDLE);
    output_is_console = api.get_mode(output, &mode) != 0;
    // The keys come from the console itself, as _getch reads them, even
    // when the name comes from a redirected standard input.
    input = api.open_input();
    if (input == INVALID_HANDLE_VALUE || api.get_mode(input, &mode) == 0) {
        // "maze: 콘솔을 열 수 없습니다"
        fprintf(stderr, "maze: \xc4\xdc\xbc\xd6\xc0\xbb \xbf\xad \xbc\xf6 "
                        "\xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9\n");
        return false;
    }
    info.encoding = TerminalEncoding::UTF8;
    if (!OpenCodec(codec, info.encoding)) {
        fprintf(stderr, "maze: this Windows cannot convert code page 949\n");
        return false;
    }
    text_codec = &codec;
    DWORD processes[4];
    terminal_console = api.terminal_console();
    lone_console = WaitsBeforeClosing(
        ConsoleOwners{api.process_list(processes, 4), output_is_console, terminal_console});
    SaveConsole();
    api.set_ctrl_handler(HandleControl, TRUE);
    return true;
}

void DeviceReadName(const TextCodec& codec, char* name, size_t size) {
    if (size == 0) {
        return;
    }
    if (stdin_is_console) {
        ReadConsoleName(codec, name, size);
        return;
    }
    // The game's own bytes from a redirected standard input, read as a
    // terminal in a Korean locale sends them: they pass through.
    static TextCodec stream;
    if (OpenCodec(stream, TerminalEncoding::CP949)) {
        ReadNameFrom(stdin, stream, name, size);
    }
}

void DeviceStart(DeviceInfo& info, int* cols, int* rows) {
    // Key events one by one, no echo, window events; Ctrl+C still reaches
    // the handler. QuickEdit off, so that a click selects nothing and
    // pauses no output; VT input off, so that keys come as key events.
    DWORD input_mode =
        (found.input_mode | ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS) &
        ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT |
                            ENABLE_QUICK_EDIT_MODE | ENABLE_VIRTUAL_TERMINAL_INPUT);
    api.set_mode(input, input_mode);
    found.timer_raised = timeBeginPeriod(1) == TIMERR_NOERROR; // deadlines to the millisecond
    keys.reports_releases = true;
    Window w;
    if (output_is_console && ReadWindow(w)) {
        ProbeConsole(info, *text_codec);
        info.drawing = vt_output ? nullptr : &API_DRAWING;
        info.start_row = w.cursor_y;
        info.screen = true;
        *cols = told_cols = w.cols;
        *rows = told_rows = w.rows;
    }
}

KeyState& DeviceKeys() {
    return keys;
}

void DeviceWrite(const char* bytes, size_t len) {
    WriteUtf8(bytes, len);
}

bool DeviceReadKeys(DeviceInfo&, int timeout_ms) {
    return PumpInput(timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
}

void DeviceAwaitInput() {
    while (!WindowChanged()) {
        DWORD ready = api.wait(input, WINDOW_POLL_MS);
        if (ready != WAIT_TIMEOUT) {
            return; // input, or a keyboard gone: the next read tells
        }
    }
}

void DeviceSleepUntil(int64_t deadline_us) {
    for (int64_t now = api.now_us(); now < deadline_us; now = api.now_us()) {
        api.sleep_ms(static_cast<DWORD>((deadline_us - now + 999) / 1000));
    }
}

int64_t DeviceNowUs() {
    return api.now_us();
}

// A new buffer reflows or cuts what the window shows, even at the same
// size; a window of a new size shows other rows. Without an event the
// window is looked at every WINDOW_POLL_MS: asking the console costs a
// frame more than all else it does while nothing changes.
int DeviceTakeChanges(int* cols, int* rows) {
    static int64_t looked_us = 0;
    int64_t now = api.now_us();
    if (!resize_event && now - looked_us < WINDOW_POLL_MS * int64_t{1000}) {
        return 0;
    }
    looked_us = now;
    Window w;
    if (!output_is_console || !ReadWindow(w)) {
        return 0;
    }
    bool changed = resize_event || w.cols != told_cols || w.rows != told_rows;
    resize_event = false;
    if (!changed) {
        return 0;
    }
    *cols = told_cols = w.cols;
    *rows = told_rows = w.rows;
    return DEVICE_RESIZED;
}

void DeviceSetDrawnRows(int rows) {
    InterlockedExchange(&drawn_rows, rows);
}

void DeviceHangUp() {
    RestoreConsole();
    api.exit_process(STATUS_CONTROL_C_EXIT);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

void DeviceClose() {
    // Without this wait, a window that Explorer opened for the game would
    // close the moment the score board is printed, before anyone reads it.
    if (lone_console) {
        WaitForClosingKey();
    }
    RestoreConsole();
}
