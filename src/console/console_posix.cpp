// The console services on a POSIX terminal. Output is gathered in one buffer
// and written only when the program is about to block, so a frame reaches the
// terminal as one write; keys are read from the controlling terminal and
// decoded by key_decoder.cpp and kept by key_state.cpp; texts are formatted by
// format_text.cpp and converted by codec.cpp.
#include "console.h"

#include "codec.h"
#include "format_text.h"
#include "key_state.h"
#include "read_name.h"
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

constexpr char SYNC_BEGIN[] = "\x1b[?2026h";
constexpr char SYNC_END[] = "\x1b[?2026l";
constexpr char CLEAR[] = "\x1b[H\x1b[2J";

constexpr size_t OUTPUT_SIZE = 65536;
// Room kept free so that a synchronized block can always be closed.
constexpr size_t OUTPUT_LIMIT = OUTPUT_SIZE - sizeof SYNC_END;

char output[OUTPUT_SIZE];
size_t output_len = 0;
bool sync_open = false; // the buffer holds a frame begun with SYNC_BEGIN

// What the screen shows since it was last cleared (or since raw mode began),
// as written, so that a resume can put it back after the shell has had the
// screen: the title and the blank screen before the maze wait for a key,
// and nothing else would redraw them. Frames redraw themselves.
constexpr size_t SCREEN_COPY_SIZE = 16384;
char screen_copy[SCREEN_COPY_SIZE];
size_t screen_copy_len = 0;
bool screen_copy_whole = false; // false: too long, or nothing to put back

void ForgetScreen() {
    screen_copy_len = 0;
    screen_copy_whole = true;
}

void CopyToScreenCopy(const char* bytes, size_t len) {
    if (!screen_copy_whole || len > SCREEN_COPY_SIZE - screen_copy_len) {
        screen_copy_whole = false;
        return;
    }
    memcpy(screen_copy + screen_copy_len, bytes, len);
    screen_copy_len += len;
}

// --- Where the drawing ends -----------------------------------------------------

// Rows of the cleared screen that the buffered output draws on, followed as
// it is printed (-1 until the game first clears the screen: the drawing then
// ends at the cursor). Told to the terminal layer once it is on the screen,
// so that a way out by a signal can leave the cursor below the drawing.
int cursor_row = 0;
int screen_rows = 24;
int pending_rows = -1;

void StartDrawing() {
    screen_rows = TerminalRows();
    cursor_row = 0;
    pending_rows = 0;
}

void FollowText(const char* text, size_t len) {
    if (pending_rows < 0) {
        return;
    }
    for (size_t i = 0; i < len; i++) {
        if (text[i] == '\n') {
            cursor_row += cursor_row < screen_rows - 1; // the last row scrolls
        } else if (pending_rows <= cursor_row) {
            pending_rows = cursor_row + 1;
        }
    }
}

// Everything pending, as one write.
void FlushOutput() {
    if (sync_open) {
        memcpy(output + output_len, SYNC_END, sizeof SYNC_END - 1);
        output_len += sizeof SYNC_END - 1;
        sync_open = false;
    }
    CopyToScreenCopy(output, output_len);
    WriteFully(STDOUT_FILENO, output, output_len); // lost if stdout is gone
    output_len = 0;
    SetDrawnRows(pending_rows);
}

// After a resume, the screen as it was before the suspension.
void RedrawAfterResume() {
    if (TakeResume() && screen_copy_whole) {
        WriteFully(STDOUT_FILENO, screen_copy, screen_copy_len);
    }
}

void AppendOutput(const char* bytes, size_t len) {
    if (output_len + len > OUTPUT_LIMIT) {
        FlushOutput();
    }
    memcpy(output + output_len, bytes, len);
    output_len += len;
}

void AppendCursorPosition(int row, int col) {
    char code[32];
    int n = snprintf(code, sizeof code, "\x1b[%d;%dH", row, col);
    AppendOutput(code, static_cast<size_t>(n));
}

// --- Frame pacing --------------------------------------------------------------

constexpr long FRAME_NS = static_cast<long>(MAZE_FRAME_MS) * 1000000L;

bool frame_started = false;
timespec frame_start; // when the previous ClearScreen returned

