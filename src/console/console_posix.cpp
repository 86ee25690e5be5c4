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
#include "vt_encoder.h"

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
    if (len > 0 && mode == OutputMode::FRAMES) {
        SetDrawnRows(ShownRows(screen)); // where a way out puts the cursor
    }
    return len > 0;
}

// The whole picture again, on a terminal whose content is unknown.
void Repaint() {
    size_t len = mode == OutputMode::TEXT
                     ? EncodeTextRepaint(screen, frame_bytes, sizeof frame_bytes)
                     : EncodeRepaint(screen, frame_bytes, sizeof frame_bytes);
    WriteFully(STDOUT_FILENO, frame_bytes, len);
    if (mode == OutputMode::FRAMES) {
        SetDrawnRows(ShownRows(screen));
    }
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
    SetDrawnRows(-1); // the drawing now ends at the cursor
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
            EndAsHangUp(); // no keyboard any more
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
    UseGlyphWidth();
    EnterKeyboardMode(keyboard.probe.flags_reply);
    int cols, rows;
    TerminalSize(&cols, &rows);
    ResetScreen(screen, cols, rows);
    screen_ready = true;
}
