#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>

#include "test_files.h"

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::string NewTempDir() {
    std::string dir = MakeTempDir("maze-e2e");
    if (dir.empty()) {
        Fail("mkdtemp");
    }
    return dir;
}

// The child's environment: a small fixed one, so the host's locale,
// terminal settings and sound never leak into a test. SDL is given no audio
// driver it knows, and the game plays in silence as without a sound card,
// unless a test names a driver (or an empty one, to have SDL probe the
// host's). The probe starts ALSA's hot-plug thread at the lowest priority;
// on busy cores that thread may wait minutes for the processor, and the
// sanitizer's leak check at exit waits for every thread to stop.
std::vector<std::string> BuildEnv(const std::vector<std::string>& overrides,
                                  const std::string& home) {
    std::map<std::string, std::string> env = {
        {"TERM", "xterm-256color"},
        {"LANG", "C.UTF-8"},
        {"HOME", home},
        {"PATH", getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin"},
        {"SDL_AUDIODRIVER", "none"},
    };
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

std::vector<char*> CStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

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

// The input the shell finds after its job: what arrives within 300 ms,
// read as raw bytes with the shell in the foreground, the settings put back
// as they were.
size_t ReadLeftovers(int slave, char* buffer, size_t size) {
    tcsetpgrp(slave, getpgrp());
    termios before{};
    tcgetattr(slave, &before);
    termios raw = before;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(slave, TCSANOW, &raw);
    size_t len = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(300);
    for (auto now = Clock::now(); now < deadline && len < size; now = Clock::now()) {
        pollfd p = {slave, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (poll(&p, 1, static_cast<int>(left.count()) + 1) > 0) {
            ssize_t n = read(slave, buffer + len, size - len);
            len += n > 0 ? static_cast<size_t>(n) : 0;
        }
    }
    tcsetattr(slave, TCSANOW, &before);
    return len;
}

// The job-control shell between the test and the program: it owns the
// session and the controlling terminal and runs the program as its
// foreground job, as a login shell would. Without it the program's process
// group would be orphaned and the kernel would discard a Ctrl+Z. With
// `session_leader` the program leads a session of its own instead, as when a
// terminal emulator runs it directly. Reports the program's pid, then each
// change of its state, on `report`. With `shell_waits_for_job` it ends only
// once the job's last process has gone, not just the program.
[[noreturn]] void RunShell(int slave, int report, char* const* argv, char* const* envp,
                           const char* cwd, const ProcessOptions& options) {
    const bool job_control = !options.session_leader;
    const bool read_leftovers = options.shell_reads_input && job_control;
    const bool wait_for_job = options.shell_waits_for_job;
    signal(SIGTTOU, SIG_IGN);
    signal(SIGHUP, options.ignore_hangup ? SIG_IGN : SIG_DFL);
    signal(SIGXFSZ, options.ignore_file_size_signal ? SIG_IGN : SIG_DFL);
    int gate[2];
    if (pipe2(gate, O_CLOEXEC) != 0) {
        _exit(126);
    }
    pid_t job = fork();
    if (job == 0) {
        if (job_control) {
            setpgid(0, 0);
        } else {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
        }
        close(gate[1]);
        char byte;
        while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
        }
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        if (slave > STDERR_FILENO) {
            close(slave);
        }
        signal(SIGTTOU, SIG_DFL);
        const rlimit no_core = {0, 0}; // as most shells have it: SIGQUIT leaves no core
        setrlimit(RLIMIT_CORE, &no_core);
        if (options.file_size_limit >= 0) {
            rlimit file_size;
            getrlimit(RLIMIT_FSIZE, &file_size);
            file_size.rlim_cur = static_cast<rlim_t>(options.file_size_limit);
            setrlimit(RLIMIT_FSIZE, &file_size);
        }
        if (chdir(cwd) != 0) {
            _exit(126);
        }
        execve(argv[0], argv, envp);
        _exit(127);
    }
    if (job_control) {
        setpgid(job, job);
        tcsetpgrp(slave, job);
    }
    close(gate[1]); // lets the job run, now in the foreground
    close(gate[0]);
    if (!read_leftovers) {
        close(slave);
    }
    WriteAll(report, reinterpret_cast<const char*>(&job), sizeof job);
    for (;;) {
        int status = 0;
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
            size_t len = ReadLeftovers(slave, record + 2 * sizeof(int), 1024);
            int count = static_cast<int>(len);
            std::memcpy(record, &status, sizeof status);
            std::memcpy(record + sizeof(int), &count, sizeof count);
            WriteAll(report, record, 2 * sizeof(int) + len);
            _exit(0);
        }
        WriteAll(report, reinterpret_cast<const char*>(&status), sizeof status);
        if (ended) {
            const timespec look = {0, 10000000}; // for ten seconds at most
            for (int looks = 0; wait_for_job && looks < 1000 && kill(-job, 0) == 0; looks++) {
                nanosleep(&look, nullptr);
            }
            _exit(0);
        }
    }
}

} // namespace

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

std::string Describe(const ExitStatus& status) {
    if (status.exited) {
        return "exit " + std::to_string(status.code);
    }
    return std::string("signal ") + strsignal(status.signal);
}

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

DetachedRun RunWithoutTerminal(const std::string& input, std::vector<std::string> argv,
                               int timeout_ms) {
    if (argv.empty()) {
        argv.push_back(MazeBinary());
    }
    const std::string dir = NewTempDir();
    std::vector<std::string> env = BuildEnv({}, dir);
    std::vector<char*> c_argv = CStrings(argv);
    std::vector<char*> c_env = CStrings(env);
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        Fail("pipe2");
    }
    pid_t child = fork(); // the child: async-signal-safe calls only, as below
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
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    WriteAll(in[1], input.data(), input.size());
    close(in[1]);
    DetachedRun run;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_fds = 2;
    while (open_fds > 0 && Clock::now() < deadline) {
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
    RemoveTree(dir);
    return run;
}

