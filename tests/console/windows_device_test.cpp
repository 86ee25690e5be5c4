// The Windows console device under the console core, over a recorded
// console: a fake of the few console calls the device makes, with the
// defaults of a console window on Windows 10 and 11 (a buffer of 120 x 9001
// cells, a window of 120 x 30 on it, VT sequences honoured). The game is
// played through it, from the prompt to the score board or to a Ctrl+C, in
// a process of its own (a death test), and checked once the game has gone:
// what the window shows, where its cursor is, and the console's modes.
#include "platform/windows_api.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <direct.h>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/windows/console_calls.h"
#include "game/maze.h"
#include "game/title.h"
#include "route.h"
#include "scores/player.h"
#include "scores/scores.h"
#include "test_files.h"

namespace {

// --- The recorded console ------------------------------------------------------------

HANDLE const STDIN_HANDLE = reinterpret_cast<HANDLE>(0x1001);
HANDLE const STDOUT_HANDLE = reinterpret_cast<HANDLE>(0x1002);
HANDLE const CONIN_HANDLE = reinterpret_cast<HANDLE>(0x1003);

constexpr int BUFFER_COLS = 120;
constexpr int BUFFER_ROWS = 9001;
constexpr int WINDOW_ROWS = 30; // and 120 columns, until a test resizes it

// Modes as a console window has them when cmd.exe runs a program in it.
constexpr DWORD FOUND_INPUT_MODE = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                   ENABLE_MOUSE_INPUT | ENABLE_INSERT_MODE |
                                   ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS |
                                   ENABLE_VIRTUAL_TERMINAL_INPUT;
constexpr DWORD FOUND_OUTPUT_MODE = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;

struct Timed {
    int64_t at_us;
    INPUT_RECORD record;
};

struct FakeConsole {
    std::vector<std::wstring> cells; // a row each; L'\0' is the right half of a wide glyph
    int top = 0;                     // the window's first row in the buffer
    int window_cols = BUFFER_COLS, window_rows = WINDOW_ROWS;
    // Changes of the window's size (cols, rows) as time passes; one that
    // comes with a buffer event has its record in `input` too.
    std::vector<std::pair<int64_t, std::pair<int, int>>> sizes;
    size_t next_size = 0;
    int x = 0, y = 0; // the cursor, in the buffer
    bool wrap_pending = false;
    DWORD input_mode = FOUND_INPUT_MODE;
    DWORD output_mode = FOUND_OUTPUT_MODE;
    CONSOLE_CURSOR_INFO cursor = {25, TRUE};
    UINT input_cp = 437, output_cp = 437;
    std::vector<Timed> input;
    size_t next_input = 0;
    const wchar_t* line = L"kim\r\n";
    int64_t now_us = 0;
    std::wstring pending_sequence; // an escape sequence cut between writes
    PHANDLER_ROUTINE handler = nullptr;
    DWORD processes = 2; // cmd.exe and the game
    // Snapshots of the window and the input mode taken when the first arrow
    // arrives, and of the window before it grows again.
    std::vector<std::string> window_in_maze;
    DWORD input_mode_in_maze = 0;
    std::vector<std::string> window_small;
};

FakeConsole fake;

bool IsWide(wchar_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xFF00 && c <= 0xFF60) || c == 0x25A0 ||
           c == 0x2665; // "■" and "♥" too, as a Korean font draws them
}

std::wstring& Row(int y) {
    return fake.cells[static_cast<size_t>(y)];
}

// A line feed at the window's last row scrolls the window down the buffer;
// at the buffer's last row the buffer scrolls.
void LineFeed() {
    fake.wrap_pending = false;
    if (fake.y + 1 < BUFFER_ROWS) {
        ++fake.y;
    } else {
        fake.cells.erase(fake.cells.begin());
        fake.cells.push_back(std::wstring(BUFFER_COLS, L' '));
    }
    if (fake.y >= fake.top + fake.window_rows) {
        fake.top = fake.y - fake.window_rows + 1;
    }
}

