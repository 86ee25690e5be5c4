// The console services, written once over the platform device (device.h).
// Text before the maze (the prompt, the title) is written as it comes and
// kept, so that a resize can write it again; the maze's frames are drawn
// into the screen model, which sends only the cells that changed; text that
// scrolls after them (the score board) is the screen's own to keep. The
// core paces the frames, sleeps while nothing changes, shows a notice on a
// screen too small for the board, repaints what the screen lost, and tells
// the device where the drawing ends for every way out.
#include "console/console.h"

#include "console/device.h"
#include "console/keys/key_state.h"
#include "console/screen/screen.h"
#include "console/text/codec.h"
#include "console/text/format_text.h"
#include "console/vt/vt_encoder.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef MAZE_FRAME_MS
#define MAZE_FRAME_MS 80
#endif

namespace {

DeviceInfo device;
TextCodec codec;

bool Vt() {
    return device.drawing == nullptr;
}

// --- Output --------------------------------------------------------------------

// Bytes for the device, encoded once, written when the program is about to
// block or wait.
constexpr size_t OUTPUT_SIZE = 65536;

char output[OUTPUT_SIZE];
size_t output_len = 0;

void WriteBytes() {
    if (output_len > 0) {
        DeviceWrite(output, output_len);
        output_len = 0;
    }
}

// A change of the cursor's visibility not yet written: it goes inside the
// next frame's update when one is sent, else with the text.
const char* cursor_change = nullptr;
constexpr size_t CURSOR_CHANGE_LEN = 6;

void AppendBytes(const char* bytes, size_t len);

void WriteOutput() {
    if (cursor_change != nullptr) {
        AppendBytes(cursor_change, CURSOR_CHANGE_LEN);
        cursor_change = nullptr;
    }
    WriteBytes();
}

void AppendBytes(const char* bytes, size_t len) {
    if (output_len + len > OUTPUT_SIZE) {
        WriteBytes();
    }
    memcpy(output + output_len, bytes, len);
    output_len += len;
}

void AppendText(const char* text, size_t len) {
    while (len > 0) {
        size_t written = 0;
        size_t used =
            EncodeText(codec, text, len, output + output_len, OUTPUT_SIZE - output_len, &written);
        output_len += written;
        text += used;
        len -= used;
        if (len > 0) {
            WriteBytes();
        }
    }
}

void AppendCursorPosition(int row, int col) {
    char code[32];
    int n = snprintf(code, sizeof code, "\x1b[%d;%dH", row, col);
    AppendBytes(code, static_cast<size_t>(n));
}

// --- The screen -----------------------------------------------------------------

// What the screen shows and who keeps it.
enum class OutputMode : uint8_t {
    TEXT,     // written as text and kept in the text log
    FRAMES,   // drawn into the model, sent by ClearScreen
    SCROLLED, // written as text; the screen keeps it
};

ScreenModel screen;
char frame_bytes[MAX_FRAME_BYTES];
// The model starts after the device has found out how its screen draws,
// and only where there is a screen.
bool screen_ready = false;
OutputMode mode = OutputMode::TEXT;
bool cursor_shown = true;

// The board with the heart's row below it, the least a frame needs.
constexpr int MIN_COLS = 44;
constexpr int MIN_ROWS = 23;

bool TooSmall() {
    return screen.cols < MIN_COLS || screen.rows < MIN_ROWS;
}

const char* CursorSequence(bool shown) {
    return shown ? "\x1b[?25h" : "\x1b[?25l";
}

void ShowCursor(bool shown) {
    if (shown == cursor_shown) {
        return;
    }
    cursor_shown = shown;
    if (Vt()) {
        cursor_change = CursorSequence(shown);
    } else {
        WriteOutput();
        device.drawing->show_cursor(shown);
    }
}

// Where a way out the core does not see leaves the cursor: below the
// frames' drawing, or at the cursor once text follows them.
void MarkDrawing() {
    DeviceSetDrawnRows(mode == OutputMode::FRAMES ? ShownRows(screen) : -1);
}

// The cursor change inside the frame's update, so that the terminal shows
// both at once; the frame's length after it.
size_t AddCursorChange(size_t len) {
    constexpr char SYNC_BEGIN[] = "\x1b[?2026h";
    constexpr size_t BEGIN_LEN = sizeof SYNC_BEGIN - 1;
    if (cursor_change == nullptr) {
        return len;
    }
    if (len < BEGIN_LEN || memcmp(frame_bytes, SYNC_BEGIN, BEGIN_LEN) != 0 ||
        len + CURSOR_CHANGE_LEN > sizeof frame_bytes) {
        WriteOutput();
        return len;
    }
    memmove(frame_bytes + BEGIN_LEN + CURSOR_CHANGE_LEN, frame_bytes + BEGIN_LEN, len - BEGIN_LEN);
    memcpy(frame_bytes + BEGIN_LEN, cursor_change, CURSOR_CHANGE_LEN);
    cursor_change = nullptr;
    return len + CURSOR_CHANGE_LEN;
}

// The frame, as far as it differs from what the screen shows; false when it
// changed nothing.
bool SendFrame() {
    if (!Vt()) {
        WriteOutput();
        bool changed = device.drawing->draw_frame(screen);
        if (changed && mode == OutputMode::FRAMES) {
            MarkDrawing();
        }
        return changed;
    }
    WriteBytes();
    size_t len = EncodeFrame(screen, frame_bytes, sizeof frame_bytes);
    // Marked before the frame goes out: a signal that comes as the screen
    // shows it must already leave the cursor below it.
    if (len > 0 && mode == OutputMode::FRAMES) {
        MarkDrawing();
    }
    len = AddCursorChange(len);
    DeviceWrite(frame_bytes, len);
    return len > 0;
}

// --- Text before the frames -------------------------------------------------------

// What was written as text since the game took the screen (the title), as
// written, so that a resize can write it again whole at the new width. A
// text that moved the cursor, or more than fits, cannot be written again.
constexpr size_t TEXT_LOG_SIZE = 8192;

char text_log[TEXT_LOG_SIZE];
size_t text_log_len = 0;
bool text_log_whole = true;
bool text_lost = false; // the screen may no longer show it

void LogText(const char* text, size_t len) {
    if (!text_log_whole || text_log_len + len > TEXT_LOG_SIZE) {
        text_log_whole = false;
        return;
    }
    memcpy(text_log + text_log_len, text, len);
    text_log_len += len;
}

// Rows the log takes on a screen `cols` wide, as the screen wraps it.
int LoggedRows(int cols) {
    int rows = 1;
    int col = 0;
    for (size_t i = 0; i < text_log_len; ++i) {
        unsigned char c = static_cast<unsigned char>(text_log[i]);
        if (c == '\n') {
            ++rows;
            col = 0;
            continue;
        }
        int width = 1;
        if (c >= 0x81 && c <= 0xFE && i + 1 < text_log_len) {
            width = 2;
            ++i;
        }
        if (col + width > cols) {
            ++rows;
            col = 0;
        }
        col += width;
    }
    return rows;
}

// Writes the log again from the row where it began, or higher if it no
// longer fits below that row: the lines above it stay, and its own lines
// come back whole, wrapped where the screen now wraps them. A screen too
// small for all of it keeps what the terminal kept, since writing it would
// clear the lines above and scroll its own first lines away; it comes back
// once the screen has room.
void RewriteText() {
    if (!text_log_whole || device.start_row < 0) {
        return;
    }
    int rows = LoggedRows(screen.cols);
    if (rows > screen.rows) {
        return;
    }
    int row = device.start_row;
    if (row + rows > screen.rows) {
        row = screen.rows - rows > 0 ? screen.rows - rows : 0;
    }
    AppendCursorPosition(row + 1, 1);
    AppendBytes("\x1b[J", 3);
    AppendText(text_log, text_log_len);
    WriteOutput();
}

// --- Changes of the screen --------------------------------------------------------

// Takes a resize or a loss (a resume) that happened meanwhile, and a
// repaint asked for with Ctrl+L: the screen may no longer show what the
// model says. True if any did.
bool TakeScreenChanges() {
    int cols = 0, rows = 0;
    int changes = DeviceTakeChanges(&cols, &rows);
    KeyState& keys = DeviceKeys();
    if (changes & DEVICE_LOST) {
        // Keys held when the screen was lost (a suspend) may have been let
        // go meanwhile, their releases sent to the shell.
        ReleaseAllKeys(keys);
    }
    if (keys.repaint) {
        keys.repaint = false;
        changes |= DEVICE_LOST;
    }
    if (changes == 0) {
        return false;
    }
    if (changes & DEVICE_RESIZED) {
        ResizeScreen(screen, cols, rows);
    }
    ForgetShown(screen);
    if (Vt()) {
        // The shell may have shown the cursor meanwhile.
        cursor_change = CursorSequence(cursor_shown);
    }
    text_lost = mode == OutputMode::TEXT;
    return true;
}

// Draws again what the screen lost while the game waits for a key: the
// title, or the frame (the blank screen before the maze).
void Repaint() {
    if (mode == OutputMode::TEXT && text_lost) {
        text_lost = false;
        if (Vt()) {
            RewriteText();
        }
    } else if (mode == OutputMode::FRAMES) {
        SendFrame();
    }
}

// --- The notice on a screen too small -------------------------------------------

// "터미널 창을 44×23 이상으로 키워 주세요", word by word; the "×" is the one
// double-byte character.
constexpr const char* NOTICE_WORDS[] = {
    "\xc5\xcd\xb9\xcc\xb3\xce",
    "\xc3\xa2\xc0\xbb",
    // Split where the hex escape must end; one word.
    ("44\xa1\xbf"
     "23"),
    "\xc0\xcc\xbb\xf3\xc0\xb8\xb7\xce",
    "\xc5\xb0\xbf\xf6",
    "\xc1\xd6\xbc\xbc\xbf\xe4",
};
constexpr int NOTICE_WORD_COUNT = sizeof NOTICE_WORDS / sizeof NOTICE_WORDS[0];
constexpr char NOTICE_TIMES[] = "\xa1\xbf";

// Columns a word takes: its "×" one, as a screen that draws the game's
// glyphs narrow draws it (it is not padded, so that the size reads
// "44×23"), or two; each Hangul syllable two.
int WordColumns(const char* word) {
    int cols = 0;
    for (const char* c = word; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) < 0x80) {
            ++cols;
            continue;
        }
        cols += strncmp(c, NOTICE_TIMES, 2) == 0 && codec.pad_narrow ? 1 : 2;
        ++c;
    }
    return cols;
}

