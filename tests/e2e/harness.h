// A terminal for end-to-end tests: runs a program in a pseudo-terminal, as
// the foreground job of a tiny shell, and shows what it prints on a libvterm
// screen. The terminal can play plain xterm, a kitty-keyboard-protocol
// terminal, or one that answers no query at all.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

// The maze binary under test, from the build.
std::string MazeBinary();

enum class TerminalKind {
    PLAIN, // xterm-like: answers the cursor report and DA1, nothing more
    KITTY, // also speaks the kitty keyboard protocol
    MUTE,  // answers nothing at all
};

struct SpawnOptions {
    int rows = 30;
    int cols = 100;
    TerminalKind kind = TerminalKind::PLAIN;
    std::vector<std::string> argv; // empty: the maze binary alone
    // NAME=VALUE pairs set over the defaults (TERM, LANG, PATH, HOME);
    // "NAME=" with nothing after it removes NAME.
    std::vector<std::string> env;
    std::string cwd; // empty: a fresh temporary directory, removed afterwards
};

// How the program ended (or stopped).
struct ExitStatus {
    bool exited = false; // by exit(); `code` holds the status
    int code = 0;
    int signal = 0; // the signal that killed it, when !exited
};
std::string Describe(const ExitStatus& status);

// A key as a kitty terminal identifies it: the number and the final byte of
// its CSI form, and what a legacy terminal sends for a press.
struct Key {
    int code;           // unicode code point, 1 for the cursor keys
    char final;         // 'u', or the letter of a cursor key
    std::string legacy; // bytes a plain terminal sends; empty: none
    int mods = 0;       // kitty modifier bits: 1 shift, 2 alt, 4 ctrl
};
Key Up();
Key Down();
Key Left();
Key Right();
Key Enter();
Key Letter(char c);
Key LeftShift();
Key Ctrl(char c);

struct Cell {
    std::string text; // UTF-8; " " for an empty cell
    int width = 1;    // columns the character takes
};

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

class Terminal {
  public:
    explicit Terminal(SpawnOptions options = {});
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // --- The program --------------------------------------------------------
    pid_t Pid() const { return game_pid_; }
    const std::string& Dir() const { return dir_; }
    void Signal(int sig) const;
    // Waits until the program ends; empty on timeout. Everything it printed
    // before it ended has been read by then.
    std::optional<ExitStatus> WaitForExit(int timeout_ms = 10000);
    // Waits until the program is stopped (by a job-control signal).
    bool WaitForStop(int timeout_ms = 10000);
    bool Stopped() const { return stopped_; }
    // Waits until the program has resumed after a stop.
    bool WaitForContinue(int timeout_ms = 10000);

    // --- What the terminal shows -------------------------------------------
    // One row as text, wide characters once, trailing blanks dropped.
    std::string Row(int row) const;
    std::string ScreenText() const; // all rows, each followed by "\n"
    Cell CellAt(int col, int row) const;
    std::pair<int, int> Cursor() const; // (col, row)
    bool CursorVisible() const;
    int Rows() const { return rows_; }
    int Cols() const { return cols_; }

    // Reads output for up to timeout_ms, answering the program's queries.
    void Pump(int timeout_ms);
    bool WaitFor(const std::function<bool()>& done, int timeout_ms = 10000);
    bool WaitForText(const std::string& text, int timeout_ms = 10000);
    bool WaitForRow(int row, const std::string& text, int timeout_ms = 10000);

    // Everything the program wrote, in order.
    const std::string& Output() const { return output_; }
    size_t Count(const std::string& needle) const;
    size_t Frames() const { return Count("\x1b[?2026h"); }

    // --- Keys ----------------------------------------------------------------
    void Type(const std::string& text); // raw bytes, as typed
    void PressEnter();                  // what the terminal sends for Enter
    void Arrow(char direction);         // 'A' up, 'B' down, 'C' right, 'D' left
    // Key events, sent as the terminal would in its current keyboard mode:
    // under the kitty protocol as its CSI forms, else the legacy bytes of a
    // press (a release then sends nothing).
    void Press(const Key& key);
    void Repeat(const Key& key);
    void Release(const Key& key);
    void FocusOut();
    void FocusIn();

    // --- Terminal state ------------------------------------------------------
    const termios& InitialTermios() const { return initial_termios_; }
    termios CurrentTermios() const;
    bool RawMode() const; // canonical input and echo off
    // The kitty keyboard flags the program has pushed, bottom first.
    const std::vector<int>& KittyStack() const { return kitty_stack_; }
    // Kitty keyboard queries (`CSI ? u`) seen so far.
    int KittyQueries() const { return kitty_queries_; }

  private:
    void Spawn(const SpawnOptions& options);
    void Feed(const char* bytes, size_t len);
    void FeedScreen(const char* bytes, size_t len);
    void HandleSequence(const std::string& seq);
    void KeyEvent(const Key& key, int event);
    void Send(const std::string& bytes);
    void ReadStatus();
    void Snapshot();
    int KittyFlags() const;
    static void OnOutput(const char* bytes, size_t len, void* user);

    int rows_ = 0;
    int cols_ = 0;
    TerminalKind kind_ = TerminalKind::PLAIN;
    std::string dir_;
    bool own_dir_ = false;
    int master_ = -1;
    int status_fd_ = -1;
    pid_t shell_pid_ = -1;
    pid_t game_pid_ = -1;
    bool master_closed_ = false;
    std::optional<ExitStatus> exit_;
    bool stopped_ = false;
    int continues_ = 0;
    termios initial_termios_{};
    std::optional<termios> final_termios_;

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    bool sending_keys_ = false;
    bool cursor_visible_ = true;
    std::string pending_; // an escape sequence split across reads
    std::string output_;
    bool in_sync_ = false;
    std::chrono::steady_clock::time_point sync_since_;
    // What the screen showed at the end of the last synchronized update.
    std::vector<Cell> shown_;
    std::pair<int, int> shown_cursor_{0, 0};
    bool shown_cursor_visible_ = true;

    std::vector<int> kitty_stack_;
    int kitty_base_ = 0;
    int kitty_queries_ = 0;
};

} // namespace e2e