// Sleeps until `deadline` (CLOCK_MONOTONIC). Asked for no events, poll
// wakes early only when the terminal hangs up, and the game then ends at
// once instead of at the next key sample.
void SleepUntil(const timespec& deadline) {
    for (;;) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        int64_t left_ns = (static_cast<int64_t>(deadline.tv_sec) - now.tv_sec) * 1000000000L +
                          (deadline.tv_nsec - now.tv_nsec);
        if (left_ns <= 0) {
            return;
        }
        timespec left = {static_cast<time_t>(left_ns / 1000000000L), left_ns % 1000000000L};
        pollfd p = {TerminalFd(), 0, 0};
        if (ppoll(&p, 1, &left, nullptr) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0) {
            EndAsHangUp();
        }
    }
}

void WaitForFrame() {
    if (frame_started) {
        timespec deadline = frame_start;
        deadline.tv_nsec += FRAME_NS % 1000000000L;
        deadline.tv_sec += FRAME_NS / 1000000000L + deadline.tv_nsec / 1000000000L;
        deadline.tv_nsec %= 1000000000L;
        SleepUntil(deadline);
    }
    clock_gettime(CLOCK_MONOTONIC, &frame_start);
    frame_started = true;
}

// --- Keyboard ------------------------------------------------------------------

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

enum class Arrived { KEYS, NOTHING, GONE };

// One read of what the terminal has sent, into the decoder. End of file or
// an error means the terminal has gone away (hung up), whether or not a
// SIGHUP came with it.
Arrived ReadArrived() {
    unsigned char bytes[512];
    ssize_t n = read(TerminalFd(), bytes, sizeof bytes);
    if (n > 0) {
        FeedKeys(keyboard, bytes, static_cast<size_t>(n), NowMs());
        return Arrived::KEYS;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR) ? Arrived::NOTHING : Arrived::GONE;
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
    bool alive = ready <= 0 || ReadArrived() != Arrived::GONE;
    FeedKeys(keyboard, nullptr, 0, NowMs());
    return alive;
}

// Sends queries that end with the device attributes query, counting the
// replies they make due: `cursor_reports` cursor reports, then the
// attributes (a flags reply needs no count: its form is no key's).
void SendQueries(const char* queries, size_t len, int cursor_reports) {
    keyboard.decoder.cursor_reports_due += cursor_reports;
    ++keyboard.decoder.attributes_due;
    WriteTerminal(queries, len);
}

// Reads keys until every device attributes reply due has come (each comes
// after the replies and keys sent before its query) or until `bound_ms`
// have passed. Raises nothing.
void AwaitAttributes(int bound_ms) {
    int64_t deadline = NowMs() + bound_ms;
    for (int64_t now = NowMs(); keyboard.decoder.attributes_due > 0 && now < deadline;
         now = NowMs()) {
        if (!PollKeys(static_cast<int>(deadline - now))) {
            break;
        }
    }
}

// --- Start-up probe ------------------------------------------------------------

constexpr int PROBE_MS = 300;

// Whether a late flags reply may still bring the kitty protocol: none came
// in the probe's window, and neither did the attributes reply, after which
// none can.
bool late_kitty_possible = false;

size_t AppendBytes(char* buffer, size_t at, const char* bytes) {
    size_t len = strlen(bytes);
    memcpy(buffer + at, bytes, len);
    return at + len;
}

// Asks, in one round trip, how wide the terminal draws "■" (the cursor
// reported before and after it) and whether it speaks the kitty keyboard
// protocol (its flags before the device attributes that every terminal
// reports). The probe leaves the screen and the cursor as they were, on
// whatever line and column it finds them: the cursor is saved and restored
// around the glyph, which is then erased. At the right margin the glyph
// must not wrap, since a scroll would move the line under the saved cursor:
// wrapping is off, and a step right ends a wrap left pending by text that
// filled the line (at the margin it moves nothing, elsewhere the glyph
// starts a column further on). The cursor is back in its saved place before
// the flags query, so a terminal that takes that query for "restore cursor"
// (st) moves nothing.
void ProbeTerminal() {
    // Save, no wrap, step right, report.
    constexpr char BEFORE_GLYPH[] = "\x1b"
                                    "7"
                                    "\x1b[?7l"
                                    "\x1b[C"
                                    "\x1b[6n";
    // Report, restore, erase the three cells the step and the glyph may
    // take, wrap again; then the flags and the attributes.
    constexpr char AFTER_GLYPH[] = "\x1b[6n"
                                   "\x1b"
                                   "8"
                                   "\x1b[3X"
                                   "\x1b[?7h"
                                   "\x1b[?u"
                                   "\x1b[c";
    char probe[96];
    size_t n = AppendBytes(probe, 0, BEFORE_GLYPH);
    size_t glyph_len = 0;
    EncodeText(codec, "\xa1\xe1", 2, probe + n, sizeof probe - n, &glyph_len); // "■"
    n += glyph_len;
    n = AppendBytes(probe, n, AFTER_GLYPH);
    SendQueries(probe, n, 2);
    AwaitAttributes(PROBE_MS);
    RaiseKeySignal();
    late_kitty_possible = !keyboard.probe.flags_reply && !keyboard.probe.attributes_reply;
}

