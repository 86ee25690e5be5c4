// The console device on a POSIX terminal: bytes to the terminal, keys read
// from the controlling terminal (never standard input) and decoded
// (terminal_keyboard.h), the start-up probe of how it draws and what it
// reports, and the terminal's modes (terminal.h), restored on every way out.
#include "console/device.h"

#include "console/posix/reply_timing.h"
#include "console/posix/terminal.h"
#include "console/posix/x_keyboard.h"
#include "console/text/bytes.h"
#include "console/text/read_name.h"
#include "console/vt/terminal_keyboard.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

namespace {

Keyboard keyboard;

// --- Reading keys ------------------------------------------------------------------

// Raises the signal that a control key stands for in the kitty mode.
void RaiseKeySignal() {
    KeySignal signal = keyboard.signal;
    keyboard.signal = KeySignal::NONE;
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
        keyboard.arrows = ArrowsForKeys(keyboard.keys);
        FeedKeys(keyboard, bytes, static_cast<size_t>(n), NowMs());
        SetRepliesDue(keyboard.decoder.attributes_due);
        return Arrived::KEYS;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR) ? Arrived::NOTHING : Arrived::GONE;
}

// Milliseconds until a pending sequence's deadline, cutting `timeout_ms`
// (-1: none) short.
int UntilKeyDeadline(int timeout_ms) {
    int64_t deadline = KeyDeadline(keyboard.decoder);
    if (deadline < 0) {
        return timeout_ms;
    }
    int64_t left = deadline - NowMs();
    left = left < 0 ? 0 : left;
    return timeout_ms < 0 || left < timeout_ms ? static_cast<int>(left) : timeout_ms;
}

// Waits up to `timeout_ms` (-1: no limit) for input, cut short by a pending
// sequence's deadline, and decodes what arrived, in a few reads at most.
// False once the terminal has gone away.
bool PollKeys(int timeout_ms) {
    pollfd p = {TerminalFd(), POLLIN, 0};
    Arrived arrived =
        poll(&p, 1, UntilKeyDeadline(timeout_ms)) > 0 ? Arrived::KEYS : Arrived::NOTHING;
    for (int reads = 0; reads < 8 && arrived == Arrived::KEYS; ++reads) {
        arrived = ReadArrived();
    }
    FeedKeys(keyboard, nullptr, 0, NowMs());
    FollowHeldArrows(keyboard.keys);
    if (keyboard.probe.attributes_reply) {
        NoteProbeAnswered(); // the probe's reply comes first
    }
    return arrived != Arrived::GONE;
}

// Sends queries that end with the device attributes query, counting the
// replies they make due: `cursor_reports` cursor reports, then the
// attributes (a flags reply needs no count: its form is no key's).
void SendQueries(const char* queries, size_t len, int cursor_reports) {
    keyboard.decoder.cursor_reports_due += cursor_reports;
    ++keyboard.decoder.attributes_due;
    SetRepliesDue(keyboard.decoder.attributes_due);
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
void ProbeTerminal(TextCodec& codec) {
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
    size_t n = AppendString(probe, 0, BEFORE_GLYPH);
    size_t glyph_len = 0;
    EncodeText(codec, "\xa1\xe1", 2, probe + n, sizeof probe - n, &glyph_len); // "■"
    n += glyph_len;
    n = AppendString(probe, n, AFTER_GLYPH);
    NoteProbeSent();
    SendQueries(probe, n, 2);
    AwaitAttributes(PROBE_MS);
    RaiseKeySignal();
    late_kitty_possible = !keyboard.probe.flags_reply && !keyboard.probe.attributes_reply;
}

// Without the kitty protocol, win32-input-mode is asked for: Windows
// Terminal then reports releases too, and other terminals ignore it.
void EnterKeyboardMode(bool kitty) {
    keyboard.keys.reports_releases = false;
    EnableTerminalModes(kitty, !kitty);
    if (kitty) {
        // Asks whether the flags took; the answer is read with the keys,
        // after every key sent before the terminal saw the push.
        AwaitKittyFlags(keyboard);
        SendQueries("\x1b[?u\x1b[c", 7, 0);
    }
}

// What the probe's replies tell, late ones included (they are used while
// the game still waits for a key before the maze): the glyph's width and
// the kitty protocol if the terminal speaks it.
void UseReplies(DeviceInfo& info) {
    // Two columns for "■" only when the terminal was seen to draw it so.
    info.narrow_glyphs = GlyphColumns(keyboard.probe) != 2;
    if (late_kitty_possible && keyboard.probe.flags_reply) {
        late_kitty_possible = false;
        EnterKeyboardMode(true);
    }
    if (keyboard.probe.attributes_reply) {
        late_kitty_possible = false;
    }
}

// One line on standard error: `message` (code page 949), then `reason`.
bool Fail(TextCodec& codec, const char* message, size_t len, const char* reason) {
    char line[256];
    size_t n = 0;
    EncodeText(codec, message, len, line, sizeof line, &n);
    fprintf(stderr, "%.*s%s\n", static_cast<int>(n), line, reason);
    return false;
}

} // namespace

// --- The device ------------------------------------------------------------------

