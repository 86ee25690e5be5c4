// Raw mode in one place, undone in one place. The signal handlers only
// write(2), read(2) and poll(2) the terminal and call tcflush and
// tcsetattr, all async-signal-safe, and every wait in them is bounded: a terminal that
// reads nothing (a stalled link, Ctrl+S) must not keep the game alive.
#include "console/posix/terminal.h"

#include "console/posix/reply_timing.h"
#include "console/signals.h"
#include "console/text/bytes.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr char KITTY_PUSH[] = "\x1b[>11u"; // disambiguate + event types + all keys
constexpr char KITTY_POP[] = "\x1b[<u";
// Windows Terminal's win32-input-mode: a record for every key down and up.
constexpr char WIN32_INPUT_ON[] = "\x1b[?9001h";
constexpr char WIN32_INPUT_OFF[] = "\x1b[?9001l";
// The cursor is the console core's to show or hide; the way out shows it.
constexpr char MODES_ON[] = "\x1b[?1004h";
constexpr char MODES_OFF[] = "\x1b[?1004l\x1b[?2026l\x1b[?25h";
constexpr char ATTRIBUTES_QUERY[] = "\x1b[c";

// How long a way out by a signal may write before it gives up on a terminal
// that reads nothing.
constexpr int WAY_OUT_WRITE_MS = 100;

int tty_fd = -1;
termios saved_termios;
termios raw_termios;
// Raw mode entered and not yet finally restored (a suspend keeps it).
volatile sig_atomic_t session = 0;
volatile sig_atomic_t kitty_wanted = 0;
volatile sig_atomic_t kitty_pushed = 0;
volatile sig_atomic_t win32_wanted = 0;
volatile sig_atomic_t win32_on = 0;
// Attributes replies to queries already sent and not yet read.
volatile sig_atomic_t replies_due = 0;
// Set when a SIGCONT arrives: tells a suspend that it really stopped.
volatile sig_atomic_t continued = 0;
// Set on a resume, until the console has redrawn what the shell overwrote.
volatile sig_atomic_t resumed = 0;
// Rows the screen shows drawn from its top; -1: the drawing ends at the cursor.
volatile sig_atomic_t drawn_rows = -1;
// Set when the terminal changes size, until the console has taken the new size.
volatile sig_atomic_t resized = 0;
// Written to on a resize or a resume, so that a wait for input ends even
// when the signal was handled on another thread.
int wake_pipe[2] = {-1, -1};

void Wake() {
    char byte = 1;
    (void)!write(wake_pipe[1], &byte, 1); // full: a wake is pending anyway
}

// Every signal whose default action ends the process. Each one hands the
// terminal back as found and then ends the process by that same signal
// (SIGXFSZ only when another process sends it: OnFileSizeLimit).
// SIGPIPE among them: a closed standard output ends the game like any other
// signal, and a shell reading the status knows why. A fault is delivered to
// the thread that caused it and must stay open on every thread: blocked, it
// would kill the process without the handler. The real-time signals end a
// process by default as well; the C library keeps the first few for itself
// and SIGRTMIN is past them, known only at run time.
struct FatalSignal {
    int sig;
    bool fault;
};
constexpr FatalSignal FATAL_SIGNALS[] = {
    {SIGINT, false},  {SIGTERM, false}, {SIGHUP, false},    {SIGQUIT, false},   {SIGPIPE, false},
    {SIGUSR1, false}, {SIGUSR2, false}, {SIGALRM, false},   {SIGVTALRM, false}, {SIGPROF, false},
    {SIGXCPU, false}, {SIGXFSZ, false}, {SIGSEGV, true},    {SIGBUS, true},     {SIGFPE, true},
    {SIGILL, true},   {SIGABRT, true},  {SIGSYS, true},     {SIGTRAP, true},
#ifdef __linux__ // where these end a process by default
    {SIGIO, false},   {SIGPWR, false},  {SIGSTKFLT, false},
#endif
};

// The fatal signals that come from outside, not from a fault.
void AddFatalSignals(sigset_t* set) {
    for (const FatalSignal& fatal : FATAL_SIGNALS) {
        if (!fatal.fault) {
            sigaddset(set, fatal.sig);
        }
    }
#ifdef SIGRTMIN
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        sigaddset(set, sig);
    }
