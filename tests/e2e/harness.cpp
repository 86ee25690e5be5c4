/*
 * Runs a program on a pseudoterminal, plays the terminal emulator at the other end, and lets a
 * test read the screen, send keys and follow the program's process state. Terminal forks a small
 * shell process that starts the program as its job and reports the job's pid and wait statuses
 * through a pipe. Pump polls that pipe and the pty master; output passes through Feed to libvterm,
 * and Snapshot copies the result into the cells a test reads, so the view advances as Pump is
 * called, normally by WaitFor. Keys and query replies leave through Send. RunWithoutTerminal runs
 * a program over plain pipes instead, and the last functions know the maze board and play the game
 * through a Terminal.
 */
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <utmp.h>
#include <vterm.h>

#include "route.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Reads errno itself, so a caller must get here before another call can overwrite the value.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// mkdtemp replaces the X's in the buffer, so the pattern that went in comes back as the real
// directory name. The caller owns the directory and has to remove it.
std::string MakeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "maze-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        Fail("mkdtemp");
    }
    return pattern;
}

// The child's environment: a small fixed one, so the host's locale and
// terminal settings never leak into a test.
std::vector<std::string> BuildEnv(const std::vector<std::string>& overrides,
                                  const std::string& home) {
    std::map<std::string, std::string> env = {
        {"TERM", "xterm-256color"},
        {"LANG", "C.UTF-8"},
        {"HOME", home},
        {"PATH", getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin"},
    };
    // "NAME=value" sets or replaces a variable, while "NAME" and "NAME=" both remove it: with
    // "TERM=" the child has no TERM, not an empty one.
    for (const std::string& entry : overrides) {
        size_t eq = entry.find('=');
        std::string name = entry.substr(0, eq);
        std::string value = eq == std::string::npos ? "" : entry.substr(eq + 1);
        if (value.empty()) {
            env.erase(name);
        } else {
            env[name] = value;
        }
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : env) {
        out.push_back(name + "=" + value);
    }
    return out;
}

// The pointers lead into `strings`, which must outlive the result and not be changed meanwhile.
// The null at the end is the terminator execve looks for.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// Goes on after short writes and interrupted ones. On another error it stops without telling the
// caller, so a reader that has gone away does not end the test here.
void WriteAll(int fd, const char* bytes, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, bytes, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        bytes += n;
        len -= static_cast<size_t>(n);
    }
}

// Exit code 3 becomes exited with code 3, and a death by SIGKILL becomes signal 9 with `exited`
// left at its default.
ExitStatus FromWaitStatus(int status) {
    ExitStatus out;
    if (WIFEXITED(status)) {
        out.exited = true;
        out.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        out.signal = WTERMSIG(status);
    }
    return out;
}

