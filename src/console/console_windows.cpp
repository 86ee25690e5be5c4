// The console services on the Windows console. Texts are converted from code
// page 949 by the codec (over Windows' own tables) and written as UTF-16 with
// WriteConsoleW; keys come from the console's own key events, decoded into
// the same key state as on a terminal. The maze's frames are drawn into the
// screen model and only the cells that changed are written, each run where
// it belongs: through the console API, or as VT sequences in one write where
// the console honours them. Text before and after the frames goes as it is
// written.
#include "windows_api.h"

#include "codec.h"
#include "console.h"
#include "format_text.h"
#include "key_state.h"
#include "read_name.h"
#include "screen.h"
#include "vt_encoder.h"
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

// The console's text: code page 949 to UTF-8 by the codec, then to UTF-16.
// Its padding follows each double-byte character that the console draws one
// column wide with a space: the game counts two columns for each.
TextCodec codec;

// --- Output --------------------------------------------------------------------

constexpr size_t OUTPUT_SIZE = 32768;
// Room for the widest character (with its pad) or one sequence.
constexpr size_t OUTPUT_LIMIT = OUTPUT_SIZE - 32;

WCHAR pending[OUTPUT_SIZE];
size_t pending_len = 0;

// Everything pending, as one write. Output that is not a console (a file, a
// pipe) gets the game's own bytes, as the C library would write them.
void WriteOutput() {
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
        WriteOutput();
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
        size_t used = WidenText(codec, text, len, pending + pending_len, OUTPUT_LIMIT - pending_len,
                                &written);
        pending_len += written;
        text += used;
        len -= used;
        if (len > 0) {
            WriteOutput();
        }
    }
}

// --- Screen: VT sequences where the console honours them, else its API ----------

bool vt_output = false;

void PlaceCursor(int x, int y) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output, &info)) {
        return;
    }
    // Past the edges: the last column, the last row of the buffer.
    SHORT col = static_cast<SHORT>(x < info.dwSize.X ? x : info.dwSize.X - 1);
    SHORT row = static_cast<SHORT>(y < info.dwSize.Y ? y : info.dwSize.Y - 1);
    SetConsoleCursorPosition(output, COORD{col, row});
}

// The cursor move of MoveCursor for text written as text.
void AppendCursorMove(int x, int y) {
    if (vt_output) {
        constexpr int MAX_COORD = 9999; // past any screen: the console clamps
        char code[32];
        snprintf(code, sizeof code, "\x1b[%d;%dH", (y < MAX_COORD ? y : MAX_COORD) + 1,
                 (x < MAX_COORD ? x : MAX_COORD) + 1);
        AppendAscii(code);
        return;
    }
    WriteOutput();
    PlaceCursor(x, y);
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

// The console's buffer size, which the frames' coordinates address.
bool BufferSize(int* cols, int* rows) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output, &info)) {
        return false;
    }
    *cols = info.dwSize.X;
    *rows = info.dwSize.Y;
    return true;
}

// --- The picture of the console -------------------------------------------------

// The maze's frames are drawn into the one picture of what the console shows
// and only the cells that changed are written. Text before them (the
// prompt, the title) and text that scrolls after them is written as it
// comes, and the picture is then forgotten: the next frame clears the
// console and draws every cell.
enum class OutputMode : uint8_t {
    TEXT,   // written as text
    FRAMES, // drawn into the picture, sent at the end of each frame
};

ScreenModel screen;
// The picture starts after the start-up probe, which tells the glyphs'
// widths, and only on a console.
bool screen_ready = false;
OutputMode mode = OutputMode::TEXT;

// One row's text in UTF-8; a whole frame's VT bytes, or its changed cells,
// in UTF-8 and then in UTF-16.
char row_text[MAX_SCREEN_COLS * MAX_CELL_TEXT];
char frame_bytes[MAX_FRAME_BYTES];
WCHAR frame_wide[MAX_FRAME_BYTES];
constexpr size_t FRAME_WIDE_UNITS = sizeof frame_wide / sizeof frame_wide[0];

void WriteWide(const WCHAR* text, size_t len) {
    DWORD done = 0;
    if (len > 0) {
        WriteConsoleW(output, text, static_cast<DWORD>(len), &done, nullptr);
    }
}

void PlaceFrameCursor() {
    SetConsoleCursorPosition(
        output, COORD{static_cast<SHORT>(screen.frame.col), static_cast<SHORT>(screen.frame.row)});
}

// The console's width: rows wrap there.
int console_cols = 0;

// Writes `run` of the frame from its first cell, in one write.
void DrawRun(const ScreenRun& run) {
    size_t bytes = RunText(screen, run, row_text, sizeof row_text);
    SetConsoleCursorPosition(output, COORD{run.col, run.row});
    WriteWide(frame_wide, WidenUtf8(row_text, bytes, frame_wide, FRAME_WIDE_UNITS));
}