void PutGlyph(wchar_t c) {
    int width = IsWide(c) ? 2 : 1;
    if (fake.wrap_pending || fake.x + width > BUFFER_COLS) {
        fake.x = 0;
        LineFeed();
    }
    Row(fake.y)[static_cast<size_t>(fake.x)] = c;
    if (width == 2) {
        Row(fake.y)[static_cast<size_t>(fake.x + 1)] = L'\0';
    }
    fake.x += width;
    if (fake.x >= BUFFER_COLS) {
        fake.x = BUFFER_COLS - 1;
        fake.wrap_pending = true;
    }
}

int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// The CSI sequences the core sends, addressed in the window as a console
// window does.
void RunSequence(const std::wstring& params, wchar_t final) {
    if (!params.empty() && params[0] == L'?') {
        return; // cursor shown or hidden, synchronized output: nothing to draw
    }
    std::vector<int> n;
    int value = -1;
    for (wchar_t c : params + L";") {
        if (c == L';') {
            n.push_back(value);
            value = -1;
        } else {
            value = (value < 0 ? 0 : value * 10) + (c - L'0');
        }
    }
    auto arg = [&n](size_t i, int missing) { return i < n.size() && n[i] > 0 ? n[i] : missing; };
    fake.wrap_pending = false;
    switch (final) {
    case L'H':
        fake.y = fake.top + Clamp(arg(0, 1) - 1, 0, fake.window_rows - 1);
        fake.x = Clamp(arg(1, 1) - 1, 0, BUFFER_COLS - 1);
        break;
    case L'G':
        fake.x = Clamp(arg(0, 1) - 1, 0, BUFFER_COLS - 1);
        break;
    case L'A':
        fake.y = Clamp(fake.y - arg(0, 1), fake.top, fake.top + fake.window_rows - 1);
        break;
    case L'B':
        fake.y = Clamp(fake.y + arg(0, 1), fake.top, fake.top + fake.window_rows - 1);
        break;
    case L'C':
        fake.x = Clamp(fake.x + arg(0, 1), 0, BUFFER_COLS - 1);
        break;
    case L'D':
        fake.x = Clamp(fake.x - arg(0, 1), 0, BUFFER_COLS - 1);
        break;
    case L'J': {
        int from = n.empty() || n[0] <= 0 ? fake.y : fake.top;
        if (from == fake.y) {
            Row(fake.y).replace(static_cast<size_t>(fake.x), std::wstring::npos,
                                static_cast<size_t>(BUFFER_COLS - fake.x), L' ');
            ++from;
        }
        for (int row = from; row < fake.top + fake.window_rows; ++row) {
            Row(row) = std::wstring(BUFFER_COLS, L' ');
        }
        break;
    }
    case L'K':
        Row(fake.y).replace(static_cast<size_t>(fake.x), std::wstring::npos,
                            static_cast<size_t>(BUFFER_COLS - fake.x), L' ');
        break;
    case L'X':
        for (int i = 0; i < arg(0, 1) && fake.x + i < BUFFER_COLS; ++i) {
            Row(fake.y)[static_cast<size_t>(fake.x + i)] = L' ';
        }
        break;
    default:
        break;
    }
}