void DrawNoticeWord(const char* word) {
    const char* times = strstr(word, NOTICE_TIMES);
    if (times == nullptr || !codec.pad_narrow) {
        PutText(screen, codec, word, strlen(word));
        return;
    }
    PutText(screen, codec, word, static_cast<size_t>(times - word));
    char bytes[MAX_ENCODED_CHAR];
    size_t len = 0;
    codec.pad_narrow = false;
    EncodeText(codec, NOTICE_TIMES, 2, bytes, sizeof bytes, &len);
    codec.pad_narrow = true;
    PutChar(screen, bytes, len, 1);
    PutText(screen, codec, times + 2, strlen(times + 2));
}

// The notice alone in the frame, centred, its lines broken only between
// words (a word wider than the screen is left to wrap).
void DrawNotice() {
    int line_start[NOTICE_WORD_COUNT + 1];
    int line_cols[NOTICE_WORD_COUNT];
    int lines = 0;
    int cols = 0;
    for (int w = 0; w < NOTICE_WORD_COUNT; ++w) {
        int width = WordColumns(NOTICE_WORDS[w]);
        if (w == 0 || cols + 1 + width > screen.cols) {
            if (w > 0) {
                line_cols[lines - 1] = cols;
            }
            line_start[lines++] = w;
            cols = width;
        } else {
            cols += 1 + width;
        }
    }
    line_cols[lines - 1] = cols;
    line_start[lines] = NOTICE_WORD_COUNT;
    ClearFrame(screen);
    int top = screen.rows > lines ? (screen.rows - lines) / 2 : 0;
    for (int line = 0; line < lines; ++line) {
        int left = screen.cols > line_cols[line] ? (screen.cols - line_cols[line]) / 2 : 0;
        MoveFrameCursor(screen, left, top + line);
        for (int w = line_start[line]; w < line_start[line + 1]; ++w) {
            if (w > line_start[line]) {
                PutText(screen, codec, " ", 1);
            }
            DrawNoticeWord(NOTICE_WORDS[w]);
        }
    }
}