// The changed cells through the console API: everything from the first
// changed cell to the last, the unchanged ones between written as they are,
// in one write from one cursor move. The console shows a write whole (wine's
// console even draws each write as it comes), so the heart never leaves one
// cell before it reaches the next; rows in between are written to the
// console's width, which wraps to the next. A console wider than the
// picture gets each run on its own.
void DrawChanges() {
    int runs = FindChanges(screen);
    if (screen.clear_first) {
        BlankScreen();
    }
    if (runs > 0 && screen.cols != console_cols) {
        for (int i = 0; i < runs; ++i) {
            DrawRun(screen.runs[i]);
        }
    } else if (runs > 0) {
        const ScreenRun& first = screen.runs[0];
        const ScreenRun& last = screen.runs[runs - 1];
        size_t len = 0;
        for (int row = first.row; row <= last.row; ++row) {
            ScreenRun part = {static_cast<int16_t>(row),
                              static_cast<int16_t>(row == first.row ? first.col : 0),
                              static_cast<int16_t>(row == last.row ? last.end : screen.cols)};
            size_t bytes = RunText(screen, part, row_text, sizeof row_text);
            len += WidenUtf8(row_text, bytes, frame_wide + len, FRAME_WIDE_UNITS - len);
        }
        SetConsoleCursorPosition(output, COORD{first.col, first.row});
        WriteWide(frame_wide, len);
    }
    // The cursor is hidden: it is put where the frame has it only when text
    // follows the frames (LeaveFrames, the way out).
    CommitFrame(screen);
}

// The frame, as far as it differs from what the console shows.
void SendFrame() {
    if (!vt_output) {
        DrawChanges();
        return;
    }
    size_t len = EncodeFrame(screen, frame_bytes, sizeof frame_bytes);
    WriteWide(frame_wide, WidenUtf8(frame_bytes, len, frame_wide, FRAME_WIDE_UNITS));
}

// Everything drawn so far onto the console, before the program blocks.
void FlushOutput() {
    WriteOutput();
    if (mode == OutputMode::FRAMES) {
        SendFrame();
    }
}

// Output that scrolls is the console's to scroll, so that its buffer keeps
// the lines: the frame so far is sent, and from here on text goes as
// written, from the frame's cursor, until the next ClearScreen.
void LeaveFrames() {
    SendFrame();
    if (!vt_output) {
        PlaceFrameCursor(); // VT frames end with the cursor there
    }
    ForgetShown(screen);
    mode = OutputMode::TEXT;
}

// Text drawn into the frame up to what would scroll it; that and the rest
// are the console's to scroll, written as text from the frame's cursor.
void ShowText(const char* text, size_t len) {
    if (mode == OutputMode::FRAMES) {
        size_t drawn = PutTextInPlace(screen, codec, text, len);
        if (drawn == len) {
            return;
        }
        LeaveFrames();
        text += drawn;
        len -= drawn;
    }
    AppendText(text, len);
}

// From text to frames: the console's content is not the picture, so the
// first frame clears it. A console whose buffer changed size is taken at its
// new size.
void TakeFrames() {
    if (!screen_ready) {
        return;
    }
    int cols, rows;
    if (BufferSize(&cols, &rows)) {
        ResizeScreen(screen, cols, rows);
        console_cols = cols;
    }
    if (mode != OutputMode::FRAMES) {
        mode = OutputMode::FRAMES;
        ForgetShown(screen);
    }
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
    StoreName(codec, word, len, name, size);
}

// One word of the game's own bytes from a redirected standard input, read
// as a terminal in a Korean locale sends them: they pass through.
void ReadStreamName(char* name, size_t size) {
    codec.encoding = TerminalEncoding::CP949;
    ReadNameFrom(stdin, codec, name, size);
    codec.encoding = TerminalEncoding::UTF8;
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
    codec.pad_narrow = ColumnAfter(L"\r\x25A0") < 2;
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
    if (mode == OutputMode::FRAMES && !vt_output) {
        PlaceFrameCursor();
    }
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
    ShowText(p, len);
}

void FlushText() {
    FlushOutput();
}

void MoveCursor(int x, int y) {
    if (x < 0 || y < 0) {
        return;
    }
    if (mode == OutputMode::FRAMES) {
        if (y < screen.rows) {
            MoveFrameCursor(screen, x, y);
            return;
        }
        LeaveFrames(); // below the picture: the console scrolls
    }
    AppendCursorMove(x, y);
}

void ClearScreen() {
    if (mode == OutputMode::FRAMES) {
        SendFrame();
    } else {
        WriteOutput();
    }
    WaitForFrame();
    TakeFrames();
    if (mode == OutputMode::FRAMES) {
        ClearFrame(screen);
    } else if (vt_output) {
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
    DWORD console_mode = 0;
    stdin_is_console = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &console_mode) != 0;
    output = GetStdHandle(STD_OUTPUT_HANDLE);
    output_is_console = GetConsoleMode(output, &console_mode) != 0;
    // The keys come from the console itself, as _getch reads them, even
    // when the name comes from a redirected standard input.
    input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE || GetConsoleMode(input, &console_mode) == 0) {
        // "maze: 콘솔을 열 수 없습니다"
        fprintf(stderr, "maze: \xc4\xdc\xbc\xd6\xc0\xbb \xbf\xad \xbc\xf6 "
                        "\xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9\n");
        return false;
    }
    if (!OpenCodec(codec, TerminalEncoding::UTF8)) {
        fprintf(stderr, "maze: this Windows cannot convert code page 949\n");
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
        int cols, rows;
        if (BufferSize(&cols, &rows)) {
            ResetScreen(screen, cols, rows);
            console_cols = cols;
            screen_ready = true;
        }
    }
}