void Write(const wchar_t* text, size_t len) {
    std::wstring all = fake.pending_sequence + std::wstring(text, len);
    fake.pending_sequence.clear();
    bool vt = (fake.output_mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    for (size_t i = 0; i < all.size(); ++i) {
        wchar_t c = all[i];
        if (c == 0x1B && vt) {
            size_t end = i + 2;
            while (end < all.size() && !(all[end] >= 0x40 && all[end] <= 0x7E)) {
                ++end;
            }
            if (end >= all.size()) {
                fake.pending_sequence = all.substr(i);
                return;
            }
            if (i + 1 < all.size() && all[i + 1] == L'[') {
                RunSequence(all.substr(i + 2, end - i - 2), all[end]);
            }
            i = end;
        } else if (c == L'\n') {
            fake.x = 0; // no DISABLE_NEWLINE_AUTO_RETURN
            LineFeed();
        } else if (c == L'\r') {
            fake.x = 0;
            fake.wrap_pending = false;
        } else if (c == L'\t') {
            fake.x = Clamp((fake.x / 8 + 1) * 8, 0, BUFFER_COLS - 1);
        } else if (c == L'\b') {
            fake.x = fake.x > 0 ? fake.x - 1 : 0;
        } else if (c >= 0x20) {
            PutGlyph(c);
        }
    }
}

std::string Utf8(const std::wstring& text) {
    std::string out(text.size() * 3, '\0');
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// What the window shows, a row each, in UTF-8, trailing blanks dropped.
std::vector<std::string> Window() {
    std::vector<std::string> rows;
    for (int row = fake.top; row < fake.top + fake.window_rows; ++row) {
        std::wstring text;
        for (wchar_t c : Row(row).substr(0, static_cast<size_t>(fake.window_cols))) {
            if (c != L'\0') {
                text += c;
            }
        }
        text.erase(text.find_last_not_of(L' ') + 1);
        rows.push_back(Utf8(text));
    }
    return rows;
}

std::string Picture(const std::vector<std::string>& rows) {
    std::string text;
    for (size_t i = 0; i < rows.size(); ++i) {
        text += std::to_string(i) + "|" + rows[i] + "\n";
    }
    return text;
}

// --- The calls -------------------------------------------------------------------------

HANDLE WINAPI FakeStdHandle(DWORD which) {
    return which == STD_INPUT_HANDLE ? STDIN_HANDLE : STDOUT_HANDLE;
}
HANDLE WINAPI FakeOpenInput() {
    return CONIN_HANDLE;
}
BOOL WINAPI FakeGetMode(HANDLE h, LPDWORD mode) {
    *mode = h == STDOUT_HANDLE ? fake.output_mode : fake.input_mode;
    return TRUE;
}
BOOL WINAPI FakeSetMode(HANDLE h, DWORD mode) {
    (h == STDOUT_HANDLE ? fake.output_mode : fake.input_mode) = mode;
    return TRUE;
}
BOOL WINAPI FakeGetInfo(HANDLE, PCONSOLE_SCREEN_BUFFER_INFO info) {
    *info = {};
    info->dwSize = {BUFFER_COLS, BUFFER_ROWS};
    info->dwCursorPosition = {static_cast<SHORT>(fake.x), static_cast<SHORT>(fake.y)};
    info->srWindow = {0, static_cast<SHORT>(fake.top), static_cast<SHORT>(fake.window_cols - 1),
                      static_cast<SHORT>(fake.top + fake.window_rows - 1)};
    info->dwMaximumWindowSize = {BUFFER_COLS, 60};
    info->wAttributes = 7;
    return TRUE;
}
BOOL WINAPI FakeGetCursor(HANDLE, PCONSOLE_CURSOR_INFO cursor) {
    *cursor = fake.cursor;
    return TRUE;
}
BOOL WINAPI FakeSetCursor(HANDLE, const CONSOLE_CURSOR_INFO* cursor) {
    fake.cursor = *cursor;
    return TRUE;
}
BOOL WINAPI FakeSetCursorPosition(HANDLE, COORD at) {
    fake.x = at.X;
    fake.y = at.Y;
    fake.wrap_pending = false;
    if (fake.y < fake.top) {
        fake.top = fake.y;
    } else if (fake.y >= fake.top + fake.window_rows) {
        fake.top = fake.y - fake.window_rows + 1;
    }
    return TRUE;
}
BOOL WINAPI FakeSetWindow(HANDLE, BOOL, const SMALL_RECT*) {
    return FALSE; // the window stays at the buffer's left edge
}
BOOL WINAPI FakeWrite(HANDLE, const VOID* text, DWORD len, LPDWORD done, LPVOID) {
    Write(static_cast<const wchar_t*>(text), len);
    *done = len;
    return TRUE;
}
BOOL WINAPI FakeWriteFile(HANDLE, LPCVOID, DWORD len, LPDWORD done, LPOVERLAPPED) {
    *done = len;
    return TRUE;
}
BOOL WINAPI FakeFillCharacters(HANDLE, WCHAR c, DWORD count, COORD at, LPDWORD done) {
    int x = at.X, y = at.Y;
    for (DWORD i = 0; i < count && y < BUFFER_ROWS; ++i) {
        Row(y)[static_cast<size_t>(x)] = c;
        if (++x == BUFFER_COLS) {
            x = 0;
            ++y;
        }
    }
    *done = count;
    return TRUE;
}
BOOL WINAPI FakeFillAttributes(HANDLE, WORD, DWORD count, COORD, LPDWORD done) {
    *done = count;
    return TRUE;
}
// The clock to `us`, the window resized on the way as the script says.
void Advance(int64_t us) {
    fake.now_us = us > fake.now_us ? us : fake.now_us;
    while (fake.next_size < fake.sizes.size() && fake.sizes[fake.next_size].first <= fake.now_us) {
        if (fake.next_size > 0) {
            fake.window_small = Window();
        }
        fake.window_cols = fake.sizes[fake.next_size].second.first;
        fake.window_rows = fake.sizes[fake.next_size].second.second;
        ++fake.next_size;
        if (fake.y >= fake.top + fake.window_rows) {
            fake.top = fake.y - fake.window_rows + 1;
        }
    }
}

bool InputDue() {
    return fake.next_input < fake.input.size() && fake.input[fake.next_input].at_us <= fake.now_us;
}
// Time passes while the game waits, up to the next key of the script; a
// wait with no key left fails, as a console that has gone away.
DWORD WINAPI FakeWait(HANDLE, DWORD timeout_ms) {
    if (InputDue()) {
        return WAIT_OBJECT_0;
    }
    if (fake.next_input >= fake.input.size()) {
        return timeout_ms == INFINITE ? WAIT_FAILED : WAIT_TIMEOUT;
    }
    int64_t next = fake.input[fake.next_input].at_us;
    if (timeout_ms != INFINITE && next > fake.now_us + timeout_ms * int64_t{1000}) {
        Advance(fake.now_us + timeout_ms * int64_t{1000});
        return WAIT_TIMEOUT;
    }
    Advance(next);
    return WAIT_OBJECT_0;
}
BOOL WINAPI FakeReadInput(HANDLE, PINPUT_RECORD records, DWORD size, LPDWORD count) {
    *count = 0;
    while (*count < size && InputDue()) {
        const INPUT_RECORD& record = fake.input[fake.next_input++].record;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.wVirtualKeyCode == 'C' &&
            (record.Event.KeyEvent.dwControlKeyState & LEFT_CTRL_PRESSED) != 0) {
            fake.handler(CTRL_C_EVENT); // a processed Ctrl+C goes to the handler
            return FALSE;
        }
        if (fake.window_in_maze.empty() && record.Event.KeyEvent.wVirtualKeyCode >= 0x25 &&
            record.Event.KeyEvent.wVirtualKeyCode <= 0x28) {
            fake.window_in_maze = Window();
            fake.input_mode_in_maze = fake.input_mode;
        }
        records[(*count)++] = record;
    }
    return TRUE;
}
BOOL WINAPI FakeFlushInput(HANDLE) {
    return TRUE;
}
BOOL WINAPI FakeReadLine(HANDLE, LPVOID buffer, DWORD, LPDWORD count, LPVOID) {
    size_t len = wcslen(fake.line);
    memcpy(buffer, fake.line, len * sizeof(wchar_t));
    Write(fake.line, len); // the echo
    *count = static_cast<DWORD>(len);
    return TRUE;
}
DWORD WINAPI FakeProcessList(LPDWORD list, DWORD) {
    list[0] = 1;
    return fake.processes;
}
UINT WINAPI FakeGetInputCp() {
    return fake.input_cp;
}
UINT WINAPI FakeGetOutputCp() {
    return fake.output_cp;
}
BOOL WINAPI FakeSetInputCp(UINT cp) {
    fake.input_cp = cp;
    return TRUE;
}
BOOL WINAPI FakeSetOutputCp(UINT cp) {
    fake.output_cp = cp;
    return TRUE;
}
bool FakeTerminalConsole() {
    return false;
}
BOOL WINAPI FakeSetHandler(PHANDLER_ROUTINE handler, BOOL) {
    fake.handler = handler;
    return TRUE;
}
int64_t FakeNow() {
    return fake.now_us;
}
void FakeSleep(DWORD ms) {
    Advance(fake.now_us + ms * int64_t{1000});
}

// --- The check after the game -------------------------------------------------------

enum class Ending { WIN, WIN_ALONE, CTRL_C_IN_MAZE, RESIZED_IN_MAZE };
Ending ending = Ending::WIN;

std::string Check() {
    std::string failures;
    auto expect = [&failures](bool ok, const std::string& what) {
        if (!ok) {
            failures += what + "\n";
        }
    };
    expect(fake.input_mode == FOUND_INPUT_MODE, "the input mode is not as found");
    expect(fake.output_mode == FOUND_OUTPUT_MODE, "the output mode is not as found");
    expect(fake.cursor.bVisible == TRUE && fake.cursor.dwSize == 25, "the cursor is not as found");
    expect(fake.input_cp == 437 && fake.output_cp == 437, "the code pages are not as found");
    // Where the player saw the board: at the top of the window, the heart at
    // the start.
    const std::vector<std::string>& maze = fake.window_in_maze;
    std::vector<std::string> board(WINDOW_ROWS);
    for (int row = 0; row < MAZE_SIZE; ++row) {
        for (int col = 0; col < MAZE_SIZE; ++col) {
            char cell = ::maze[row][col];
            board[static_cast<size_t>(row)] += row == START_Y && col * 2 == START_X ? "♥"
                                               : cell == CELL_WALL                  ? "■"
                                               : cell == CELL_GOAL                  ? "G "
                                                                                    : "  ";
        }
        std::string& line = board[static_cast<size_t>(row)];
        line.erase(line.find_last_not_of(' ') + 1);
    }
    // While the game plays: key events one by one, window events on,
    // QuickEdit and VT input off.
    DWORD mode = fake.input_mode_in_maze;
    expect((mode & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_QUICK_EDIT_MODE |
                    ENABLE_VIRTUAL_TERMINAL_INPUT | ENABLE_MOUSE_INPUT)) == 0 &&
               (mode & ENABLE_WINDOW_INPUT) != 0 && (mode & ENABLE_EXTENDED_FLAGS) != 0 &&
               (mode & ENABLE_PROCESSED_INPUT) != 0,
           "the input mode in the maze is " + std::to_string(mode));
    expect(maze == board, "the board is not at the top of the window:\n" + Picture(maze) +
                              "but:\n" + Picture(board));
    std::vector<std::string> now = Window();
    int cursor_row = fake.y - fake.top;
    const std::string hint = "아무 키나 누르면 창이 닫힙니다";
    if (ending == Ending::WIN_ALONE) {
        // Alone on its console, the game waits for a key under the board,
        // with its hint on the window's last row.
        expect(now[27] == "kim    10" && now[28].empty() && now[29] == hint,
               "no hint under the board:\n" + Picture(now));
        // Shift alone did not end the wait, "a" did (its release is left).
        expect(fake.next_input == fake.input.size() - 1, "the game did not wait for \"a\"");
    } else if (ending == Ending::WIN) {
        expect(fake.next_input <= fake.input.size() - 3,
               "the game waited for a key after the board");
        // The message at row 50 scrolled the window, as a terminal scrolls:
        // it sits on the window's last row as it was written, the board's
        // first line after it (wrapping at the 120th column), its other lines
        // below, the cursor on the line after them.
        std::string message = std::string(50, ' ') + "게임을 성공적으로 끝내셨습니다 축하드립니다"
                                                     "********** 스코어 *********";
        expect(now[25] == message && now[26] == "*" && now[27] == "        점수:" &&
                   now[28] == "kim    10" && now[29].empty() && cursor_row == 29 && fake.x == 0,
               "the win and the score board are not where the player sees them:\n" + Picture(now) +
                   "cursor row " + std::to_string(cursor_row));
    } else if (ending == Ending::RESIZED_IN_MAZE) {
        // Shrunk, the window showed the notice alone; grown back (with no
        // event: only the window changed), the board again, the key pressed
        // under the notice dropped and the next one moving the heart.
        bool notice = false, board_shown = false;
        for (const std::string& row : fake.window_small) {
            notice = notice || row.find("터미널 창을") != std::string::npos;
            board_shown = board_shown || row.find("■") != std::string::npos;
        }
        expect(fake.window_small.size() == 20 && notice && !board_shown,
               "no notice in the small window:\n" + Picture(fake.window_small));
        std::vector<std::string> moved = board;
        moved[1] = "    " + moved[1].substr(5); // "  ♥": the heart's cell blank again
        moved[3] = "  ♥" + moved[3].substr(4);
        moved[3].erase(moved[3].find_last_not_of(' ') + 1);
        expect(now == moved, "the board is not back:\n" + Picture(now) + "but:\n" + Picture(moved));
        expect(cursor_row == MAZE_SIZE && fake.x == 0,
               "the cursor is not below the board: row " + std::to_string(cursor_row));
    } else {
        expect(now[0] == maze[0] && now[2].rfind("  ♥", 0) == 0,
               "the board changed on the way out:\n" + Picture(now));
        expect(cursor_row == MAZE_SIZE && fake.x == 0,
               "the cursor is not below the board: row " + std::to_string(cursor_row));
    }
    return failures;
}

