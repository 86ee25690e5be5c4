// The console services on the Windows console. Texts are converted from code
// page 949 to UTF-16 and written with WriteConsoleW; keys come from the
// console's own key events, decoded into the same key state as on a terminal.
// Output is gathered in one buffer: where the console honours VT sequences a
// whole frame goes out in one write, elsewhere the cursor and the clearing go
// through the console API between the writes.
#include "windows_api.h"

#include "console.h"
#include "format_text.h"
#include "key_state.h"
#include "windows_keys.h"
#include "windows_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef MAZE_FRAME_MS
#define MAZE_FRAME_MS 80
#endif

namespace {

HANDLE input = INVALID_HANDLE_VALUE; // the console's keyboard, whatever stdin is
HANDLE output = INVALID_HANDLE_VALUE;
bool stdin_is_console = false;
bool output_is_console = false;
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
LONG restored = 0; // set once the console has been put back

void SaveConsole() {
    found.input_saved = GetConsoleMode(input, &found.input_mode) != 0;
    found.output_saved = GetConsoleMode(output, &found.output_mode) != 0 &&
                         GetConsoleCursorInfo(output, &found.cursor) != 0;
    found.input_code_page = GetConsoleCP();
    found.output_code_page = GetConsoleOutputCP();
}

// Puts back modes, code pages and cursor. Runs once, whichever way out
// comes first (normal exit on the main thread, a control event on the
// handler's thread).
void RestoreConsole() {
    if (InterlockedExchange(&restored, 1) != 0) {
        return;
    }
    if (found.input_saved) {
        SetConsoleMode(input, found.input_mode);
    }
    if (found.output_saved) {
        SetConsoleMode(output, found.output_mode);
        SetConsoleCursorInfo(output, &found.cursor);
    }
    SetConsoleCP(found.input_code_page);
    SetConsoleOutputCP(found.output_code_page);
    if (found.timer_raised) {
        timeEndPeriod(1);
    }
}

// Follow each double-byte character that the console draws one column wide
// with a space: the game counts two columns for each.
bool pad_narrow = false;

// --- Output --------------------------------------------------------------------

constexpr size_t OUTPUT_SIZE = 32768;
// Room for the widest character (two units and a pad) or one sequence.
constexpr size_t OUTPUT_LIMIT = OUTPUT_SIZE - 32;

WCHAR pending[OUTPUT_SIZE];
size_t pending_len = 0;

// Everything pending, as one write. Output that is not a console (a file, a
// pipe) gets the game's own bytes, as the C library would write them.
void FlushOutput() {
    if (pending_len == 0) {
        return;
    }
    DWORD done = 0;
    if (output_is_console) {
        WriteConsoleW(output, pending, static_cast<DWORD>(pending_len), &done, nullptr);
    } else {
        static char bytes[OUTPUT_SIZE * 2];
        int n = WideCharToMultiByte(949, 0, pending, static_cast<int>(pending_len), bytes,
                                    sizeof bytes, nullptr, nullptr);
        if (n > 0) {
            WriteFile(output, bytes, static_cast<DWORD>(n), &done, nullptr);
        }
    }
    pending_len = 0;
}

void AppendWide(WCHAR c) {
    if (pending_len >= OUTPUT_LIMIT) {
        FlushOutput();
    }
    pending[pending_len++] = c;
}

void AppendAscii(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        AppendWide(static_cast<WCHAR>(static_cast<unsigned char>(*c)));
    }
}

// Code page 949 text, converted into the buffer.
void AppendText(const char* text, size_t len) {
    while (len > 0) {
        size_t written = 0;
        size_t used = WidenText(text, len, pad_narrow, pending + pending_len,
                                OUTPUT_LIMIT - pending_len, &written);
        pending_len += written;
        text += used;
        len -= used;
        if (len > 0) {
            FlushOutput();
        }
    }
}

// --- Screen: VT sequences where the console honours them, else its API ----------

bool vt_output = false;

void PlaceCursor(int x, int y) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!GetConsoleScreenBufferInfo(out, &info)) {
        return;
    }
    // Past the edges: the last column, the last row of the buffer.
    SHORT col = static_cast<SHORT>(x < info.dwSize.X ? x : info.dwSize.X - 1);
    SHORT row = static_cast<SHORT>(y < info.dwSize.Y ? y : info.dwSize.Y - 1);
    SetConsoleCursorPosition(out, COORD{col, row});
}

