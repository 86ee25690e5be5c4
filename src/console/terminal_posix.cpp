// Raw mode in one place, undone in one place. The signal handlers only
// write(2) fixed strings and call tcsetattr, both async-signal-safe.
#include "terminal_posix.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr char KITTY_PUSH[] = "\x1b[>11u"; // disambiguate + event types + all keys
constexpr char KITTY_POP[] = "\x1b[<u";
constexpr char MODES_ON[] = "\x1b[?1004h\x1b[?25l";
constexpr char MODES_OFF[] = "\x1b[?1004l\x1b[?2026l\x1b[?25h";

int tty_fd = -1;
termios saved_termios;
termios raw_termios;
// Raw mode entered and not yet finally restored (a suspend keeps it).
volatile sig_atomic_t session = 0;
volatile sig_atomic_t kitty_wanted = 0;
volatile sig_atomic_t kitty_pushed = 0;
// Set when a SIGCONT arrives: tells a suspend that it really stopped.
volatile sig_atomic_t continued = 0;
// Set on a resume, until the console has redrawn what the shell overwrote.
volatile sig_atomic_t resumed = 0;
// Set when the terminal changes size, until the console has taken the new size.
volatile sig_atomic_t resized = 0;
// Written to on a resize or a resume, so that a wait for input ends even
// when the signal was handled on another thread.
int wake_pipe[2] = {-1, -1};

void Wake() {
    char byte = 1;
    (void)!write(wake_pipe[1], &byte, 1); // full: a wake is pending anyway
}

constexpr int TERMINATING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

size_t Append(char* buffer, size_t at, const char* text) {
    while (*text != '\0') {
        buffer[at++] = *text++;
    }
    return at;
}

// Turns the modes off and puts back the saved settings, leaving `session`
// as it is.
void LeaveModes() {
    char buffer[64];
    size_t n = 0;
    if (kitty_pushed) {
        n = Append(buffer, n, KITTY_POP);
        kitty_pushed = 0;
    }
    n = Append(buffer, n, MODES_OFF);
    WriteTerminal(buffer, n);
    tcsetattr(tty_fd, TCSAFLUSH, &saved_termios);
}

void SetHandler(int sig, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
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

void OnTerminatingSignal(int sig) {
    RestoreTerminal();
    RaiseDefault(sig);
}

void OnSuspend(int sig) {
    int saved_errno = errno;
    if (session) {
        LeaveModes();
    }
    continued = 0;
    RaiseDefault(sig); // stops here until SIGCONT
    SetHandler(SIGTSTP, OnSuspend);
    // With nothing to resume it (the game leads its own session, as when a
    // terminal emulator runs it directly) the kernel discards the stop: play
    // on in the game's own modes, not in the cooked ones left for the shell.
    if (!continued && session) {
        EnableTerminalModes(kitty_wanted != 0);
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
        EnableTerminalModes(kitty_wanted != 0);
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

bool OpenTerminal() {
    tty_fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    return tty_fd >= 0;
}

int TerminalFd() {
    return tty_fd;
}

int TerminalRows() {
    int cols, rows;
    TerminalSize(&cols, &rows);
    return rows;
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
    while (len > 0) {
        ssize_t n = write(fd, bytes, len);
        if (n > 0) {
            bytes += n;
            len -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p = {fd, POLLOUT, 0};
            poll(&p, 1, 1000);
        } else if (n < 0 && errno != EINTR) {
            return;
        }
    }
}

void EnterRawMode() {
    if (session || tcgetattr(tty_fd, &saved_termios) != 0) {
        return;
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
    for (int sig : TERMINATING_SIGNALS) {
        SetHandler(sig, OnTerminatingSignal);
    }
    SetHandler(SIGTSTP, OnSuspend);
    SetHandler(SIGCONT, OnContinue);
    SetHandler(SIGWINCH, OnResize);
    tcsetattr(tty_fd, TCSANOW, &raw_termios);
    session = 1;
}

void EnableTerminalModes(bool kitty) {
    if (!session) {
        return;
    }
    kitty_wanted = kitty ? 1 : 0;
    tcsetattr(tty_fd, TCSANOW, &raw_termios);
    // Never a second entry on the terminal's keyboard flag stack.
    char buffer[64];
    size_t n = 0;
    if (kitty_pushed) {
        n = Append(buffer, n, KITTY_POP);
    }
    if (kitty_wanted) {
        n = Append(buffer, n, KITTY_PUSH);
    }
    n = Append(buffer, n, MODES_ON);
    WriteTerminal(buffer, n);
    kitty_pushed = kitty_wanted;
}

bool TakeResume() {
    if (!resumed) {
        return false;
    }
    resumed = 0;
    return true;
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

void PopKeyboardFlags() {
    if (kitty_pushed) {
        kitty_pushed = 0;
        WriteTerminal(KITTY_POP, sizeof KITTY_POP - 1);
    }
}

void RestoreTerminal() {
    if (!session) {
        return;
    }
    session = 0;
    LeaveModes();
}