// The range of the code point picks one to four bytes. U+2665, the heart, takes the three-byte
// branch: 0xE0|2, 0x80|0x19, 0x80|0x25, which is E2 99 A5.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The job-control shell between the test and the program: it owns the
// session and the controlling terminal and runs the program as its
// foreground job, as a login shell would. Without it the program's process
// group would be orphaned and the kernel would discard a Ctrl+Z. Without
// `job_control` the program leads a session of its own instead, as when a
// terminal emulator runs it directly. Reports the program's pid, then each
// change of its state, on `report`.
// The input the shell finds after its job: what arrives within 300 ms,
// read as raw bytes with the shell in the foreground, the settings put back
// as they were.
size_t ReadLeftovers(int slave, char* buffer, size_t size) {
    // Takes the foreground back from the job that has ended. The shell is a background process at
    // this point, and the call does not stop it only because RunShell ignores SIGTTOU.
    tcsetpgrp(slave, getpgrp());
    termios before{};
    tcgetattr(slave, &before);
    termios raw = before;
    // Out of canonical mode, input that has no newline yet can be read too.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    // With both at zero a read returns at once with what is there, so the deadline below stays in
    // charge of the waiting.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(slave, TCSANOW, &raw);
    size_t len = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(300);
    for (auto now = Clock::now(); now < deadline && len < size; now = Clock::now()) {
        pollfd p = {slave, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // The cast cuts off part of a millisecond: 0.4 ms left would become a timeout of 0 and a
        // busy loop, so one is added.
        if (poll(&p, 1, static_cast<int>(left.count()) + 1) > 0) {
            ssize_t n = read(slave, buffer + len, size - len);
            len += n > 0 ? static_cast<size_t>(n) : 0;
        }
    }
    tcsetattr(slave, TCSANOW, &before);
    return len;
}

// Runs in the forked child and never returns. The order matters: fork the job, hold it at the
// gate, give it the foreground, open the gate, report the pid, then report statuses until the job
// has ended. It leaves through _exit, so exit handlers and stdio buffers copied from the test
// process do not run a second time.
[[noreturn]] void RunShell(int slave, int report, char* const* argv, char* const* envp,
                           const char* cwd, bool job_control, bool ignore_hangup,
                           bool read_leftovers) {
    // Once the job has the foreground, the shell's own changes to the terminal would raise SIGTTOU
    // and stop it.
    signal(SIGTTOU, SIG_IGN);
    // An ignored signal stays ignored across fork and execve, so this choice reaches the program
    // as well as the shell.
    signal(SIGHUP, ignore_hangup ? SIG_IGN : SIG_DFL);
    int gate[2];
    // A barrier rather than a channel: no byte is written to it. The job's read returns 0 when the
    // last write end is closed.
    if (pipe2(gate, O_CLOEXEC) != 0) {
        _exit(126);
    }
    pid_t job = fork();
    if (job == 0) {
        if (job_control) {
            // The shell makes the same call after the fork. Whichever process runs first, the
            // group exists before it is needed.
            setpgid(0, 0);
        } else {
            // A freshly forked process leads no group, so setsid succeeds; the new session then
            // takes the slave as its controlling terminal.
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
        }
        // The job's own copy of the write end would keep the read below from ever seeing the end
        // of the pipe.
        close(gate[1]);
        char byte;
        while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
        }
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        // If the slave already has one of the numbers 0 to 2, closing it would take away a
        // standard stream.
        if (slave > STDERR_FILENO) {
            close(slave);
        }
        // Undoes the shell's setting, which the program would otherwise inherit through execve.
        signal(SIGTTOU, SIG_DFL);
        const rlimit no_core = {0, 0}; // as most shells have it: SIGQUIT leaves no core
        setrlimit(RLIMIT_CORE, &no_core);
        if (chdir(cwd) != 0) {
            _exit(126);
        }
        // The gate and report pipes are close-on-exec, so the program does not get them. A failed
        // start shows up as exit code 127, and a failed chdir as 126.
        execve(argv[0], argv, envp);
        _exit(127);
    }
    if (job_control) {
        // tcsetpgrp needs a group that exists, and the job may not have run yet to create its own.
        setpgid(job, job);
        tcsetpgrp(slave, job);
    }
    close(gate[1]); // lets the job run, now in the foreground
    close(gate[0]);
    // An open slave here would keep the master from seeing the end of the output after the program
    // has gone. It stays open only when ReadLeftovers still needs it.
    if (!read_leftovers) {
        close(slave);
    }
    // The pid goes first, because Spawn reads exactly one pid before it treats the pipe as a
    // series of statuses.
    WriteAll(report, reinterpret_cast<const char*>(&job), sizeof job);
    for (;;) {
        int status = 0;
        // With these flags waitpid also returns when the job stops or continues, so the loop may
        // report several changes before the end.
        if (waitpid(job, &status, WUNTRACED | WCONTINUED) < 0) {
            if (errno == EINTR) {
                continue;
            }
            _exit(1);
        }
        const bool ended = WIFEXITED(status) || WIFSIGNALED(status);
        if (ended && read_leftovers) {
            // One write, within PIPE_BUF: the status, then the input left.
            static char record[2048];
            // The input is read in behind room for the two ints, so nothing has to be moved. Three
            // bytes left over with 4-byte ints give a record of 11 bytes, and the largest is 1032.
            size_t len = ReadLeftovers(slave, record + 2 * sizeof(int), 1024);
            int count = static_cast<int>(len);
            std::memcpy(record, &status, sizeof status);
            std::memcpy(record + sizeof(int), &count, sizeof count);
            WriteAll(report, record, 2 * sizeof(int) + len);
            _exit(0);
        }
        WriteAll(report, reinterpret_cast<const char*>(&status), sizeof status);
        if (ended) {
            _exit(0);
        }
    }
}

} // namespace

// MAZE_BINARY in the test's own environment wins over the path compiled in; the bare name is used
// when there is neither.
std::string MazeBinary() {
    if (const char* path = getenv("MAZE_BINARY")) {
        return path;
    }
#ifdef MAZE_BINARY_PATH
    return MAZE_BINARY_PATH;
#else
    return "maze";
#endif
}

// Gives text such as "exit 3", or "signal Killed" for signal 9.
std::string Describe(const ExitStatus& status) {
    if (status.exited) {
        return "exit " + std::to_string(status.code);
    }
    return std::string("signal ") + strsignal(status.signal);
}

// A final letter other than 'u' is what marks a cursor key for KeyEvent. The legacy text stays
// empty because Arrow produces those bytes through libvterm.
Key Up() {
    return {1, 'A', ""};
}
Key Down() {
    return {1, 'B', ""};
}
Key Right() {
    return {1, 'C', ""};
}
Key Left() {
    return {1, 'D', ""};
}
Key Enter() {
    return {13, 'u', "\r"};
}
Key Letter(char c) {
    return {c, 'u', std::string(1, c)};
}
// The code lies above the text range and there are no legacy bytes, so KeyEvent reports this key
// only when the program wants all keys as escape codes. The 1 is the Shift bit.
Key LeftShift() {
    return {57441, 'u', "", 1};
}
// The legacy byte keeps the low five bits: 'c' is 0x63 and gives 0x03, 'z' gives 0x1a. The 4 is
// the Ctrl bit.
Key Ctrl(char c) {
    return {c, 'u', std::string(1, static_cast<char>(c & 0x1f)), 4};
}

// An empty result means no difference was found. Only the four flag words and the control
// characters are compared, so a change of line speed does not show.
std::string TermiosDiff(const termios& before, const termios& after) {
    std::string diff;
    char line[96];
    auto flag = [&](const char* name, tcflag_t a, tcflag_t b) {
        if (a != b) {
            std::snprintf(line, sizeof line, "%s %#o -> %#o\n", name, a, b);
            diff += line;
        }
    };
    flag("c_iflag", before.c_iflag, after.c_iflag);
    flag("c_oflag", before.c_oflag, after.c_oflag);
    flag("c_cflag", before.c_cflag, after.c_cflag);
    flag("c_lflag", before.c_lflag, after.c_lflag);
    for (int i = 0; i < NCCS; i++) {
        if (before.c_cc[i] != after.c_cc[i]) {
            std::snprintf(line, sizeof line, "c_cc[%d] %d -> %d\n", i, before.c_cc[i],
                          after.c_cc[i]);
            diff += line;
        }
    }
    return diff;
}