bool DeviceOpen(DeviceInfo& info, TextCodec& codec) {
    setlocale(LC_CTYPE, "");
    info.encoding = EncodingOfCodeset(nl_langinfo(CODESET));
    if (!OpenCodec(codec, info.encoding)) {
        fprintf(stderr, "maze: iconv cannot convert code page 949\n");
        return false;
    }
    // A terminal that cannot place the cursor would show the maze's frames
    // as a stream of escape sequences.
    if (const char* term = getenv("TERM"); term != nullptr && strcmp(term, "dumb") == 0) {
        // "maze: 커서를 옮길 수 없는 터미널입니다 (TERM=dumb)"
        constexpr char MESSAGE[] =
            "maze: \xc4\xbf\xbc\xad\xb8\xa6 \xbf\xc5\xb1\xe6 \xbc\xf6 "
            "\xbe\xf8\xb4\xc2 \xc5\xcd\xb9\xcc\xb3\xce\xc0\xd4\xb4\xcf\xb4\xd9 ";
        return Fail(codec, MESSAGE, sizeof MESSAGE - 1, "(TERM=dumb)");
    }
    if (!OpenTerminal()) {
        // "maze: 터미널을 열 수 없습니다 (/dev/tty): "
        constexpr char MESSAGE[] = "maze: \xc5\xcd\xb9\xcc\xb3\xce\xc0\xbb \xbf\xad \xbc\xf6 "
                                   "\xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9 (/dev/tty): ";
        return Fail(codec, MESSAGE, sizeof MESSAGE - 1, strerror(errno));
    }
    return true;
}

void DeviceReadName(const TextCodec& codec, char* name, size_t size) {
    ReadNameFrom(stdin, codec, name, size);
}

void DeviceStart(DeviceInfo& info, TextCodec& codec, int* cols, int* rows) {
    if (!EnterRawMode()) {
        // Echo on and lines cooked, keys would not reach the game as typed.
        // "maze: 터미널을 설정할 수 없습니다 (/dev/tty): "
        constexpr char MESSAGE[] =
            "maze: \xc5\xcd\xb9\xcc\xb3\xce\xc0\xbb \xbc\xb3\xc1\xa4\xc7\xd2 "
            "\xbc\xf6 \xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9 (/dev/tty): ";
        Fail(codec, MESSAGE, sizeof MESSAGE - 1, strerror(errno));
        exit(EXIT_FAILURE);
    }
    ProbeTerminal(codec);
    UseReplies(info);
    EnterKeyboardMode(keyboard.probe.flags_reply);
    if (!keyboard.probe.flags_reply) {
        OpenXKeyboard(); // releases of the arrows, where the terminal has none
    }
    TerminalSize(cols, rows);
    info.screen = true;
}

KeyState& DeviceKeys() {
    return keyboard.keys;
}

void DeviceWrite(const char* bytes, size_t len) {
    WriteFully(STDOUT_FILENO, bytes, len); // lost if stdout is gone
}

bool DeviceReadKeys(DeviceInfo& info, int timeout_ms) {
    bool alive = PollKeys(timeout_ms);
    RaiseKeySignal();
    UseReplies(info);
    return alive;
}

// How often an arrow held by the X server's word is looked at while the game
// sleeps: its release sends no byte.
constexpr int HELD_POLL_MS = 10;

void DeviceAwaitInput() {
    pollfd p[2] = {{TerminalFd(), POLLIN, 0}, {WakeFd(), POLLIN, 0}};
    for (;;) {
        const bool held = ArrowsHeldByX(keyboard.keys);
        // A signal ends it too.
        if (poll(p, 2, UntilKeyDeadline(held ? HELD_POLL_MS : -1)) != 0 || !held ||
            KeyDeadline(keyboard.decoder) >= 0) {
            break;
        }
        FollowHeldArrows(keyboard.keys);
        if (!ArrowsHeldByX(keyboard.keys)) {
            break;
        }
    }
    DrainWakes();
}

int64_t DeviceNowUs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// Asked for no events, poll wakes early only when the terminal hangs up,
// and the game then ends at once instead of at the next key sample.
void DeviceSleepUntil(int64_t deadline_us) {
    for (int64_t left = deadline_us - DeviceNowUs(); left > 0; left = deadline_us - DeviceNowUs()) {
        timespec wait = {static_cast<time_t>(left / 1000000),
                         static_cast<long>(left % 1000000) * 1000};
        pollfd p = {TerminalFd(), 0, 0};
        if (ppoll(&p, 1, &wait, nullptr) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0) {
            EndAsHangUp();
        }
    }
}

// A resize cuts or reflows what the terminal shows, even one back to the
// same size; on a resume the shell has written over it.
int DeviceTakeChanges(int* cols, int* rows) {
    int changes = 0;
    if (TakeResize()) {
        TerminalSize(cols, rows);
        changes |= DEVICE_RESIZED;
    }
    if (TakeResume()) {
        changes |= DEVICE_LOST;
    }
    return changes;
}

void DeviceSetDrawnRows(int rows) {
    SetDrawnRows(rows);
}

void DeviceHangUp() {
    EndAsHangUp();
}

void DeviceClose(TextCodec&) {
    keyboard.keys.reports_releases = false;
    keyboard.flags_answer_due = false; // nor may an answer still due turn them on
    // Let the key reports sent before the modes went off arrive here, not
    // at the shell: the device attributes reply comes after all of them.
    // A terminal that has not answered the probe is asked nothing more, but
    // the probe's reply may still be on its way.
    const int bound = ReplyBoundMs();
    if (EndKeyReports() && bound > 0) {
        SendQueries("\x1b[c", 3, 0);
    }
    if (keyboard.decoder.attributes_due > 0) {
        int64_t left = bound > 0 ? bound : ProbeAnswerDeadlineMs() - NowMs();
        AwaitAttributes(static_cast<int>(left < 0 ? 0 : left));
    }
    RestoreTerminal();
}