void CheckAndEnd(int code) {
    std::string failures = Check();
    fprintf(stderr, "%s%s (exit %d)\n", failures.c_str(),
            failures.empty() ? "console as found" : "", code);
    fflush(stderr);
    _exit(failures.empty() ? 0 : 1);
}

void CheckAtExit() {
    CheckAndEnd(0);
}

void WINAPI FakeExitProcess(UINT code) {
    CheckAndEnd(static_cast<int>(code));
}

// --- The script ------------------------------------------------------------------------

INPUT_RECORD Key(WORD vk, bool down, wchar_t typed = 0, DWORD control = 0) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = vk;
    record.Event.KeyEvent.uChar.UnicodeChar = typed;
    record.Event.KeyEvent.dwControlKeyState = control;
    return record;
}

void Tap(int64_t at_us, WORD vk, wchar_t typed = 0) {
    fake.input.push_back({at_us, Key(vk, true, typed)});
    fake.input.push_back({at_us + 30000, Key(vk, false, typed)});
}

// Enter at the title and at the blank screen, then the shortest route a
// tap every 200 ms, and Down from the goal, which wins; or Ctrl+C after
// the first step down.
void Script() {
    Tap(1000000, VK_RETURN, L'\r');
    Tap(2000000, VK_RETURN, L'\r');
    int64_t at = 3000000;
    if (ending == Ending::RESIZED_IN_MAZE) {
        Tap(at, VK_DOWN); // to row 2
        INPUT_RECORD event{};
        event.EventType = WINDOW_BUFFER_SIZE_EVENT;
        event.Event.WindowBufferSizeEvent.dwSize = {BUFFER_COLS, BUFFER_ROWS};
        fake.sizes = {{at + 1000000, {40, 20}}, {at + 3000000, {BUFFER_COLS, WINDOW_ROWS}}};
        fake.input.push_back({at + 1000000, event});
        Tap(at + 1500000, VK_DOWN); // under the notice: dropped
        Tap(at + 4000000, VK_DOWN); // to row 3
        fake.input.push_back({at + 5000000, Key('C', true, 3, LEFT_CTRL_PRESSED)});
        return;
    }
    if (ending == Ending::CTRL_C_IN_MAZE) {
        Tap(at, VK_DOWN);
        fake.input.push_back({at + 200000, Key('C', true, 3, LEFT_CTRL_PRESSED)});
        return;
    }
    for (const std::set<int>& keys : ShortestRoute({1, 1}, {20, 21}, false)) {
        Tap(at, static_cast<WORD>(*keys.begin()));
        at += 200000;
    }
    Tap(at, VK_DOWN);
    // Later, a key that closes a window of the game's own.
    fake.input.push_back({at + 3000000, Key(0x10, true)}); // Shift alone closes nothing
    Tap(at + 4000000, 'A', L'a');
}