// Collects output until both streams end or the time is up, then reaps the child. An empty argv
// stands for the maze binary. The temporary directory is both HOME and working directory and is
// deleted before returning, so files the program wrote cannot be examined afterwards.
DetachedRun RunWithoutTerminal(const std::string& input, std::vector<std::string> argv,
                               int timeout_ms) {
    if (argv.empty()) {
        argv.push_back(MazeBinary());
    }
    const std::string dir = MakeTempDir();
    std::vector<std::string> env = BuildEnv({}, dir);
    std::vector<char*> c_argv = CStrings(argv);
    std::vector<char*> c_env = CStrings(env);
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        Fail("pipe2");
    }
    pid_t child = fork();
    if (child < 0) {
        Fail("fork");
    }
    if (child == 0) {
        setsid(); // a new session has no controlling terminal
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        if (chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        execve(c_argv[0], c_argv.data(), c_env.data());
        _exit(127);
    }
    // The parent has to drop its copies of the write ends, or the reads below would never see the
    // end of either stream.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // A child may exit before it has read its input. The write then fails with EPIPE and WriteAll
    // returns, where the signal would have ended the test process. The setting remains in force
    // after this call.
    signal(SIGPIPE, SIG_IGN);
    WriteAll(in[1], input.data(), input.size());
    // Gives the child end-of-file on its standard input once it has read everything.
    close(in[1]);
    DetachedRun run;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_fds = 2;
    while (open_fds > 0 && Clock::now() < deadline) {
        // Waits in slices of 100 ms so that the deadline is checked even when the child is silent.
        // poll skips entries with a negative descriptor, which is how a finished stream drops out.
        if (poll(fds, 2, 100) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                // Reading goes on past the limit and the bytes are dropped, since a child facing a
                // full pipe would block. The last piece kept may carry the size somewhat over
                // 65536.
                if (sinks[i]->size() < 65536) { // keep what a test can show
                    sinks[i]->append(buffer, static_cast<size_t>(n));
                }
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_fds--;
            }
        }
    }
    // A stream still open means the time ran out; the status then shows signal 9 unless the child
    // ended just before the kill.
    if (open_fds > 0) {
        kill(child, SIGKILL);
    }
    for (pollfd& fd : fds) {
        if (fd.fd >= 0) {
            close(fd.fd);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    run.status = FromWaitStatus(status);
    // With an error code the removal reports failure without throwing, so cleanup cannot hide the
    // result.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return run;
}

// --- Spawning ----------------------------------------------------------------

Terminal::Terminal(SpawnOptions options)
    : rows_(options.rows), cols_(options.cols), kind_(options.kind) {
    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    // libvterm hands both its query replies and its encoded keys to this callback, and OnOutput
    // tells them apart.
    vterm_output_set_callback(vt_, &Terminal::OnOutput, this);
    screen_ = vterm_obtain_screen(vt_);
    // libvterm keeps the pointer and does not copy the table, so the table must outlive the
    // constructor.
    static const VTermScreenCallbacks callbacks = {
        .damage = nullptr,
        .moverect = nullptr,
        .movecursor = nullptr,
        .settermprop =
            [](VTermProp prop, VTermValue* value, void* user) {
                if (prop == VTERM_PROP_CURSORVISIBLE) {
                    // Updates the live value only; a test sees it after the next Snapshot,
                    // together with the cells of the same moment.
                    static_cast<Terminal*>(user)->cursor_visible_ = value->boolean != 0;
                }
                return 1;
            },
        .bell = nullptr,
        .resize = nullptr,
        .sb_pushline = nullptr,
        .sb_popline = nullptr,
    };
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // Comes after the callbacks are set, so the cursor visibility that the reset establishes
    // reaches cursor_visible_.
    vterm_screen_reset(screen_, 1);
    // Fills the grid once, so that reading the screen before the first output finds blank cells
    // and not an empty vector.
    Snapshot();
    Spawn(options);
}

// Starts the shell and returns when the program's pid is known. Without a cwd it makes a temporary
// directory, which the destructor removes; a directory given by the test is left alone. Either one
// also serves as HOME.
void Terminal::Spawn(const SpawnOptions& options) {
    if (options.cwd.empty()) {
        dir_ = MakeTempDir();
        own_dir_ = true;
    } else {
        dir_ = options.cwd;
    }
    std::vector<std::string> argv = options.argv;
    if (argv.empty()) {
        argv.push_back(MazeBinary());
    }
    std::vector<std::string> env = BuildEnv(options.env, dir_);
    std::vector<char*> c_argv = CStrings(argv);
    std::vector<char*> c_env = CStrings(env);

    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(cols_);
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
        Fail("openpty");
    }
    // Keeps the master out of programs that this test process starts later. A copy held there
    // would keep the terminal alive after HangUp.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    // Taken before the fork, so these are the settings from before the program could touch them.
    tcgetattr(slave, &initial_termios_);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        Fail("pipe2");
    }
    shell_pid_ = fork();
    if (shell_pid_ < 0) {
        Fail("fork");
    }
    if (shell_pid_ == 0) {
        close(master_);
        close(report[0]);
        // A terminal can be the controlling one of a single session only. Here the shell claims
        // it; for a session leader the job does so itself in RunShell.
        if (!options.session_leader) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
        }
        RunShell(slave, report[1], c_argv.data(), c_env.data(), dir_.c_str(),
                 !options.session_leader, options.ignore_hangup,
                 options.shell_reads_input && !options.session_leader);
    }
    // Copies of these two kept here would prevent the master from reporting that the slave is gone
    // and the status pipe from reaching its end.
    close(slave);
    close(report[1]);
    status_fd_ = report[0];
    // Must match the last argument given to RunShell, because ReadStatus relies on it to know
    // whether input follows the final status.
    shell_reads_input_ = options.shell_reads_input && !options.session_leader;
    ssize_t n;
    // The pipe still blocks here, so game_pid_ is valid once the constructor returns. The program
    // may not have reached execve yet: a binary that cannot be started appears later as exit code
    // 127.
    do {
        n = read(status_fd_, &game_pid_, sizeof game_pid_);
    } while (n < 0 && errno == EINTR);
    if (n != sizeof game_pid_) {
        Fail("starting " + argv[0]);
    }
    // From now on ReadStatus reads until the pipe is empty, which must not block.
    fcntl(status_fd_, F_SETFL, O_NONBLOCK);
}