// How often the notice looks at the screen's size when nothing wakes it.
constexpr int NOTICE_POLL_MS = 100;

bool ReadKeys(int timeout_ms) {
    bool alive = DeviceReadKeys(device, timeout_ms);
    codec.pad_narrow = device.narrow_glyphs; // a late reply may tell
    return alive;
}

// Shows the notice in place of the frames until the screen is large
// enough, dropping the keys pressed meanwhile. The frame drawn into the
// small picture is dropped too: the next one repaints the whole board.
void WaitForRoom() {
    while (TooSmall()) {
        DrawNotice();
        SendFrame(); // nothing while it is unchanged
        if (!ReadKeys(NOTICE_POLL_MS)) {
            DeviceHangUp();
        }
        TakeScreenChanges();
    }
    ReleaseAllKeys(DeviceKeys());
}

// --- Frames and their pace ---------------------------------------------------------

constexpr int64_t FRAME_US = static_cast<int64_t>(MAZE_FRAME_MS) * 1000;
// After an idle wait, how long the woken frame waits for the rest of a
// chord before it samples: two arrows pressed together reach the game up to
// 14 ms apart (xdotool's presses through kitty), and must make one diagonal
// move.
constexpr int64_t CHORD_US = MAZE_FRAME_MS > 0 ? 15000 : 0;

