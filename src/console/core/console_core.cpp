// The console services, written once over the platform device (device.h).
// Text before the maze (the prompt, the title) is written as it comes and
// kept, so that a resize can write it again; the maze's frames are drawn
// into the screen model, which sends only the cells that changed; text that
// scrolls after them (the score board) is the screen's own to keep. The
// core paces the frames, sleeps while nothing changes, shows a notice on a
// screen too small for the board, repaints what the screen lost, and tells
// the device where the drawing ends for every way out.
#include "console/console.h"

#include "console/core/notice.h"
#include "console/core/text_log.h"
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

// Bytes for the device, encoded once, written when the program is about to
// block or wait.
constexpr size_t OUTPUT_SIZE = 65536;

// What the screen shows and who keeps it.
enum class OutputMode : uint8_t {
    TEXT,     // written as text and kept in the text log
    FRAMES,   // drawn into the model, sent by ClearScreen
    SCROLLED, // written as text; the screen keeps it
};

// The console's whole state.
struct Console {
    DeviceInfo device;
    TextCodec codec;
    char output[OUTPUT_SIZE];
    size_t output_len = 0;
    // A change of the cursor's visibility not yet written: it goes with the
    // next frame when one is sent, else with the text.
    CursorChange cursor_change = CursorChange::NONE;
    ScreenModel screen;
    char frame_bytes[MAX_FRAME_BYTES];
    // The model starts after the device has found out how its screen draws,
    // and only where there is a screen.
    bool screen_ready = false;
    OutputMode mode = OutputMode::TEXT;
    bool cursor_shown = true;
    // What was written as text since the game took the screen (the title),
    // so that a resize can write it again whole at the new width.
    TextLog text_log;
    int text_changes = 0; // DEVICE_* bits: the screen may no longer show the log
    int text_cols = 0;    // the width at which the screen last got the log
    bool frame_started = false;
    int64_t frame_start_us = 0; // when the previous ClearScreen returned
    // The keys the game samples: while none of them is down, a frame that
    // changed nothing would be followed by the same frame again.
    bool sampled[VK_COUNT] = {};
};

Console console;

bool Vt() {
    return console.device.drawing == nullptr;
}

// How the screen draws, as the device found it, for the text encoded from
// here on.
void UseDeviceInfo() {
    console.codec.pad_narrow = console.device.narrow_glyphs;
    console.codec.pad_wide = console.device.narrow_hangul;
}

// --- Output --------------------------------------------------------------------

void WriteBytes() {
    if (console.output_len > 0) {
        DeviceWrite(console.output, console.output_len);
        console.output_len = 0;
    }
}

void AppendBytes(const char* bytes, size_t len);

void WriteOutput() {
    if (console.cursor_change != CursorChange::NONE) {
        char code[MAX_TEXT_SEQUENCE];
        AppendBytes(code, EncodeCursorShown(console.cursor_change == CursorChange::SHOW, code));
        console.cursor_change = CursorChange::NONE;
    }
    WriteBytes();
}

void AppendBytes(const char* bytes, size_t len) {
    if (console.output_len + len > OUTPUT_SIZE) {
        WriteBytes();
    }
    memcpy(console.output + console.output_len, bytes, len);
    console.output_len += len;
}

void AppendText(const char* text, size_t len) {
    while (len > 0) {
        size_t written = 0;
        size_t used = EncodeText(console.codec, text, len, console.output + console.output_len,
                                 OUTPUT_SIZE - console.output_len, &written);
        console.output_len += written;
        text += used;
        len -= used;
        if (len > 0) {
            WriteBytes();
        }
    }
}

void AppendCursorPosition(int row, int col) {
    char code[MAX_TEXT_SEQUENCE];
    AppendBytes(code, EncodeCursorPosition(row, col, code));
}

// --- The screen -----------------------------------------------------------------

// The board with the heart's row below it, the least a frame needs.
constexpr int MIN_COLS = 44;
constexpr int MIN_ROWS = 23;

bool TooSmall() {
    return console.screen.cols < MIN_COLS || console.screen.rows < MIN_ROWS;
}

CursorChange CursorTo(bool shown) {
    return shown ? CursorChange::SHOW : CursorChange::HIDE;
}

void ShowCursor(bool shown) {
    if (shown == console.cursor_shown) {
        return;
    }
    console.cursor_shown = shown;
    if (Vt()) {
        console.cursor_change = CursorTo(shown);
    } else {
        WriteOutput();
        console.device.drawing->show_cursor(shown);
    }
}

// Where a way out the core does not see leaves the cursor: below the
// frames' drawing, or at the cursor once text follows them.
void MarkDrawing() {
    DeviceSetDrawnRows(console.mode == OutputMode::FRAMES ? ShownRows(console.screen) : -1);
}

