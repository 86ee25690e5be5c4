// The console services on a POSIX terminal. The maze's frames are drawn into
// the screen model (screen.cpp), which sends a frame's changed cells as one
// write; other text is gathered in one buffer and written when the program
// is about to block. Keys are read from the controlling terminal and decoded
// by key_decoder.cpp and kept by key_state.cpp; texts are formatted by
// format_text.cpp and converted by codec.cpp.
#include "console.h"

#include "codec.h"
#include "format_text.h"
#include "key_state.h"
#include "read_name.h"
#include "screen.h"
#include "terminal_posix.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#ifndef MAZE_FRAME_MS
#define MAZE_FRAME_MS 80
#endif

namespace {

TextCodec codec;
Keyboard keyboard;

int64_t NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// --- Output --------------------------------------------------------------------

// Text as written (the prompt, the title, and what scrolls after the maze),
// converted for the terminal and sent when the program is about to block.
constexpr size_t OUTPUT_SIZE = 65536;

char output[OUTPUT_SIZE];
size_t output_len = 0;

// Everything pending, as one write.
void WriteOutput() {
    WriteFully(STDOUT_FILENO, output, output_len); // lost if stdout is gone
    output_len = 0;
}

void AppendOutput(const char* bytes, size_t len) {
    if (output_len + len > OUTPUT_SIZE) {
        WriteOutput();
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
            WriteOutput();
        }
    }
}

void AppendCursorPosition(int row, int col) {
    char code[32];
    int n = snprintf(code, sizeof code, "\x1b[%d;%dH", row, col);
    AppendOutput(code, static_cast<size_t>(n));
}

// --- The picture of the screen ------------------------------------------------------

// The one picture of what the terminal shows. The maze's frames are drawn
// into it and only the cells that changed are sent; text written as text
// before them is drawn into it as well, so that a resume or a resize can put
// the screen back; once output scrolls the terminal after the frames, the
// terminal alone knows its content.
enum class OutputMode : uint8_t {
    TEXT,     // written as text, and drawn into the picture
    FRAMES,   // drawn into the picture, sent by ClearScreen
    SCROLLED, // written as text; the picture is left
};

ScreenModel screen;
char frame_bytes[MAX_FRAME_BYTES];
// The picture starts after the start-up probe, which tells the glyphs' widths.
bool screen_ready = false;
OutputMode mode = OutputMode::TEXT;

// The board with the heart's row below it, the least a frame needs.
constexpr int MIN_COLS = 44;
constexpr int MIN_ROWS = 23;
// "터미널 창을 44×23 이상으로 키워 주세요", in three parts around "×".
constexpr char NOTICE_BEFORE[] = "\xc5\xcd\xb9\xcc\xb3\xce \xc3\xa2\xc0\xbb 44";
constexpr char NOTICE_TIMES[] = "\xa1\xbf";
constexpr char NOTICE_AFTER[] = "23 \xc0\xcc\xbb\xf3\xc0\xb8\xb7\xce \xc5\xb0\xbf\xf6 "
                                "\xc1\xd6\xbc\xbc\xbf\xe4";

bool TooSmall() {
    return screen.cols < MIN_COLS || screen.rows < MIN_ROWS;
}

// The frame, as far as it differs from what the terminal shows; false when
// it changed nothing.
bool SendFrame() {
    size_t len = EncodeFrame(screen, frame_bytes, sizeof frame_bytes);
    WriteFully(STDOUT_FILENO, frame_bytes, len);
    return len > 0;
}

// The whole picture again, on a terminal whose content is unknown.
void Repaint() {
    size_t len = mode == OutputMode::TEXT
                     ? EncodeTextRepaint(screen, frame_bytes, sizeof frame_bytes)
                     : EncodeRepaint(screen, frame_bytes, sizeof frame_bytes);
    WriteFully(STDOUT_FILENO, frame_bytes, len);
}

// Takes a resize or a resume that happened meanwhile: the terminal may no
// longer show the picture (a resize cuts or reflows it, even one back to the
// same size; the shell wrote over it). True if one did.
bool TakeTerminalChanges() {
    bool changed = false;
    if (TakeResize()) {
        int cols, rows;
        TerminalSize(&cols, &rows);
        ResizeScreen(screen, cols, rows);
        changed = true;
    }
    changed = TakeResume() || changed;
    if (changed) {
        ForgetShown(screen);
    }
    return changed;
}