// SIGKILL also ends a program that is stopped. WaitForExit pumps meanwhile, so output still on its
// way cannot hold up the ending.
Terminal::~Terminal() {
    if (!exit_ && game_pid_ > 0) {
        kill(game_pid_, SIGKILL);
        WaitForExit(5000);
    }
    if (shell_pid_ > 0) {
        // The shell exits by itself after reporting the end of its job, which is why this wait
        // follows the kill.
        waitpid(shell_pid_, nullptr, 0);
    }
    if (master_ >= 0) {
        close(master_);
    }
    if (status_fd_ >= 0) {
        close(status_fd_);
    }
    vterm_free(vt_);
    // MAZE_E2E_KEEP counts as set with an empty value too, and then the directory stays for
    // inspection.
    if (own_dir_ && getenv("MAZE_E2E_KEEP") == nullptr) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

// Reaches the program's process alone, neither its group nor the shell.
void Terminal::Signal(int sig) const {
    kill(game_pid_, sig);
}

// --- Reading the program's output --------------------------------------------

void Terminal::Pump(int timeout_ms) {
    // The first round may wait up to timeout_ms. Later rounds wait 0 ms, so one call takes in
    // everything that has already arrived and returns when poll finds nothing more.
    for (;;) {
        pollfd fds[2];
        int count = 0;
        // While reading is stopped the master is left out, but the status pipe is still watched,
        // so an exit or a stop is noticed.
        if (!master_closed_ && reading_) {
            fds[count++] = {master_, POLLIN, 0};
        }
        if (status_fd_ >= 0) {
            fds[count++] = {status_fd_, POLLIN, 0};
        }
        if (count == 0) {
            return;
        }
        int ready = poll(fds, static_cast<nfds_t>(count), timeout_ms);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return;
        }
        for (int i = 0; i < count; i++) {
            if (fds[i].revents == 0) {
                continue;
            }
            if (fds[i].fd == status_fd_) {
                ReadStatus();
                continue;
            }
            char buffer[65536];
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n > 0) {
                // The raw log grows even while output is held, so Count can find text that the
                // screen does not show yet.
                output_.append(buffer, static_cast<size_t>(n));
                if (holding_) {
                    held_.append(buffer, static_cast<size_t>(n));
                } else {
                    Feed(buffer, static_cast<size_t>(n));
                }
            } else if (n == 0 || errno != EINTR) {
                master_closed_ = true; // EIO: the last holder of the slave is gone
            }
        }
        timeout_ms = 0; // drain what is there, then return
    }
}

// Empties the status pipe, one waitpid status per round. Only the latest state is kept: a stop and
// a continue read in the same call leave stopped_ false.
void Terminal::ReadStatus() {
    int status = 0;
    for (;;) {
        ssize_t n = read(status_fd_, &status, sizeof status);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            return;
        }
        // The shell has exited and closed its end. The -1 takes the pipe out of Pump's polling.
        if (n != sizeof status) {
            close(status_fd_);
            status_fd_ = -1;
            return;
        }
        if (WIFSTOPPED(status)) {
            stopped_ = true;
        } else if (WIFCONTINUED(status)) {
            stopped_ = false;
        } else {
            exit_ = FromWaitStatus(status);
            stopped_ = false;
            int count = 0;
            // The shell wrote status, count and bytes in a single write, so the rest of the record
            // is ready as soon as the status has been read.
            if (shell_reads_input_ && read(status_fd_, &count, sizeof count) == sizeof count) {
                leftover_input_.resize(static_cast<size_t>(count));
                if (read(status_fd_, leftover_input_.data(), leftover_input_.size()) != count) {
                    leftover_input_ = "(lost)";
                }
            }
            // On Linux the master gives access to the slave's settings. The copy serves
            // CurrentTermios when the master can no longer be asked.
            termios now{};
            if (tcgetattr(master_, &now) == 0) {
                final_termios_ = now;
            }
        }
    }
}