// The frame, as far as it differs from what the screen shows; false when it
// changed nothing.
bool SendFrame() {
    if (!Vt()) {
        WriteOutput();
        bool changed = console.device.drawing->draw_frame(console.screen);
        if (changed && console.mode == OutputMode::FRAMES) {
            MarkDrawing();
        }
        return changed;
    }
    WriteBytes();
    bool drawn = false;
    size_t len = EncodeFrameAndCursor(console.screen, console.cursor_change, console.frame_bytes,
                                      sizeof console.frame_bytes, &drawn);
    if (len > 0) {
        console.cursor_change = CursorChange::NONE;
    }
    // Marked before the frame goes out: a signal that comes as the screen
    // shows it must already leave the cursor below it.
    if (drawn && console.mode == OutputMode::FRAMES) {
        MarkDrawing();
    }
    DeviceWrite(console.frame_bytes, len);
    return drawn;
}

// --- Text before the frames -------------------------------------------------------

// Writes the log again, its lines whole, wrapped where the screen now
// wraps them. After a resize the cursor still stands at the log's end,
// where a terminal that reflows its lines takes it too: the log began as
// many rows up as it took then or takes now (the terminal may have kept
// the old lines or reflowed them), and a move up stops at the top row if
// the terminal pushed its first lines into the scrollback. The lines above
// it stay. After a loss (a resume) the shell has written below it and the
// log goes from the top. A screen too small for all of it keeps what the
// terminal kept, since writing it would scroll its own first lines away; it
// comes back once the screen has room.
void RewriteText(int changes) {
    if (!console.text_log.whole) {
        return;
    }
    int rows = LoggedRows(console.text_log, console.screen.cols);
    if (rows > console.screen.rows) {
        return;
    }
    char move[MAX_TEXT_SEQUENCE];
    if (changes & DEVICE_LOST) {
        AppendBytes(move, EncodeCursorPosition(1, 1, move));
    } else {
        int shown = LoggedRows(console.text_log, console.text_cols);
        AppendBytes(move, EncodeLinesUp((shown > rows ? shown : rows) - 1, move));
    }
    char erase[MAX_TEXT_SEQUENCE];
    AppendBytes(erase, EncodeEraseBelow(erase));
    AppendText(console.text_log.bytes, console.text_log.len);
    console.text_cols = console.screen.cols;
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
        ResizeScreen(console.screen, cols, rows);
    }
    ForgetShown(console.screen);
    if (Vt()) {
        // The shell may have shown the cursor meanwhile.
        console.cursor_change = CursorTo(console.cursor_shown);
    }
    if (console.mode == OutputMode::TEXT) {
        console.text_changes |= changes;
    }
    return true;
}

// Draws again what the screen lost while the game waits for a key: the
// title, or the frame (the blank screen before the maze).
void Repaint() {
    if (console.mode == OutputMode::TEXT && console.text_changes != 0) {
        const int changes = console.text_changes;
        console.text_changes = 0;
        if (Vt()) {
            RewriteText(changes);
        }
    } else if (console.mode == OutputMode::FRAMES) {
        SendFrame();
    }
}

// --- The notice on a screen too small -------------------------------------------

// How often the notice looks at the screen's size when nothing wakes it.
constexpr int NOTICE_POLL_MS = 100;

bool ReadKeys(int timeout_ms) {
    bool alive = DeviceReadKeys(console.device, timeout_ms);
    UseDeviceInfo(); // a late reply may tell
    return alive;
}