void Install() {
    fake.cells.assign(BUFFER_ROWS, std::wstring(BUFFER_COLS, L' '));
    // cmd.exe has printed 40 lines: the window shows rows 11 to 40 of the
    // buffer, the prompt on its last row.
    for (int i = 0; i < 40; ++i) {
        Write(L"C:\\Users\\player> dir\r\n", 22);
    }
    ConsoleCalls& c = console_calls;
    c.get_std_handle = FakeStdHandle;
    c.open_input = FakeOpenInput;
    c.get_mode = FakeGetMode;
    c.set_mode = FakeSetMode;
    c.get_info = FakeGetInfo;
    c.get_cursor = FakeGetCursor;
    c.set_cursor = FakeSetCursor;
    c.set_cursor_position = FakeSetCursorPosition;
    c.set_window = FakeSetWindow;
    c.write = FakeWrite;
    c.write_file = FakeWriteFile;
    c.fill_characters = FakeFillCharacters;
    c.fill_attributes = FakeFillAttributes;
    c.wait = FakeWait;
    c.read_input = FakeReadInput;
    c.flush_input = FakeFlushInput;
    c.read_line = FakeReadLine;
    c.process_list = FakeProcessList;
    c.get_input_code_page = FakeGetInputCp;
    c.get_output_code_page = FakeGetOutputCp;
    c.set_input_code_page = FakeSetInputCp;
    c.set_output_code_page = FakeSetOutputCp;
    c.terminal_console = FakeTerminalConsole;
    c.set_ctrl_handler = FakeSetHandler;
    c.exit_process = FakeExitProcess;
    c.now_us = FakeNow;
    c.sleep_ms = FakeSleep;
}