bool frame_started = false;
int64_t frame_start_us = 0; // when the previous ClearScreen returned

void WaitForFrame() {
    if (frame_started) {
        DeviceSleepUntil(frame_start_us + FRAME_US);
    }
    frame_start_us = DeviceNowUs();
    frame_started = true;
}

// The keys the game samples: while none of them is down, a frame that
// changed nothing would be followed by the same frame again.
bool sampled[VK_COUNT];

bool SampledKeysUp() {
    const KeyState& keys = DeviceKeys();
    for (int vk = 0; vk < VK_COUNT; ++vk) {
        if (sampled[vk] && (keys.down[vk] || keys.pressed[vk])) {
            return false;
        }
    }
    return true;
}

// Sleeps until input arrives or the screen changes: until then every frame
// would be the one just sent. The period starts anew when the game wakes,
// so the frame that reads what arrived runs at once (after the chord's
// wait) and the next one comes a period after the key.
void WaitForInput() {
    DeviceAwaitInput();
    frame_start_us = DeviceNowUs();
    DeviceSleepUntil(frame_start_us + CHORD_US);
}

// From text to frames: the screen's content is not the model's, so the
// first frame draws every cell.
void EnterFrames() {
    WriteOutput();
    mode = OutputMode::FRAMES;
    ForgetShown(screen);
    DeviceKeys().repaint_key = true;
}

// Output that scrolls is the screen's to scroll, so that its scrollback
// keeps the lines: the frame so far is sent, and from here on text goes as
// written until the next ClearScreen.
void LeaveFrames() {
    SendFrame();
    if (!Vt()) {
        WriteOutput();
        device.drawing->place_cursor(screen.frame.col, screen.frame.row);
    }
    ForgetShown(screen);
    mode = OutputMode::SCROLLED;
    DeviceKeys().repaint_key = false;
    MarkDrawing();
    ShowCursor(true);
}

void ShowText(const char* text, size_t len) {
    switch (mode) {
    case OutputMode::TEXT:
        if (screen_ready) {
            LogText(text, len);
        }
        AppendText(text, len);
        break;
    case OutputMode::FRAMES:
        if (TooSmall()) {
            PutText(screen, codec, text, len); // behind the notice, never shown
            break;
        }
        if (size_t drawn = PutTextInPlace(screen, codec, text, len); drawn < len) {
            LeaveFrames();
            AppendText(text + drawn, len - drawn);
        }
        break;
    case OutputMode::SCROLLED:
        AppendText(text, len);
        break;
    }
}