// --- Starting and stopping ---------------------------------------------------

void StartProcess(PtyProcess& process, const ProcessOptions& options) {
    if (options.cwd.empty()) {
        process.dir = NewTempDir();
        process.own_dir = true;
    } else {
        process.dir = options.cwd;
    }
    std::vector<std::string> argv = options.argv;
    if (argv.empty()) {
        argv.push_back(MazeBinary());
    }
    std::vector<std::string> env = BuildEnv(options.env, process.dir);
    std::vector<char*> c_argv = CStrings(argv);
    std::vector<char*> c_env = CStrings(env);

    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.cols);
    int slave = -1;
    if (openpty(&process.master, &slave, nullptr, nullptr, &size) != 0) {
        Fail("openpty");
    }
    fcntl(process.master, F_SETFD, FD_CLOEXEC);
    tcgetattr(slave, &process.initial_termios);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        Fail("pipe2");
    }
    // A test may run threads of its own (a silent sound server): from here
    // to execve the children make only async-signal-safe calls.
    process.shell_pid = fork();
    if (process.shell_pid < 0) {
        Fail("fork");
    }
    if (process.shell_pid == 0) {
        close(process.master);
        close(report[0]);
        if (!options.session_leader) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
        }
        RunShell(slave, report[1], c_argv.data(), c_env.data(), process.dir.c_str(), options);
    }
    close(slave);
    close(report[1]);
    process.status_fd = report[0];
    process.shell_reads_input = options.shell_reads_input && !options.session_leader;
    ssize_t n;
    do {
        n = read(process.status_fd, &process.game_pid, sizeof process.game_pid);
    } while (n < 0 && errno == EINTR);
    if (n != sizeof process.game_pid) {
        Fail("starting " + argv[0]);
    }
    fcntl(process.status_fd, F_SETFL, O_NONBLOCK);
}

void StopProcess(PtyProcess& process) {
    if (!process.exit && process.game_pid > 0) {
        kill(process.game_pid, SIGKILL);
        const auto deadline = Clock::now() + std::chrono::milliseconds(5000);
        while ((!process.exit || !process.master_closed) && !ProcessDone(process) &&
               Clock::now() < deadline) {
            PumpProcess(process, 20, [](const char*, size_t) {});
        }
    }
    if (process.shell_pid > 0) {
        waitpid(process.shell_pid, nullptr, 0);
    }
    if (process.master >= 0) {
        close(process.master);
    }
    if (process.status_fd >= 0) {
        close(process.status_fd);
    }
    if (process.own_dir && getenv("MAZE_E2E_KEEP") == nullptr) {
        RemoveTree(process.dir);
    }
}

// --- Reading the program's output and state ----------------------------------

namespace {

void ReadStatus(PtyProcess& process) {
    int status = 0;
    for (;;) {
        ssize_t n = read(process.status_fd, &status, sizeof status);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            return;
        }
        if (n != sizeof status) {
            close(process.status_fd);
            process.status_fd = -1;
            return;
        }
        if (WIFSTOPPED(status)) {
            process.stopped = true;
        } else if (WIFCONTINUED(status)) {
            process.stopped = false;
        } else {
            process.exit = FromWaitStatus(status);
            process.stopped = false;
            int count = 0;
            if (process.shell_reads_input &&
                read(process.status_fd, &count, sizeof count) == sizeof count) {
                process.leftover_input.resize(static_cast<size_t>(count));
                if (read(process.status_fd, process.leftover_input.data(),
                         process.leftover_input.size()) != count) {
                    process.leftover_input = "(lost)";
                }
            }
            termios now{};
            if (tcgetattr(process.master, &now) == 0) {
                process.final_termios = now;
            }
        }
    }
}

} // namespace

void PumpProcess(PtyProcess& process, int timeout_ms,
                 const std::function<void(const char*, size_t)>& output) {
    for (;;) {
        pollfd fds[2];
        int count = 0;
        if (!process.master_closed && process.reading) {
            fds[count++] = {process.master, POLLIN, 0};
        }
        if (process.status_fd >= 0) {
            fds[count++] = {process.status_fd, POLLIN, 0};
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
            if (fds[i].fd == process.status_fd) {
                ReadStatus(process);
                continue;
            }
            char buffer[65536];
            ssize_t n = read(process.master, buffer, sizeof buffer);
            if (n > 0) {
                output(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                process.master_closed = true; // EIO: the last holder of the slave is gone
            }
        }
        timeout_ms = 0; // drain what is there, then return
    }
}

bool ProcessDone(const PtyProcess& process) {
    return process.master_closed && process.status_fd < 0;
}

void WriteToProcess(const PtyProcess& process, const std::string& bytes) {
    WriteAll(process.master, bytes.data(), bytes.size());
}

void ResizeProcessTerminal(const PtyProcess& process, int rows, int cols) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    // The kernel tells the foreground job with SIGWINCH.
    ioctl(process.master, TIOCSWINSZ, &size);
}

termios ProcessTermios(const PtyProcess& process) {
    termios now{};
    if (tcgetattr(process.master, &now) == 0) {
        return now;
    }
    return process.final_termios.value_or(now);
}

void HangUpProcess(PtyProcess& process) {
    if (process.master >= 0) {
        close(process.master);
        process.master = -1;
    }
    process.master_closed = true;
}

bool WaitUntilOutputBlocked(const PtyProcess& process) {
    const std::string path = "/proc/" + std::to_string(process.game_pid) + "/syscall";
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
        seen = line.rfind(writing, 0) == 0 ? seen + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return seen >= 3;
}

} // namespace e2e