// Shows the notice in place of the frames until the screen is large
// enough, dropping the keys pressed meanwhile. The frame drawn into the
// small picture is dropped too: the next one repaints the whole board.
void WaitForRoom() {
    while (TooSmall()) {
        DrawNotice(console.screen, console.codec);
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

void WaitForFrame() {
    if (console.frame_started) {
        DeviceSleepUntil(console.frame_start_us + FRAME_US);
    }
    console.frame_start_us = DeviceNowUs();
    console.frame_started = true;
}

bool SampledKeysUp() {
    const KeyState& keys = DeviceKeys();
    for (int vk = 0; vk < VK_COUNT; ++vk) {
        if (console.sampled[vk] && KeyCounts(keys, vk)) {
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
    console.frame_start_us = DeviceNowUs();
    console.frame_started = true;
    DeviceSleepUntil(console.frame_start_us + CHORD_US);
}

// From text to frames: the screen's content is not the model's, so the
// first frame draws every cell.
void EnterFrames() {
    WriteOutput();
    console.mode = OutputMode::FRAMES;
    ForgetShown(console.screen);
    DeviceKeys().repaint_key = true;
}

// Output that scrolls is the screen's to scroll, so that its scrollback
// keeps the lines: the frame so far is sent, and from here on text goes as
// written until the next ClearScreen.
void LeaveFrames() {
    SendFrame();
    if (!Vt()) {
        WriteOutput();
        console.device.drawing->place_cursor(console.screen.frame.col, console.screen.frame.row);
    }
    ForgetShown(console.screen);
    console.mode = OutputMode::SCROLLED;
    DeviceKeys().repaint_key = false;
    MarkDrawing();
    ShowCursor(true);
}

void ShowText(const char* text, size_t len) {
    switch (console.mode) {
    case OutputMode::TEXT:
        LogText(console.text_log, text, len);
        AppendText(text, len);
        break;
    case OutputMode::FRAMES:
        if (TooSmall()) {
            PutText(console.screen, console.codec, text, len); // behind the notice, never shown
            break;
        }
        if (size_t drawn = PutTextInPlace(console.screen, console.codec, text, len); drawn < len) {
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
        console.device.drawing->place_cursor(x, y);
        return;
    }
    int rows = console.screen_ready ? console.screen.rows : 9999; // no screen: the terminal clamps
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
    if (console.mode == OutputMode::FRAMES) {
        SendFrame();
    }
    WriteOutput();
}

void ExitConsole() {
    FlushOutput();
    if (console.mode == OutputMode::FRAMES && !Vt()) {
        console.device.drawing->place_cursor(console.screen.frame.col, console.screen.frame.row);
    }
    DeviceClose(console.codec);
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
    if (x < 0 || y < 0 || (console.screen_ready && x >= console.screen.cols)) {
        return;
    }
    if (console.mode == OutputMode::FRAMES) {
        if (y < console.screen.rows || TooSmall()) {
            MoveFrameCursor(console.screen, x, y);
            return;
        }
        LeaveFrames(); // below the screen: the terminal scrolls
    } else if (console.mode == OutputMode::TEXT) {
        console.text_log.whole = false;
    }
    MoveTextCursor(x, y);
}

void ClearScreen() {
    if (console.screen_ready) {
        TakeScreenChanges(); // the frame below then repaints everything
    }
    bool still = false; // the frame changed nothing and the game waits for keys
    if (console.mode == OutputMode::FRAMES) {
        ShowCursor(false); // over the maze, and the notice in its place
        if (TooSmall()) {
            WaitForRoom();
        } else {
            still = !SendFrame() && SampledKeysUp();
        }
    } else if (console.screen_ready) {
        EnterFrames();
    } else {
        WriteOutput();
        if (Vt()) {
            char clear[MAX_TEXT_SEQUENCE];
            AppendBytes(clear, EncodeClearScreen(clear));
        } else {
            console.device.drawing->blank_screen();
        }
    }
    WriteOutput();
    // A still frame waits for input at once: sleeping out its period first
    // would hold back a key pressed meanwhile by up to a period more.
    if (still) {
        WaitForInput();
    } else {
        WaitForFrame();
    }
    if (console.screen_ready) {
        ClearFrame(console.screen);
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
            if (console.screen_ready && TakeScreenChanges()) {
                Repaint();
            }
            if (!ReadKeys(-1)) {
                DeviceHangUp();
            }
        }
    }
    // The press that ended the wait is used up; it does not also count as
    // a key down in the next samples, for as long as its key stays down.
    SpendHeldKeys(keys);
}

bool IsKeyDown(int vk) {
    if (console.screen_ready) {
        TakeScreenChanges(); // a loss lets go of the keys held before it
    }
    if (!ReadKeys(0)) {
        DeviceHangUp();
    }
    if (vk > 0 && vk < VK_COUNT) {
        console.sampled[vk] = true;
    }
    return SampleKey(DeviceKeys(), vk);
}

bool OpenConsole() {
    if (!DeviceOpen(console.device, console.codec)) {
        return false;
    }
    atexit(ExitConsole);
    return true;
}

void ReadName(char* name, size_t size) {
    FlushOutput();
    DeviceReadName(console.codec, name, size);
    // The terminal echoed the name and the Enter after the prompt.
    LogText(console.text_log, name, strlen(name));
    LogText(console.text_log, "\n", 1);
}

void StartRawMode() {
    FlushOutput();
    int cols = 0, rows = 0;
    DeviceStart(console.device, console.codec, &cols, &rows);
    UseDeviceInfo();
    if (console.device.screen) {
        ResetScreen(console.screen, cols, rows);
        console.screen_ready = true;
        console.text_cols = cols;
    }
}