// Everything drawn so far onto the terminal, before the program blocks.
void FlushOutput() {
    WriteOutput();
    if (mode == OutputMode::FRAMES) {
        SendFrame();
    }
}

// Output that scrolls is the terminal's to scroll, so that its scrollback
// keeps the lines: the frame so far is sent, and from here on text goes as
// written until the next ClearScreen.
void LeaveFrames() {
    SendFrame();
    ForgetShown(screen);
    mode = OutputMode::SCROLLED;
}

void ShowText(const char* text, size_t len) {
    switch (mode) {
    case OutputMode::TEXT:
        if (screen_ready) {
            PutText(screen, codec, text, len);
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

// The cursor sequence of MoveCursor for text written as text.
void AppendCursorMove(int x, int y) {
    constexpr int MAX_COORD = 9999; // past any screen: the terminal clamps
    int col = (x < MAX_COORD ? x : MAX_COORD) + 1;
    int rows = TerminalRows();
    if (y < rows) {
        AppendCursorPosition(y + 1, col);
        return;
    }
    // Below the screen: scroll it up until row y would be the last one.
    AppendCursorPosition(rows, 1);
    int lines = y - rows + 1;
    for (int i = 0; i < lines && i < rows; ++i) {
        AppendOutput("\n", 1);
    }
    AppendCursorPosition(rows, col);
}

// --- Frame pacing --------------------------------------------------------------

constexpr long FRAME_NS = static_cast<long>(MAZE_FRAME_MS) * 1000000L;

bool frame_started = false;
timespec frame_start; // when the previous ClearScreen returned

void WaitForFrame() {
    if (frame_started) {
        timespec deadline = frame_start;
        deadline.tv_nsec += FRAME_NS % 1000000000L;
        deadline.tv_sec += FRAME_NS / 1000000000L + deadline.tv_nsec / 1000000000L;
        deadline.tv_nsec %= 1000000000L;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &frame_start);
    frame_started = true;
}

// --- Keyboard ------------------------------------------------------------------

// The keys the game samples: while none of them is down, a frame that
// changed nothing would be followed by the same frame again.
bool sampled[VK_COUNT];

bool SampledKeysUp() {
    for (int vk = 0; vk < VK_COUNT; ++vk) {
        if (sampled[vk] && (keyboard.keys.down[vk] || keyboard.keys.pressed[vk])) {
            return false;
        }
    }
    return KeyDeadline(keyboard.decoder) < 0;
}

// Sleeps until input arrives or the terminal is resized or resumed: until
// then every frame would be the one just sent, and an idle maze costs no
// wakeups. The frame after it reads what arrived.
void WaitForInput() {
    pollfd p[2] = {{TerminalFd(), POLLIN, 0}, {WakeFd(), POLLIN, 0}};
    poll(p, 2, -1); // a signal ends it too
    DrainWakes();
}

// Raises the signal that a control key stands for in the kitty mode.
void RaiseKeySignal() {
    KeySignal signal = keyboard.keys.signal;
    keyboard.keys.signal = KeySignal::NONE;
    switch (signal) {
    case KeySignal::INTERRUPT:
        raise(SIGINT);
        break;
    case KeySignal::QUIT:
        raise(SIGQUIT);
        break;
    case KeySignal::SUSPEND:
        raise(SIGTSTP);
        break;
    case KeySignal::NONE:
        break;
    }
}

// Waits up to `timeout_ms` (-1: no limit) for input, cut short by a pending
// sequence's deadline, and decodes what arrived. False once the terminal
// has gone away.
bool PollKeys(int timeout_ms) {
    int64_t deadline = KeyDeadline(keyboard.decoder);
    if (deadline >= 0) {
        int64_t left = deadline - NowMs();
        left = left < 0 ? 0 : left;
        if (timeout_ms < 0 || left < timeout_ms) {
            timeout_ms = static_cast<int>(left);
        }
    }
    pollfd p = {TerminalFd(), POLLIN, 0};
    int ready = poll(&p, 1, timeout_ms);
    bool alive = true;
    if (ready > 0) {
        unsigned char bytes[512];
        ssize_t n = read(TerminalFd(), bytes, sizeof bytes);
        if (n > 0) {
            FeedKeys(keyboard, bytes, static_cast<size_t>(n), NowMs());
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            alive = false;
        }
    }
    FeedKeys(keyboard, nullptr, 0, NowMs());
    return alive;
}

bool ReadKeys(int timeout_ms) {
    bool alive = PollKeys(timeout_ms);
    RaiseKeySignal();
    return alive;
}

// Reads keys until the terminal's device attributes reply (which comes after
// the replies and keys sent before it) or until `bound_ms` have passed; the
// reply flag is cleared first, the query is the caller's. Raises nothing.
void AwaitAttributes(int bound_ms) {
    keyboard.probe.attributes_reply = false;
    int64_t deadline = NowMs() + bound_ms;
    for (int64_t now = NowMs(); !keyboard.probe.attributes_reply && now < deadline; now = NowMs()) {
        if (!PollKeys(static_cast<int>(deadline - now))) {
            break;
        }
    }
}

// --- Start-up probe ------------------------------------------------------------

constexpr int PROBE_MS = 300;

// Asks, in one round trip, how wide the terminal draws "■" (cursor report
// after it) and whether it speaks the kitty keyboard protocol (its flags
// before the device attributes that every terminal reports).
void ProbeTerminal() {
    char probe[64];
    size_t n = 0;
    probe[n++] = '\r';
    size_t glyph_len = 0;
    EncodeText(codec, "\xa1\xe1", 2, probe + n, sizeof probe - n, &glyph_len); // "■"
    n += glyph_len;
    constexpr char QUERIES[] = "\x1b[6n\x1b[?u\x1b[c";
    memcpy(probe + n, QUERIES, sizeof QUERIES - 1);
    n += sizeof QUERIES - 1;

    keyboard.decoder.probing = true;
    keyboard.probe.cursor_col = 0;
    keyboard.probe.flags_reply = false;
    WriteTerminal(probe, n);
    AwaitAttributes(PROBE_MS);
    RaiseKeySignal();
    keyboard.decoder.probing = false;
    WriteTerminal("\r\x1b[K", 4);
    // Drawn two columns wide only when the cursor moved by two.
    codec.pad_narrow = keyboard.probe.cursor_col < 3;
}

// --- Too small a terminal -----------------------------------------------------------

// How often the notice looks at the terminal's size when no signal wakes it
// (one sent to another thread of the process does not).
constexpr int NOTICE_POLL_MS = 100;

// The notice alone in the frame, at the top-left. Its "×" takes the one
// column a terminal gives it where it draws the game's glyphs narrow, not the
// two that the codec pads such a glyph to for the board, so that the size
// reads "44×23".
void DrawNotice() {
    ClearFrame(screen);
    PutText(screen, codec, NOTICE_BEFORE, sizeof NOTICE_BEFORE - 1);
    if (codec.pad_narrow) {
        char times[MAX_ENCODED_CHAR];
        size_t len = 0;
        codec.pad_narrow = false;
        EncodeText(codec, NOTICE_TIMES, 2, times, sizeof times, &len);
        codec.pad_narrow = true;
        PutChar(screen, times, len, 1);
    } else {
        PutText(screen, codec, NOTICE_TIMES, 2);
    }
    PutText(screen, codec, NOTICE_AFTER, sizeof NOTICE_AFTER - 1);
}

// Shows the notice in place of the frames until a resize makes the terminal
// large enough, dropping the keys pressed meanwhile. The frame drawn into
// the small picture is dropped too: the next one repaints the whole board.
void WaitForRoom() {
    while (TooSmall()) {
        DrawNotice();
        SendFrame(); // nothing while it is unchanged
        if (!ReadKeys(NOTICE_POLL_MS)) {
            raise(SIGHUP); // no keyboard any more: end as a hang-up does
            return;
        }
        TakeTerminalChanges();
    }
    ReleaseAllKeys(keyboard.keys);
}

// --- Way out ---------------------------------------------------------------------

constexpr int DRAIN_MS = 200;

void ExitConsole() {
    FlushOutput();
    if (keyboard.keys.kitty) {
        // Let the key releases sent before the pop arrive here, not at the
        // shell: the device attributes reply comes after all of them.
        PopKeyboardFlags();
        keyboard.keys.kitty = false;
        WriteTerminal("\x1b[c", 3);
        AwaitAttributes(DRAIN_MS);
    }
    RestoreTerminal();
}

} // namespace

// --- The console services ------------------------------------------------------

void PrintText(const char* text, ...) {
    static char formatted[8192];
    va_list args;
    va_start(args, text);
    const char* p = text;
    size_t len;
    if (strcmp(text, "%s") == 0) {
        // The board is hundreds of PrintText("%s", glyph) a frame.
        p = va_arg(args, const char*);
        p = p != nullptr ? p : "";
        len = strlen(p);
    } else if (strchr(text, '%') == nullptr) {
        len = strlen(text);
    } else {
        // A longer text is cut to the buffer.
        p = formatted;
        len = FormatText(formatted, sizeof formatted, text, args);
    }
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
        if (y < screen.rows || TooSmall()) {
            MoveFrameCursor(screen, x, y);
            return;
        }
        LeaveFrames(); // below the screen: the terminal scrolls
    } else if (mode == OutputMode::TEXT && screen_ready) {
        MoveFrameCursor(screen, x, y);
    }
    AppendCursorMove(x, y);
}

void ClearScreen() {
    if (screen_ready) {
        TakeTerminalChanges(); // the frame below then repaints everything
    }
    bool still = false; // the frame changed nothing and the game waits for keys
    if (mode == OutputMode::FRAMES) {
        if (TooSmall()) {
            WaitForRoom();
        } else {
            still = !SendFrame() && SampledKeysUp();
        }
    } else {
        WriteOutput();
        if (screen_ready) {
            // From here on the frames keep the picture; the terminal's
            // content is not known, so the first one clears it.
            mode = OutputMode::FRAMES;
            ForgetShown(screen);
        }
    }
    WaitForFrame();
    if (still) {
        WaitForInput();
    }
    if (screen_ready) {
        ClearFrame(screen);
    }
}

void WaitKey() {
    if (!TakeWaitPart(keyboard.keys)) {
        FlushOutput();
        while (!TakeWaitPart(keyboard.keys)) {
            // The title and the blank screen before the maze have nothing
            // else that would draw them again.
            if (screen_ready && TakeTerminalChanges() && mode != OutputMode::SCROLLED) {
                Repaint();
            }
            if (!ReadKeys(-1)) {
                raise(SIGHUP); // no keyboard any more: end as a hang-up does
                return;
            }
        }
    }
    // The press that ended the wait is used up; it does not also count as
    // a key down in the next sample.
    ClearKeyLatches(keyboard.keys);
}

bool IsKeyDown(int vk) {
    // What has arrived, in a few reads at most: a sample never waits.
    unsigned char bytes[512];
    ssize_t n;
    for (int reads = 0; reads < 8 && (n = read(TerminalFd(), bytes, sizeof bytes)) > 0; ++reads) {
        FeedKeys(keyboard, bytes, static_cast<size_t>(n), NowMs());
    }
    FeedKeys(keyboard, nullptr, 0, NowMs());
    RaiseKeySignal();
    if (vk > 0 && vk < VK_COUNT) {
        sampled[vk] = true;
    }
    return SampleKey(keyboard.keys, vk);
}

bool OpenConsole() {
    setlocale(LC_CTYPE, "");
    if (!OpenCodec(codec, EncodingOfCodeset(nl_langinfo(CODESET)))) {
        fprintf(stderr, "maze: iconv cannot convert code page 949\n");
        return false;
    }
    if (!OpenTerminal()) {
        // "maze: 터미널을 열 수 없습니다 (/dev/tty): "
        constexpr char MESSAGE[] = "maze: \xc5\xcd\xb9\xcc\xb3\xce\xc0\xbb \xbf\xad \xbc\xf6 "
                                   "\xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9 (/dev/tty): ";
        const char* reason = strerror(errno);
        char line[256];
        size_t n = 0;
        EncodeText(codec, MESSAGE, sizeof MESSAGE - 1, line, sizeof line, &n);
        fprintf(stderr, "%.*s%s\n", static_cast<int>(n), line, reason);
        return false;
    }
    atexit(ExitConsole);
    return true;
}

void ReadName(char* name, size_t size) {
    FlushOutput();
    ReadNameFrom(stdin, codec, name, size);
}

void StartRawMode() {
    FlushOutput();
    EnterRawMode();
    ProbeTerminal();
    keyboard.keys.kitty = keyboard.probe.flags_reply;
    EnableTerminalModes(keyboard.keys.kitty);
    if (keyboard.keys.kitty) {
        // Confirms the flags took; the answer is read with the keys.
        WriteTerminal("\x1b[?u", 4);
    }
    int cols, rows;
    TerminalSize(&cols, &rows);
    ResetScreen(screen, cols, rows);
    screen_ready = true;
}