// Splits the output at control sequences the harness acts on itself: the
// kitty keyboard protocol (libvterm does not know it) and synchronized
// updates. Everything else goes to libvterm in order, so its replies and
// the harness's go out in the order the queries came.
void Terminal::Feed(const char* bytes, size_t len) {
    // pending_ is the tail of the last call that could be the beginning of a sequence. With
    // "ab\x1b[?20" followed by "26h", the first call feeds "ab" and keeps the rest, and the second
    // sees the sequence whole. `start` marks the first byte not yet given to libvterm, `i` the
    // place of the scan.
    std::string data = pending_;
    data.append(bytes, len);
    pending_.clear();
    size_t start = 0;
    size_t i = 0;
    const size_t n = data.size();
    while (i < n) {
        if (data[i] != '\x1b') {
            i++;
            continue;
        }
        if (i + 1 >= n) {
            break;
        }
        if (data[i + 1] != '[') {
            i++;
            continue;
        }
        size_t j = i + 2;
        // Parameter and intermediate bytes lie between 0x20 and 0x3f; the byte that ends the
        // sequence lies between 0x40 and 0x7e.
        while (j < n && data[j] >= 0x20 && data[j] <= 0x3f) {
            j++;
        }
        if (j >= n) {
            break;
        }
        if (data[j] < 0x40 || data[j] > 0x7e) {
            i++; // malformed; libvterm copes with it
            continue;
        }
        std::string seq = data.substr(i, j + 1 - i);
        if (seq == "\x1b[?2026h" || seq == "\x1b[?2026l") {
            // Unlike the kitty sequences, these two are passed on to libvterm along with the text
            // before them.
            FeedScreen(data.data() + start, j + 1 - start);
            start = j + 1;
            // The screen keeps showing what it showed before the update
            // began, until the update ends.
            if (!in_sync_) {
                Snapshot();
            }
            // For "A", begin, "B", end, the screen shows "A" during the update and "AB" after it,
            // and on_frame_ runs once, after the snapshot, so it can read the finished frame.
            in_sync_ = seq.back() == 'h';
            if (in_sync_) {
                sync_since_ = Clock::now();
            } else {
                Snapshot();
                if (on_frame_) {
                    on_frame_();
                }
            }
        } else if (seq.back() == 'u' && seq.size() > 3 && std::strchr("?<>=", seq[2]) != nullptr) {
            // Feeds the text before the sequence but not the sequence itself. Doing so before
            // HandleSequence lets libvterm answer earlier queries first. A plain "\x1b[u" is too
            // short for this branch and goes to libvterm.
            FeedScreen(data.data() + start, i - start);
            start = j + 1;
            HandleSequence(seq);
        }
        i = j + 1;
    }
    // Stops at `i`, where an unfinished sequence may begin; the bytes from there on wait in
    // pending_.
    FeedScreen(data.data() + start, i - start);
    pending_ = data.substr(i);
    // A real terminal gives up on an update that never ends after a while.
    if (!in_sync_ || Clock::now() - sync_since_ > std::chrono::seconds(1)) {
        Snapshot();
    }
}

void Terminal::FeedScreen(const char* bytes, size_t len) {
    if (len > 0) {
        vterm_input_write(vt_, bytes, len);
    }
}

void Terminal::HandleSequence(const std::string& seq) {
    if (seq[2] == '?') {
        // Counted for each kind of terminal, so a test can see that the program asked even where
        // no answer is given.
        kitty_queries_++;
    }
    if (kind_ != TerminalKind::KITTY) {
        return;
    }
    // Drops the escape, the bracket and the marker in front and the 'u' at the end: "\x1b[>5u"
    // leaves "5". An empty body makes `first` 0.
    const std::string body = seq.substr(3, seq.size() - 4);
    int first = std::atoi(body.c_str());
    switch (seq[2]) {
    case '?':
        Send("\x1b[?" + std::to_string(KittyFlags()) + "u");
        break;
    case '>':
        kitty_stack_.push_back(first);
        break;
    case '<':
        // Without a number one entry is popped. Popping more than there are stops at the empty
        // stack, and kitty_base_ applies again.
        for (int k = body.empty() ? 1 : first; k > 0 && !kitty_stack_.empty(); k--) {
            kitty_stack_.pop_back();
        }
        break;
    case '=': {
        size_t semi = body.find(';');
        int mode = semi == std::string::npos ? 1 : std::atoi(body.c_str() + semi + 1);
        // Changes the entry in force, without pushing. Starting from flags 5, "=8" replaces them
        // with 8, "=2;2" adds to give 7, and "=1;3" removes to give 4.
        int& flags = kitty_stack_.empty() ? kitty_base_ : kitty_stack_.back();
        flags = mode == 1 ? first : mode == 2 ? (flags | first) : (flags & ~first);
        break;
    }
    }
}

// Zero makes KeyEvent use the legacy encoding, which is how the other kinds of terminal behave.
int Terminal::KittyFlags() const {
    if (kind_ != TerminalKind::KITTY) {
        return 0;
    }
    return kitty_stack_.empty() ? kitty_base_ : kitty_stack_.back();
}

void Terminal::OnOutput(const char* bytes, size_t len, void* user) {
    auto* self = static_cast<Terminal*>(user);
    // sending_keys_ is set around calls that encode input, so a MUTE terminal still passes on keys
    // while its query replies are dropped here.
    if (self->kind_ == TerminalKind::MUTE && !self->sending_keys_) {
        return; // a terminal that answers no query
    }
    self->Send(std::string(bytes, len));
}

// Copies the screen, the cursor and its visibility together, so the reading methods agree on one
// moment while libvterm moves on. Cells are stored row by row: column c of row r is at r * cols_ +
// c.
void Terminal::Snapshot() {
    shown_.assign(static_cast<size_t>(rows_ * cols_), Cell{});
    for (int row = 0; row < rows_; row++) {
        for (int col = 0; col < cols_; col++) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen_, {row, col}, &cell);
            Cell& out = shown_[static_cast<size_t>(row * cols_ + col)];
            out.text.clear();
            if (cell.chars[0] == static_cast<uint32_t>(-1)) {
                out.width = 0; // right half of a wide character
                continue;
            }
            out.width = cell.width;
            // A cell never written to reads as a space, which keeps the text after it in place.
            if (cell.chars[0] == 0) {
                out.text = " ";
            }
            // A cell may hold a base character followed by combining ones; they are joined into
            // one string.
            for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; k++) {
                AppendUtf8(out.text, cell.chars[k]);
            }
        }
    }
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    // Stored as column, then row, the order used for positions throughout the harness and the
    // reverse of VTermPos.
    shown_cursor_ = {pos.col, pos.row};
    shown_cursor_visible_ = cursor_visible_;
}