// The cursor move of MoveCursor for text written as text.
void MoveTextCursor(int x, int y) {
    if (!Vt()) {
        WriteOutput();
        device.drawing->place_cursor(x, y);
        return;
    }
    int rows = screen_ready ? screen.rows : 9999; // no screen: the terminal clamps
    if (y < rows) {
        AppendCursorPosition(y + 1, x + 1);
        return;
    }
    // Below the screen: scroll it up until row y would be the last one.
    AppendCursorPosition(rows, 1);
    int lines = y - rows + 1;
    for (int i = 0; i < lines && i < rows; ++i) {
        AppendBytes("\n", 1);
    }
    AppendCursorPosition(rows, x + 1);
}

// Everything drawn so far onto the screen, before the program blocks.
void FlushOutput() {
    WriteOutput();
    if (mode == OutputMode::FRAMES) {
        SendFrame();
    }
    WriteOutput();
}

void ExitConsole() {
    FlushOutput();
    if (mode == OutputMode::FRAMES && !Vt()) {
        device.drawing->place_cursor(screen.frame.col, screen.frame.row);
    }
    DeviceClose();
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
    if (x < 0 || y < 0 || (screen_ready && x >= screen.cols)) {
        return;
    }
    if (mode == OutputMode::FRAMES) {
        if (y < screen.rows || TooSmall()) {
            MoveFrameCursor(screen, x, y);
            return;
        }
        LeaveFrames(); // below the screen: the terminal scrolls
    } else if (mode == OutputMode::TEXT) {
        text_log_whole = false;
    }
    MoveTextCursor(x, y);
}

void ClearScreen() {
    if (screen_ready) {
        TakeScreenChanges(); // the frame below then repaints everything
    }
    bool still = false; // the frame changed nothing and the game waits for keys
    if (mode == OutputMode::FRAMES) {
        ShowCursor(false); // over the maze, and the notice in its place
        if (TooSmall()) {
            WaitForRoom();
        } else {
            still = !SendFrame() && SampledKeysUp();
        }
    } else if (screen_ready) {
        EnterFrames();
    } else {
        WriteOutput();
        if (Vt()) {
            AppendBytes("\x1b[H\x1b[2J", 7);
        } else {
            device.drawing->blank_screen();
        }
    }
    WriteOutput();
    WaitForFrame();
    if (still) {
        WaitForInput();
    }
    if (screen_ready) {
        ClearFrame(screen);
    }
}

void WaitKey() {
    KeyState& keys = DeviceKeys();
    if (!TakeWaitPart(keys)) {
        ShowCursor(true);
        FlushOutput();
        while (!TakeWaitPart(keys)) {
            // The title and the blank screen before the maze have nothing
            // else that would draw them again.
            if (screen_ready && TakeScreenChanges()) {
                Repaint();
            }
            if (!ReadKeys(-1)) {
                DeviceHangUp();
            }
        }
    }
    // The press that ended the wait is used up; it does not also count as
    // a key down in the next sample.
    ClearKeyLatches(keys);
}

bool IsKeyDown(int vk) {
    if (screen_ready) {
        TakeScreenChanges(); // a loss lets go of the keys held before it
    }
    if (!ReadKeys(0)) {
        DeviceHangUp();
    }
    if (vk > 0 && vk < VK_COUNT) {
        sampled[vk] = true;
    }
    return SampleKey(DeviceKeys(), vk);
}

bool OpenConsole() {
    if (!DeviceOpen(device, codec)) {
        return false;
    }
    atexit(ExitConsole);
    return true;
}

void ReadName(char* name, size_t size) {
    FlushOutput();
    DeviceReadName(codec, name, size);
}

void StartRawMode() {
    FlushOutput();
    int cols = 0, rows = 0;
    DeviceStart(device, &cols, &rows);
    codec.pad_narrow = device.narrow_glyphs;
    if (device.screen) {
        ResetScreen(screen, cols, rows);
        screen_ready = true;
    }
}