// Two columns for "■" only when the terminal was seen to draw it so.
void UseGlyphWidth() {
    codec.pad_narrow = GlyphColumns(keyboard.probe) != 2;
}

void EnterKeyboardMode(bool kitty) {
    keyboard.keys.kitty = kitty;
    EnableTerminalModes(kitty);
    if (kitty) {
        // Confirms the flags took; the answer is read with the keys.
        SendQueries("\x1b[?u\x1b[c", 7, 0);
    }
}

// Replies that came after the probe's window, used while the game still
// waits for a key before the maze: the glyph's width, and the kitty
// protocol if the terminal speaks it.
void UseLateReplies() {
    UseGlyphWidth();
    if (late_kitty_possible && keyboard.probe.flags_reply) {
        late_kitty_possible = false;
        EnterKeyboardMode(true);
    }
    if (keyboard.probe.attributes_reply) {
        late_kitty_possible = false;
    }
}

bool ReadKeys(int timeout_ms) {
    bool alive = PollKeys(timeout_ms);
    RaiseKeySignal();
    UseLateReplies();
    return alive;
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
        SendQueries("\x1b[c", 3, 0);
        AwaitAttributes(DRAIN_MS);
    }
    RestoreTerminal();
}

} // namespace

// --- The console services ------------------------------------------------------

void PrintText(const char* text, ...) {
    va_list args;
    va_start(args, text);
    size_t len;
    const char* p = ExpandText(text, args, &len);
    va_end(args);
    FollowText(p, len);
    while (len > 0) {
        size_t written = 0;
        size_t used =
            EncodeText(codec, p, len, output + output_len, OUTPUT_LIMIT - output_len, &written);
        output_len += written;
        p += used;
        len -= used;
        if (len > 0) {
            FlushOutput();
        }
    }
}

void FlushText() {
    FlushOutput();
}

void MoveCursor(int x, int y) {
    if (x < 0 || y < 0) {
        return;
    }
    constexpr int MAX_COORD = 9999; // past any screen: the terminal clamps
    int col = (x < MAX_COORD ? x : MAX_COORD) + 1;
    int rows = TerminalRows();
    cursor_row = y < rows ? y : rows - 1;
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

void ClearScreen() {
    if (output_len > 0 || sync_open) {
        FlushOutput();
    }
    WaitForFrame();
    // The screen from here on is what the next write draws; the frames
    // themselves need no copy, each one redraws the whole board.
    ForgetScreen();
    // A resume before this point is answered here: the clear below blanks
    // whatever the shell left, and what follows draws the screen anew. Left
    // pending, it would make the next key wait draw that screen twice.
    TakeResume();
    AppendOutput(SYNC_BEGIN, sizeof SYNC_BEGIN - 1);
    sync_open = true;
    AppendOutput(CLEAR, sizeof CLEAR - 1);
    StartDrawing();
}

void WaitKey() {
    if (!TakeWaitPart(keyboard.keys)) {
        FlushOutput();
        while (!TakeWaitPart(keyboard.keys)) {
            RedrawAfterResume();
            if (!ReadKeys(-1)) {
                EndAsHangUp();
            }
        }
    }
    // The press that ended the wait is used up; it does not also count as
    // a key down in the next sample.
    ClearKeyLatches(keyboard.keys);
}

bool IsKeyDown(int vk) {
    // What has arrived, in a few reads at most: a sample never waits.
    Arrived arrived = Arrived::KEYS;
    for (int reads = 0; reads < 8 && arrived == Arrived::KEYS; ++reads) {
        arrived = ReadArrived();
    }
    if (arrived == Arrived::GONE) {
        EndAsHangUp();
    }
    FeedKeys(keyboard, nullptr, 0, NowMs());
    RaiseKeySignal();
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
    ForgetScreen();
    EnterRawMode();
    ProbeTerminal();
    UseGlyphWidth();
    EnterKeyboardMode(keyboard.probe.flags_reply);
}
