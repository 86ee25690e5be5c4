// Pseudo-terminal and process plumbing for end-to-end tests: a program run
// as the foreground job of a tiny shell on a pseudo-terminal (or with no
// terminal at all), its output read and its changes of state followed.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// The maze binary under test, from the build.
std::string MazeBinary();

// How the program ended (or stopped).
struct ExitStatus {
    bool exited = false; // by exit(); `code` holds the status
    int code = 0;
    int signal = 0; // the signal that killed it, when !exited
};
std::string Describe(const ExitStatus& status);

// Readable differences between two termios settings; empty when equal.
std::string TermiosDiff(const termios& before, const termios& after);

// A run of a program with no terminal at all: a session of its own with no
// controlling terminal, standard input from `input`, standard output and
// error captured.
struct DetachedRun {
    ExitStatus status;
    std::string out;
    std::string err;
};
DetachedRun RunWithoutTerminal(const std::string& input, std::vector<std::string> argv = {},
                               int timeout_ms = 10000);

struct ProcessOptions {
    int rows = 30;
    int cols = 100;
    std::vector<std::string> argv; // empty: the maze binary alone
    // NAME=VALUE pairs set over the defaults (TERM, LANG, PATH, HOME);
    // "NAME=" with nothing after it removes NAME.
    std::vector<std::string> env;
    std::string cwd; // empty: a fresh temporary directory, removed afterwards
    // The program leads its own session with no shell around it, as when a
    // terminal emulator runs it directly; else it is a shell's foreground job.
    bool session_leader = false;
    // The shell ignores hang-ups, and so does the program it starts, as
    // under `trap "" HUP`: closing the terminal then signals no one.
    bool ignore_hangup = false;
    // The program runs under this file size limit (RLIMIT_FSIZE, in bytes),
    // as under `ulimit -f`; -1: none.
    long file_size_limit = -1;
    // The shell ignores SIGXFSZ, and so does the program, as under
    // `trap "" XFSZ`.
    bool ignore_file_size_signal = false;
    // After the program has ended the shell reads, for 300 ms, what the
    // terminal sent that the program left unread (leftover_input).
    bool shell_reads_input = false;
    // After the program has ended the shell stays, as a player's shell does,
    // until the last process of its job has gone too, so that the session's
    // end hangs up none of them: wine's console draws the last of the
    // game's output after the game.
    bool shell_waits_for_job = false;
};

// A program on the slave side of a pseudo-terminal whose master side this
// process holds.
struct PtyProcess {
    std::string dir;
    bool own_dir = false;
    int master = -1;
    int status_fd = -1; // the shell's reports of the program's changes of state
    pid_t shell_pid = -1;
    pid_t game_pid = -1;
    bool master_closed = false;
    bool reading = true; // false: the terminal reads none of the output
    bool shell_reads_input = false;
    std::string leftover_input; // with shell_reads_input, once it has ended
    std::optional<ExitStatus> exit;
    bool stopped = false;
    termios initial_termios{};
    std::optional<termios> final_termios;
};

// Starts the program; throws when the pseudo-terminal or the processes
// cannot be made.
void StartProcess(PtyProcess& process, const ProcessOptions& options);
// Kills the program if it still runs, reaps it and frees what it held.
void StopProcess(PtyProcess& process);
// Reads for up to timeout_ms, handing output to `output` and following the
// program's state, until nothing more is waiting.
void PumpProcess(PtyProcess& process, int timeout_ms,
                 const std::function<void(const char*, size_t)>& output);
// Nothing more can come: the program's output and its reports have ended.
bool ProcessDone(const PtyProcess& process);
void WriteToProcess(const PtyProcess& process, const std::string& bytes);
// Closes the terminal, as a window that is closed or a link that drops.
void HangUpProcess(PtyProcess& process);
// Waits until the program's main thread sits in a write to its standard
// output, the terminal full (after reading has stopped).
bool WaitUntilOutputBlocked(const PtyProcess& process);
// Gives the pseudo-terminal a new size, as a terminal window does when it is
// resized.
void ResizeProcessTerminal(const PtyProcess& process, int rows, int cols);
// The terminal's settings now, or as they were when the program ended.
termios ProcessTermios(const PtyProcess& process);

} // namespace e2e