// --- Reading the screen ------------------------------------------------------

std::string Terminal::Row(int row) const {
    // A row outside the screen gives empty text. An offset into the result is a byte offset, so it
    // differs from the column once a multi-byte character comes before it.
    std::string text;
    if (row < 0 || row >= rows_) {
        return text;
    }
    for (int col = 0; col < cols_; col++) {
        text += shown_[static_cast<size_t>(row * cols_ + col)].text;
    }
    // On a blank row nothing is found and npos + 1 wraps to 0, so the whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string Terminal::ScreenText() const {
    std::string text;
    for (int row = 0; row < rows_; row++) {
        text += Row(row) + "\n";
    }
    return text;
}

// A position outside the screen gives a default Cell, so callers need no check of their own.
Cell Terminal::CellAt(int col, int row) const {
    if (col < 0 || col >= cols_ || row < 0 || row >= rows_) {
        return {};
    }
    return shown_[static_cast<size_t>(row * cols_ + col)];
}

std::pair<int, int> Terminal::Cursor() const {
    return shown_cursor_;
}
bool Terminal::CursorVisible() const {
    return shown_cursor_visible_;
}

// Searches the raw output since the start, control sequences included. Matches do not overlap:
// "aa" occurs twice in "aaaa". The needle must not be empty, since the search advances by its
// length.
size_t Terminal::Count(const std::string& needle) const {
    size_t count = 0;
    for (size_t at = output_.find(needle); at != std::string::npos;
         at = output_.find(needle, at + needle.size())) {
        count++;
    }
    return count;
}

// Tests the condition before looking at the clock, so a timeout of 0 still gives it one chance.
// Without output it is tested again about every 20 ms, which suits conditions that do not depend
// on the terminal, such as a file appearing.
bool Terminal::WaitFor(const std::function<bool()>& done, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (done()) {
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        if (master_closed_ && status_fd_ < 0) {
            return done(); // nothing more can change
        }
        Pump(static_cast<int>(std::min<long>(left.count(), 20)));
    }
}

bool Terminal::WaitForText(const std::string& text, int timeout_ms) {
    return WaitFor([&] { return ScreenText().find(text) != std::string::npos; }, timeout_ms);
}

bool Terminal::WaitForRow(int row, const std::string& text, int timeout_ms) {
    return WaitFor([&] { return Row(row).find(text) != std::string::npos; }, timeout_ms);
}

// An empty result means the program was still running at the timeout. After the exit it pumps for
// up to 2 seconds more, so the last output gets to the screen; that wait does not affect the
// status returned.
std::optional<ExitStatus> Terminal::WaitForExit(int timeout_ms) {
    if (!WaitFor([&] { return exit_.has_value(); }, timeout_ms)) {
        return std::nullopt;
    }
    if (reading_) {
        WaitFor([&] { return master_closed_; }, 2000);
    }
    return exit_;
}

// Closing the master hangs up the terminal, and the kernel sends SIGHUP to the session leader. The
// status pipe stays open, so the program's exit can still be awaited.
void Terminal::HangUp() {
    if (master_ >= 0) {
        close(master_);
        master_ = -1;
    }
    master_closed_ = true;
}

// Held output is still read from the pty, so the program does not block; it just meets a terminal
// that is slow to show and to answer. Releasing feeds what was held in one piece.
void Terminal::HoldOutput(bool hold) {
    holding_ = hold;
    if (!hold) {
        std::string held;
        held.swap(held_);
        Feed(held.data(), held.size());
    }
}

// With nobody reading, the pty's buffer fills and the program's writes block, which is the state
// WaitUntilOutputBlocked looks for.
void Terminal::StopReading(bool stopped) {
    reading_ = !stopped;
}