void BlankScreen() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output, &info)) {
        return;
    }
    DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD done = 0;
    FillConsoleOutputCharacterW(output, L' ', cells, COORD{0, 0}, &done);
    FillConsoleOutputAttribute(output, info.wAttributes, cells, COORD{0, 0}, &done);
    SetConsoleCursorPosition(output, COORD{0, 0});
}

// --- Frame pacing --------------------------------------------------------------

int64_t NowUs() {
    static LARGE_INTEGER frequency = {};
    if (frequency.QuadPart == 0) {
        QueryPerformanceFrequency(&frequency);
    }
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart / frequency.QuadPart * 1000000 +
           now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}

constexpr int64_t FRAME_US = static_cast<int64_t>(MAZE_FRAME_MS) * 1000;

bool frame_started = false;
int64_t frame_start_us = 0; // when the previous ClearScreen returned

void WaitForFrame() {
    if (frame_started) {
        int64_t deadline = frame_start_us + FRAME_US;
        for (int64_t now = NowUs(); now < deadline; now = NowUs()) {
            Sleep(static_cast<DWORD>((deadline - now + 999) / 1000));
        }
    }
    frame_start_us = NowUs();
    frame_started = true;
}

// --- Keyboard ------------------------------------------------------------------

// Waits up to `timeout_ms` (INFINITE: no limit) for input and applies what
// arrived. The wait itself is what makes the console hand out its events
// (wine's console reports none to a mere count). False once the input is gone.
bool PumpInput(DWORD timeout_ms) {
    DWORD ready = WaitForSingleObject(input, timeout_ms);
    if (ready == WAIT_TIMEOUT) {
        return true;
    }
    if (ready != WAIT_OBJECT_0) {
        return false;
    }
    INPUT_RECORD records[64];
    DWORD count = 0;
    if (!ReadConsoleInputW(input, records, 64, &count)) {
        return false;
    }
    for (DWORD i = 0; i < count; ++i) {
        ApplyInputRecord(keys, records[i]);
    }
    return true;
}

// The keyboard is gone: end as a closed console does.
[[noreturn]] void EndWithoutKeyboard() {
    RestoreConsole();
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

// --- Name --------------------------------------------------------------------------

bool IsSpace(WCHAR c) {
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

// One word typed at the console: white space before it skipped, lines read
// until a word has been seen, the rest of its line read and dropped.
void ReadConsoleName(char* name, size_t size) {
    // Enough for any name that fits: each character is at least one byte.
    constexpr size_t WORD_UNITS = 256;
    static WCHAR word[WORD_UNITS];
    size_t len = 0;
    bool in_word = false;
    bool word_done = false;
    WCHAR line[256];
    for (;;) {
        DWORD count = 0;
        if (!ReadConsoleW(input, line, 256, &count, nullptr) || count == 0) {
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
    StoreName(word, len, name, size);
}

// One word of the game's own bytes from a redirected standard input, stored
// by the same rules as a typed one.
void ReadStreamName(char* name, size_t size) {
    constexpr size_t WORD_BYTES = 512;
    static char bytes[WORD_BYTES];
    static WCHAR word[WORD_BYTES];
    size_t len = 0;
    int c = getchar();
    while (c != EOF && IsSpace(static_cast<WCHAR>(c))) {
        c = getchar();
    }
    for (; c != EOF && !IsSpace(static_cast<WCHAR>(c)); c = getchar()) {
        if (len < WORD_BYTES) {
            bytes[len++] = static_cast<char>(c);
        }
    }
    if (c != EOF) {
        ungetc(c, stdin);
    }
    int units = MultiByteToWideChar(949, 0, bytes, static_cast<int>(len), word, WORD_BYTES);
    StoreName(word, units > 0 ? static_cast<size_t>(units) : 0, name, size);
}

// --- Start-up probe ------------------------------------------------------------

// The cursor's column after writing `text` at the start of the cursor's row.
int ColumnAfter(const WCHAR* text) {
    DWORD done = 0;
    WriteConsoleW(output, text, static_cast<DWORD>(wcslen(text)), &done, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info;
    return GetConsoleScreenBufferInfo(output, &info) ? info.dwCursorPosition.X : 0;
}

// Measures how wide the console draws "■", and whether it really honours VT
// sequences: wine's console takes ENABLE_VIRTUAL_TERMINAL_PROCESSING and
// then prints the sequences as text. The probe's row is blanked afterwards.
void ProbeConsole() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output, &info)) {
        return;
    }
    COORD row_start = {0, info.dwCursorPosition.Y};
    pad_narrow = ColumnAfter(L"\r\x25A0") < 2;
    vt_output = SetConsoleMode(output, found.output_mode | ENABLE_PROCESSED_OUTPUT |
                                           ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 &&
                ColumnAfter(L"\r\x1b[5C") == 5;
    if (!vt_output) {
        SetConsoleMode(output, found.output_mode);
    }
    DWORD done = 0;
    FillConsoleOutputCharacterW(output, L' ', static_cast<DWORD>(info.dwSize.X), row_start, &done);
    SetConsoleCursorPosition(output, row_start);
}

// --- Way out ---------------------------------------------------------------------

void ExitConsole() {
    FlushOutput();
    RestoreConsole();
}

// Ctrl+C, Ctrl+Break and closing the window end the game where it is: the
// console is put back and nothing more runs, so no score is saved.
BOOL WINAPI HandleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        RestoreConsole();
        ExitProcess(STATUS_CONTROL_C_EXIT);
    default:
        return FALSE;
    }
}

} // namespace