// The game's stages as main runs them, the music's key wait without the
// music, in a fresh directory for score.txt.
void Play(Ending how) {
    ending = how;
    fake.processes = how == Ending::WIN_ALONE ? 1 : 2;
    std::string dir = MakeTempDir("device");
    if (dir.empty() || _chdir(dir.c_str()) != 0) {
        _exit(3);
    }
    Install();
    Script();
    atexit(CheckAtExit); // runs after the console's own way out
    if (!OpenConsole()) {
        _exit(4);
    }
    Player player{};
    PrintText("name: ");
    ReadName(player.name, sizeof player.name);
    player.score = PLAYER_SCORE;
    StartRawMode();
    ShowTitle();
    WaitKey();
    RunMaze();
    SaveScore(player);
    ShowScores(player);
    exit(0);
}

TEST(RecordedConsole, WinAndScoreBoardStayInTheWindow) {
    EXPECT_EXIT(Play(Ending::WIN), testing::ExitedWithCode(0), "console as found");
}

// Started by a double click, the game is alone on a console that closes with
// it: a key waits after the board.
TEST(RecordedConsole, AloneOnItsConsoleWaitsForAKeyAfterTheBoard) {
    EXPECT_EXIT(Play(Ending::WIN_ALONE), testing::ExitedWithCode(0), "console as found");
}

// The window shrinks below the board's size in the maze (a buffer event
// comes) and grows back (none comes: only the window changed).
TEST(RecordedConsole, WindowTooSmallShowsTheNoticeUntilItGrows) {
    EXPECT_EXIT(Play(Ending::RESIZED_IN_MAZE), testing::ExitedWithCode(0), "console as found");
}

TEST(RecordedConsole, CtrlCInTheMazeLeavesTheCursorBelowTheBoard) {
    EXPECT_EXIT(Play(Ending::CTRL_C_IN_MAZE), testing::ExitedWithCode(0), "console as found");
}

} // namespace