#endif
}

// Writes what it can of `bytes` to `fd` until `deadline_ms` (-1: no limit);
// gives up at once if the file is gone. True if all of it was written.
bool WriteUntil(int fd, const char* bytes, size_t len, int64_t deadline_ms) {
    while (len > 0) {
        ssize_t n = write(fd, bytes, len);
        if (n > 0) {
            bytes += n;
            len -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            int wait_ms = 1000;
            if (deadline_ms >= 0) {
                int64_t left = deadline_ms - NowMs();
                if (left <= 0) {
                    return false;
                }
                wait_ms = left < wait_ms ? static_cast<int>(left) : wait_ms;
            }
            pollfd p = {fd, POLLOUT, 0};
            poll(&p, 1, wait_ms);
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Reads and drops the terminal's input until `replies` device attributes
// replies (ESC [ ? params c) or `deadline_ms`: the key reports a terminal
// sent before it saw its key modes end arrive before the last reply, and so
// go here instead of to the shell.
void DrainUntilAttributes(int64_t deadline_ms, int replies) {
    int state = 0; // 0 outside, 1 after ESC, 2 after ESC [, 3 in the reply's parameters
    for (int64_t left = deadline_ms - NowMs(); left > 0; left = deadline_ms - NowMs()) {
        pollfd p = {tty_fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        unsigned char bytes[256];
        ssize_t n = read(tty_fd, bytes, sizeof bytes);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            return; // the terminal has gone away
        }
        for (ssize_t i = 0; i < n; i++) {
            unsigned char c = bytes[i];
            if (c == 0x1b) {
                state = 1;
            } else if (state == 1) {
                state = c == '[' ? 2 : 0;
            } else if (state == 2) {
                state = c == '?' ? 3 : 0;
            } else if (state == 3 && c == 'c') {
                state = 0;
                if (--replies == 0) {
                    return;
                }
            } else if (state == 3 && !((c >= '0' && c <= '9') || c == ';')) {
                state = 0;
            }
        }
    }
}

// Moves the cursor to the start of the line below everything the game drew,
// so that the shell's prompt lands under the board and not inside it.
size_t AppendWayOut(char* buffer, size_t n) {
    int rows = drawn_rows;
    if (rows < 0) {
        return AppendString(buffer, n, "\r\n");
    }
    if (rows == 0) {
        return AppendString(buffer, n, "\x1b[H");
    }
    n = AppendString(buffer, n, "\x1b[");
    n = AppendDecimal(buffer, n, rows);
    return AppendString(buffer, n, ";1H\r\n");
}

// Turns the modes off and puts back the saved settings, leaving `session`
// as it is. With `way_out` (the shell gets the terminal back while the
// game's screen is up) the cursor goes below the drawing and the key
// reports sent before the key modes went off are drained; every write and
// wait is bounded.
void LeaveModes(bool way_out) {
    const int64_t start = NowMs();
    char buffer[96];
    size_t n = 0;
    // The key reports a terminal sent before it saw them end come before the
    // reply to a query sent after; a terminal that never answered the probe
    // is asked nothing, but the probe's own reply may still be on its way.
    const int bound = ReplyBoundMs();
    const bool drain = way_out && (kitty_pushed || win32_on) && bound > 0;
    if (kitty_pushed) {
        n = AppendString(buffer, n, KITTY_POP);
        kitty_pushed = 0;
    }
    if (win32_on) {
        n = AppendString(buffer, n, WIN32_INPUT_OFF);
        win32_on = 0;
    }
    if (way_out) {
        n = AppendWayOut(buffer, n);
    }
    n = AppendString(buffer, n, MODES_OFF);
    if (drain) {
        n = AppendString(buffer, n, ATTRIBUTES_QUERY);
    }
    bool written = WriteUntil(tty_fd, buffer, n, way_out ? start + WAY_OUT_WRITE_MS : -1);
    // A terminal that never got the query will not answer it.
    if (drain && written) {
        DrainUntilAttributes(NowMs() + bound, replies_due + 1);
    } else if (way_out && written && replies_due > 0 && ProbeAnswerDeadlineMs() > NowMs()) {
        DrainUntilAttributes(ProbeAnswerDeadlineMs(), replies_due);
    }
    // Not TCSAFLUSH: it waits for the output to drain, which a stalled
    // terminal never does.
    tcflush(tty_fd, TCIFLUSH);
    tcsetattr(tty_fd, TCSANOW, &saved_termios);
}

// Installs `action` (its handler and flags set) for `sig`.
void SetAction(int sig, struct sigaction& action) {
    // A second signal must not cut the restore short. SIGCONT stays open:
    // it must reach its own handler while a suspend waits.
    sigemptyset(&action.sa_mask);
    AddFatalSignals(&action.sa_mask);
    action.sa_flags |= SA_RESTART;
    sigaction(sig, &action, nullptr);
}

void SetHandler(int sig, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    SetAction(sig, action);
}

// Dies of `sig` at once with its default action.
void RaiseDefault(int sig) {
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

void OnFatalSignal(int sig) {
    if (session) {
        session = 0;
        LeaveModes(true);
    }
    RaiseDefault(sig);
}

// A write past the file size limit (RLIMIT_FSIZE) raises SIGXFSZ in the
// thread that wrote, and once the signal is handled or ignored the write
// fails with EFBIG: the save then fails as on a full disk, with its message
// and the board, and a sound client's shared memory file fails as a broken
// sound system does. The kernel sends it as from the process itself; one
// that anyone else sends ends the game as any fatal signal does.
void OnFileSizeLimit(int sig, siginfo_t* info, void*) {
    if (info->si_code == SI_USER && info->si_pid == getpid()) {
        return;
    }
    OnFatalSignal(sig);
}

// Ignored by the parent (`trap '' XFSZ`), SIGXFSZ stays ignored: writes past
// the limit fail all the same, and the parent asked for no end by it.
void SetFileSizeHandler() {
    struct sigaction inherited = {};
    if (sigaction(SIGXFSZ, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action = {};
    action.sa_sigaction = OnFileSizeLimit;
    action.sa_flags = SA_SIGINFO;
    SetAction(SIGXFSZ, action);
}

void OnSuspend(int sig) {
    int saved_errno = errno;
    if (session) {
        LeaveModes(true);
    }
    continued = 0;
    RaiseDefault(sig); // stops here until SIGCONT
    SetHandler(SIGTSTP, OnSuspend);
    // With nothing to resume it (the game leads its own session, as when a
    // terminal emulator runs it directly) the kernel discards the stop: play
    // on in the game's own modes, not in the cooked ones left for the shell.
    if (!continued && session) {
        EnableTerminalModes(kitty_wanted != 0, win32_wanted != 0);
        // The terminal was handed back and taken again: what it shows is
        // no longer known, as after a resume.
        resumed = 1;
        Wake();
    }
    errno = saved_errno;
}

void OnContinue(int) {
    int saved_errno = errno;
    continued = 1;
    if (session) {
        EnableTerminalModes(kitty_wanted != 0, win32_wanted != 0);
        resumed = 1;
        Wake();
    }
    errno = saved_errno;
}

void OnResize(int) {
    int saved_errno = errno;
    resized = 1;
    Wake();
    errno = saved_errno;
}

} // namespace

int64_t NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void AddConsoleSignals(sigset_t* set) {
    AddFatalSignals(set);
    sigaddset(set, SIGTSTP);
    sigaddset(set, SIGCONT);
    sigaddset(set, SIGWINCH); // the console's to take, on the main thread
}

bool OpenTerminal() {
    tty_fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    return tty_fd >= 0;
}

int TerminalFd() {
    return tty_fd;
}

void TerminalSize(int* cols, int* rows) {
    winsize size = {};
    bool known = ioctl(tty_fd, TIOCGWINSZ, &size) == 0;
    *cols = known && size.ws_col > 0 ? size.ws_col : 80;
    *rows = known && size.ws_row > 0 ? size.ws_row : 24;
}

void WriteTerminal(const char* bytes, size_t len) {
    WriteFully(tty_fd, bytes, len);
}

void WriteFully(int fd, const char* bytes, size_t len) {
    WriteUntil(fd, bytes, len, -1);
}

bool EnterRawMode() {
    if (session) {
        return true;
    }
    if (tcgetattr(tty_fd, &saved_termios) != 0) {
        return false;
    }
    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        wake_pipe[0] = wake_pipe[1] = -1;
    }
    raw_termios = saved_termios;
    raw_termios.c_iflag &= ~(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    raw_termios.c_lflag &= ~(ECHO | ICANON | IEXTEN);
    raw_termios.c_cflag |= CS8;
    raw_termios.c_cc[VMIN] = 1;
    raw_termios.c_cc[VTIME] = 0;
    for (const FatalSignal& fatal : FATAL_SIGNALS) {
        if (fatal.sig == SIGXFSZ) {
            SetFileSizeHandler();
        } else {
            SetHandler(fatal.sig, OnFatalSignal);
        }
    }
#ifdef SIGRTMIN
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        SetHandler(sig, OnFatalSignal);
    }
#endif
    SetHandler(SIGTSTP, OnSuspend);
    SetHandler(SIGCONT, OnContinue);
    SetHandler(SIGWINCH, OnResize);
    if (tcsetattr(tty_fd, TCSANOW, &raw_termios) != 0) {
        return false; // nothing changed
    }
    // It succeeds when any one of the changes took: read them back.
    termios now;
    const bool read_back = tcgetattr(tty_fd, &now) == 0;
    if (!read_back || (now.c_lflag & (ECHO | ICANON)) != 0 || (now.c_iflag & ICRNL) != 0 ||
        now.c_cc[VMIN] != 1 || now.c_cc[VTIME] != 0) {
        const int error = read_back ? EINVAL : errno;
        tcsetattr(tty_fd, TCSANOW, &saved_termios);
        errno = error;
        return false;
    }
    session = 1;
    return true;
}

void EnableTerminalModes(bool kitty, bool win32) {
    if (!session) {
        return;
    }
    kitty_wanted = kitty ? 1 : 0;
    win32_wanted = win32 ? 1 : 0;
    tcsetattr(tty_fd, TCSANOW, &raw_termios);
    // Never a second entry on the terminal's keyboard flag stack.
    char buffer[64];
    size_t n = 0;
    if (kitty_pushed) {
        n = AppendString(buffer, n, KITTY_POP);
    }
    if (kitty_wanted) {
        n = AppendString(buffer, n, KITTY_PUSH);
    }
    if (win32_wanted) {
        n = AppendString(buffer, n, WIN32_INPUT_ON);
    } else if (win32_on) {
        n = AppendString(buffer, n, WIN32_INPUT_OFF);
    }
    n = AppendString(buffer, n, MODES_ON);
    WriteTerminal(buffer, n);
    kitty_pushed = kitty_wanted;
    win32_on = win32_wanted;
}

void SetRepliesDue(int replies) {
    replies_due = replies;
}

bool TakeResume() {
    if (!resumed) {
        return false;
    }
    resumed = 0;
    return true;
}

void SetDrawnRows(int rows) {
    drawn_rows = rows;
}

bool TakeResize() {
    if (!resized) {
        return false;
    }
    resized = 0;
    return true;
}

int WakeFd() {
    return wake_pipe[0];
}

void DrainWakes() {
    char bytes[64];
    while (wake_pipe[0] >= 0 && read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

bool EndKeyReports() {
    char buffer[32];
    size_t n = 0;
    if (kitty_pushed) {
        kitty_pushed = 0;
        n = AppendString(buffer, n, KITTY_POP);
    }
    if (win32_on) {
        win32_on = 0;
        n = AppendString(buffer, n, WIN32_INPUT_OFF);
    }
    WriteTerminal(buffer, n);
    return n > 0;
}

void EndAsHangUp() {
    // Straight to the handler's way out: SIGHUP may be ignored, as under a
    // parent that ignores hang-ups, and the game still cannot play on.
    sigset_t set;
    sigemptyset(&set);
    AddConsoleSignals(&set);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    OnFatalSignal(SIGHUP);
    _exit(128 + SIGHUP); // not reached: the default action ends the process
}

void RestoreTerminal() {
    if (!session) {
        return;
    }
    session = 0;
    LeaveModes(false);
}