// --- The console services ------------------------------------------------------

void PrintText(const char* text, ...) {
    va_list args;
    va_start(args, text);
    size_t len;
    const char* p = ExpandText(text, args, &len);
    va_end(args);
    AppendText(p, len);
}

void FlushText() {
    FlushOutput();
}

void MoveCursor(int x, int y) {
    if (x < 0 || y < 0) {
        return;
    }
    if (vt_output) {
        constexpr int MAX_COORD = 9999; // past any screen: the console clamps
        char code[32];
        snprintf(code, sizeof code, "\x1b[%d;%dH", (y < MAX_COORD ? y : MAX_COORD) + 1,
                 (x < MAX_COORD ? x : MAX_COORD) + 1);
        AppendAscii(code);
        return;
    }
    FlushOutput();
    PlaceCursor(x, y);
}

void ClearScreen() {
    FlushOutput();
    WaitForFrame();
    if (vt_output) {
        AppendAscii("\x1b[H\x1b[2J");
    } else {
        BlankScreen();
    }
}

void WaitKey() {
    if (!TakeWaitPart(keys)) {
        FlushOutput();
        while (!TakeWaitPart(keys)) {
            if (!PumpInput(INFINITE)) {
                EndWithoutKeyboard();
            }
        }
    }
    // The press that ended the wait is used up; it does not also count as
    // a key down in the next sample.
    ClearKeyLatches(keys);
}

bool IsKeyDown(int vk) {
    // What has arrived, in a few reads at most: a sample never waits.
    for (int reads = 0; reads < 8; ++reads) {
        bool more = WaitForSingleObject(input, 0) == WAIT_OBJECT_0;
        if (!more || !PumpInput(0)) {
            break;
        }
    }
    return SampleKey(keys, vk);
}

bool OpenConsole() {
    DWORD mode = 0;
    stdin_is_console = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
    output = GetStdHandle(STD_OUTPUT_HANDLE);
    output_is_console = GetConsoleMode(output, &mode) != 0;
    // The keys come from the console itself, as _getch reads them, even
    // when the name comes from a redirected standard input.
    input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE || GetConsoleMode(input, &mode) == 0) {
        // "maze: 콘솔을 열 수 없습니다"
        fprintf(stderr, "maze: \xc4\xdc\xbc\xd6\xc0\xbb \xbf\xad \xbc\xf6 "
                        "\xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9\n");
        return false;
    }
    SaveConsole();
    SetConsoleCtrlHandler(HandleControl, TRUE);
    atexit(ExitConsole);
    return true;
}

void ReadName(char* name, size_t size) {
    FlushOutput();
    if (size == 0) {
        return;
    }
    if (stdin_is_console) {
        ReadConsoleName(name, size);
    } else {
        ReadStreamName(name, size);
    }
}

void StartRawMode() {
    FlushOutput();
    // Key events one by one, no echo; Ctrl+C still reaches the handler.
    SetConsoleMode(input, (found.input_mode | ENABLE_PROCESSED_INPUT) &
                              ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT));
    found.timer_raised = timeBeginPeriod(1) == TIMERR_NOERROR; // deadlines to the millisecond
    if (output_is_console) {
        ProbeConsole();
        CONSOLE_CURSOR_INFO hidden = found.cursor;
        hidden.bVisible = FALSE;
        SetConsoleCursorInfo(output, &hidden);
    }
}