bool Terminal::WaitUntilOutputBlocked() {
    const std::string path = "/proc/" + std::to_string(game_pid_) + "/syscall";
    // The kernel's line begins with the system call number and its arguments in hex, so this
    // prefix matches a write to standard output.
    const std::string writing = std::to_string(SYS_write) + " 0x1 ";
    int seen = 0; // looks in a row that found it writing
    for (int look = 0; look < 200 && seen < 3; look++) {
        std::ifstream file(path);
        std::string line;
        std::getline(file, line);
        if (line.empty()) {
            // No look into the process here: give the output time to fill.
            std::this_thread::sleep_for(std::chrono::seconds(3));
            return true;
        }
        // One look may catch a write that is just passing through, so three in a row, 100 ms
        // apart, are required and a miss starts the count again. After 200 looks it gives up.
        seen = line.rfind(writing, 0) == 0 ? seen + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return seen >= 3;
}

bool Terminal::WaitForStop(int timeout_ms) {
    return WaitFor([&] { return stopped_; }, timeout_ms);
}

// True at once if no stop has been read, so a test should see WaitForStop succeed before it relies
// on this.
bool Terminal::WaitForContinue(int timeout_ms) {
    return WaitFor([&] { return !stopped_; }, timeout_ms);
}

// --- Keys ----------------------------------------------------------------------

void Terminal::Send(const std::string& bytes) {
    if (batching_) {
        batch_ += bytes;
        return;
    }
    WriteAll(master_, bytes.data(), bytes.size());
}

// Joins what `keys` sends into a single write, so the program can receive several keys in one
// read. Calls must not be nested: the inner one would send the batch and end the outer one early.
void Terminal::Batch(const std::function<void()>& keys) {
    batching_ = true;
    keys();
    batching_ = false;
    Send(batch_);
    batch_.clear();
}

void Terminal::Type(const std::string& text) {
    Send(text);
}

// Goes through libvterm and so ignores the kitty flags, unlike Press(Enter()).
void Terminal::PressEnter() {
    sending_keys_ = true;
    vterm_keyboard_key(vt_, VTERM_KEY_ENTER, VTERM_MOD_NONE);
    sending_keys_ = false;
}

void Terminal::Arrow(char direction) {
    // Letters other than A, B and C count as left.
    VTermKey key = direction == 'A'   ? VTERM_KEY_UP
                   : direction == 'B' ? VTERM_KEY_DOWN
                   : direction == 'C' ? VTERM_KEY_RIGHT
                                      : VTERM_KEY_LEFT;
    // libvterm knows whether the program asked for application cursor keys.
    sending_keys_ = true;
    vterm_keyboard_key(vt_, key, VTERM_MOD_NONE);
    sending_keys_ = false;
}

// The numbers 1, 2 and 3 are the kitty protocol's event types for press, repeat and release.
void Terminal::Press(const Key& key) {
    KeyEvent(key, 1);
}
void Terminal::Repeat(const Key& key) {
    KeyEvent(key, 2);
}
void Terminal::Release(const Key& key) {
    KeyEvent(key, 3);
}

// Encodes a key event as a kitty terminal does under the flags the program
// has pushed (1 disambiguate, 2 event types, 8 all keys as escape codes),
// or as a plain terminal when there are none.
void Terminal::KeyEvent(const Key& key, int event) {
    const int flags = KittyFlags();
    const bool cursor_key = key.final != 'u';
    // Codes from 57344 up stand for keys without text, such as modifiers, and 27 is Escape.
    const bool text_key = !cursor_key && key.code < 57344 && key.code != 27;
    // Shift does not stop a key from being plain text, but Ctrl does. Under flags 3, Letter('a')
    // sends "a", while Ctrl('c') sends "\x1b[99;5u".
    const bool plain_text = text_key && (key.mods & ~1) == 0;
    if (flags == 0 || (!(flags & 8) && plain_text)) {
        if (event == 3) {
            return; // legacy keys say nothing on release
        }
        if (cursor_key) {
            Arrow(key.final);
        } else {
            Send(key.legacy);
        }
        return;
    }
    if (!(flags & 8) && !text_key && !cursor_key && key.code != 27) {
        return; // a modifier alone is reported only with all keys as codes
    }
    // A program that did not ask for event types sees a repeat as another press and no release.
    if (!(flags & 2)) {
        if (event == 3) {
            return;
        }
        event = 1;
    }
    // The protocol sends the modifier bits plus one, so Ctrl, bit 4, goes out as 5 and no modifier
    // as 1.
    const int mods = key.mods + 1;
    std::string params;
    // Default values are left out: pressing Up sends "\x1b[A", but releasing it under flag 2 sends
    // "\x1b[1;1:3A".
    if (mods != 1 || event != 1) {
        params = ";" + std::to_string(mods) + (event != 1 ? ":" + std::to_string(event) : "");
    }
    if (cursor_key) {
        Send(params.empty() ? std::string("\x1b[") + key.final : "\x1b[1" + params + key.final);
    } else {
        Send("\x1b[" + std::to_string(key.code) + params + "u");
    }
}

// The flag marks the report as input and not as a reply, so a MUTE terminal sends it too.
void Terminal::FocusOut() {
    // libvterm reports focus only when the program has asked for it.
    sending_keys_ = true;
    vterm_state_focus_out(vterm_obtain_state(vt_));
    sending_keys_ = false;
}

void Terminal::FocusIn() {
    sending_keys_ = true;
    vterm_state_focus_in(vterm_obtain_state(vt_));
    sending_keys_ = false;
}

// --- Terminal state --------------------------------------------------------------

termios Terminal::CurrentTermios() const {
    termios now{};
    // Fails after HangUp; then the settings saved at the program's exit are used, or a zeroed
    // structure if there are none.
    if (tcgetattr(master_, &now) == 0) {
        return now;
    }
    return final_termios_.value_or(now);
}

// Raw here means that line buffering and echo are both off; other flags are not examined.
bool Terminal::RawMode() const {
    termios now = CurrentTermios();
    return (now.c_lflag & (ICANON | ECHO)) == 0;
}

// --- Playing the maze ---------------------------------------------------------

const char* const BOARD[BOARD_SIZE] = {
    "1100000000000000000000", "1100100000001010000010", "1111111110101110000010",
    "1100000010001000011110", "0100000010000000010010", "0100111111110000011110",
    "0111100101010000010000", "0100010101010111010000", "0100010000110001010000",
    "0101110000101001111000", "0111011100000000001000", "0010000100011100001000",
    "0010100111110100000000", "0011100110000111111100", "0001000000000000000100",
    "0000000000000000000100", "0100000000000000011100", "0101111000000000010000",
    "0111001000000000011110", "0010001110000000010010", "0010000010000000110110",
    "0000000000000000000030",
};

// A board square takes two screen columns, its sign and a space, so square 20 is at column 40. '0'
// is a wall, '3' the goal, and other codes show blank.
std::vector<std::string> ExpectedBoardRow(int row) {
    std::vector<std::string> cells;
    for (int col = 0; col < BOARD_SIZE; col++) {
        char code = BOARD[row][col];
        cells.push_back(code == '0' ? "■" : code == '3' ? "G" : " ");
        cells.push_back(" ");
    }
    return cells;
}

// Returns an empty string on a match, otherwise a line per wrong cell followed by the whole
// screen. `heart` is a screen position, column first; on a board row it replaces the square
// expected there.
std::string BoardDiff(const Terminal& term, std::pair<int, int> heart) {
    std::string diff;
    for (int row = 0; row < BOARD_SIZE; row++) {
        std::vector<std::string> cells = ExpectedBoardRow(row);
        if (row == heart.second) {
            cells[static_cast<size_t>(heart.first)] = "♥";
            cells[static_cast<size_t>(heart.first) + 1] = " ";
        }
        cells.push_back(" "); // nothing right of the board
        for (int col = 0; col < static_cast<int>(cells.size()); col++) {
            Cell cell = term.CellAt(col, row);
            if (cell.text != cells[static_cast<size_t>(col)] || cell.width != 1) {
                diff += "row " + std::to_string(row) + " col " + std::to_string(col) + ": '" +
                        cell.text + "' (width " + std::to_string(cell.width) + "), expected '" +
                        cells[static_cast<size_t>(col)] + "'\n";
            }
        }
    }
    // A heart below the board lies outside the rows compared above, so it is looked up separately.
    if (heart.second >= BOARD_SIZE && FindHeart(term) != heart) {
        diff += "no heart at col " + std::to_string(heart.first) + " row " +
                std::to_string(heart.second) + "\n";
    }
    return diff.empty() ? diff : diff + term.ScreenText();
}

// Scans from the top left and returns the first match as column, then row.
std::optional<std::pair<int, int>> FindHeart(const Terminal& term) {
    for (int row = 0; row < term.Rows(); row++) {
        for (int col = 0; col < term.Cols(); col++) {
            if (term.CellAt(col, row).text == "♥") {
                return std::make_pair(col, row);
            }
        }
    }
    return std::nullopt;
}

bool WaitForHeart(Terminal& term, std::pair<int, int> at, int timeout_ms) {
    // An empty optional equals no position, so a screen without a heart keeps the wait going.
    return term.WaitFor([&] { return FindHeart(term) == at; }, timeout_ms);
}

// A sideways step covers two columns because squares are two wide: from (4, 3), 'C' gives (6, 3)
// and 'B' gives (4, 4). Walls are not considered.
std::pair<int, int> Moved(std::pair<int, int> from, char direction) {
    switch (direction) {
    case 'A':
        return {from.first, from.second - 1};
    case 'B':
        return {from.first, from.second + 1};
    case 'C':
        return {from.first + 2, from.second};
    default:
        return {from.first - 2, from.second};
    }
}

std::string ShortestRoute() {
    // Judged by the board as the player knows it, not by the game's grid.
    auto is_wall = [](int col, int row) { return BOARD[row][col] == '0'; };
    std::string route;
    // The leading :: selects the function from route.h, since the plain name would find this one.
    // Halving turns screen columns into board columns. One key is taken from each step's set.
    for (const std::set<int>& keys : ::ShortestRoute(
             {START.first / 2, START.second}, {GOAL.first / 2, GOAL.second}, false, is_wall)) {
        switch (*keys.begin()) {
        case VK_UP:
            route += 'A';
            break;
        case VK_DOWN:
            route += 'B';
            break;
        case VK_RIGHT:
            route += 'C';
            break;
        default:
            route += 'D';
            break;
        }
    }
    return route;
}

// Takes the same letters that ShortestRoute returns and Moved reads, so one route can drive both
// the keys and the expected positions.
Key ArrowKey(char direction) {
    switch (direction) {
    case 'A':
        return Up();
    case 'B':
        return Down();
    case 'C':
        return Right();
    default:
        return Left();
    }
}

// The release sends bytes only if the program has asked for event types; otherwise this is a plain
// key press.
void Tap(Terminal& term, const Key& key) {
    term.Press(key);
    term.Release(key);
}

void EnterName(Terminal& term, const std::string& name) {
    term.WaitForText(NAME_PROMPT);
    term.Type(name);
    term.PressEnter();
}

// Waits for each screen before sending the next keys. False means that the title or the heart at
// START did not appear in time.
bool StartGame(Terminal& term, const std::string& name) {
    EnterName(term, name);
    if (!term.WaitForText(TITLE_LAST_LINE)) {
        return false;
    }
    Tap(term, Enter());
    Tap(term, Enter());
    return WaitForHeart(term, START);
}

// `to` is the place the caller expects. If the heart is already there, as with a move into a wall,
// the old screen satisfies the wait at once, so true does not prove the key was handled.
bool Step(Terminal& term, char direction, std::pair<int, int> to) {
    Tap(term, ArrowKey(direction));
    return WaitForHeart(term, to);
}

// A file that cannot be opened gives the same empty text as an empty one; FileExists tells a
// missing file apart. Names are relative to the program's working directory.
std::string ReadFile(const Terminal& term, const std::string& name) {
    std::string text;
    if (FILE* file = std::fopen((term.Dir() + "/" + name).c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            text.append(buffer, n);
        }
        std::fclose(file);
    }
    return text;
}

bool FileExists(const Terminal& term, const std::string& name) {
    return std::filesystem::exists(term.Dir() + "/" + name);
}

} // namespace e2e
