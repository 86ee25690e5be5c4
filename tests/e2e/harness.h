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
    // The program leads its own session with no shell around it, as when a
    // terminal emulator runs it directly; else it is a shell's foreground job.
    bool session_leader = false;
    // The shell ignores hang-ups, and so does the program it starts, as
    // under `trap "" HUP`: closing the terminal then signals no one.
    bool ignore_hangup = false;
    // After the program has ended the shell reads, for 300 ms, what the
    // terminal sent that the program left unread (LeftoverInput).
    bool shell_reads_input = false;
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
    // Waits until the program is no longer stopped.
    bool WaitForContinue(int timeout_ms = 10000);
    // Closes the terminal, as a window that is closed or a link that drops.
    void HangUp();
    // A terminal that stops reading the program's output (a stalled link,
    // Ctrl+S) until reading again.
    void StopReading(bool stopped);
    // After StopReading: waits until the program's main thread sits in a
    // write to its standard output, the terminal full.
    bool WaitUntilOutputBlocked();
    // While held, output is read but the terminal acts on none of it (it
    // draws nothing, answers nothing, keeps its keyboard mode) until let go.
    void HoldOutput(bool hold);
    const std::string& HeldOutput() const { return held_; }
    // With `shell_reads_input`: the input the shell found once the program
    // had ended.
    const std::string& LeftoverInput() const { return leftover_input_; }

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
    // Called each time a synchronized update has ended, with the screen as
    // it now shows.
    void OnFrame(std::function<void()> callback) { on_frame_ = std::move(callback); }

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
    // Sends every key event that `keys` makes in one write, so the program
    // reads them together.
    void Batch(const std::function<void()>& keys);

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
    bool reading_ = true;
    bool holding_ = false;
    std::string held_;
    bool shell_reads_input_ = false;
    std::string leftover_input_;
    std::optional<ExitStatus> exit_;
    bool stopped_ = false;
    termios initial_termios_{};
    std::optional<termios> final_termios_;

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    bool sending_keys_ = false;
    bool batching_ = false;
    std::string batch_;
    std::function<void()> on_frame_;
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

// --- Playing the maze ---------------------------------------------------------

// Texts of the game as the screen shows them.
inline constexpr char NAME_PROMPT[] = "플레이어의 이름을 입력해주세요:";
inline constexpr char TITLE_LAST_LINE[] = "게임을 시작하려면 enter를 누르세요.";
inline constexpr char WIN_TEXT[] = "게임을 성공적으로 끝내셨습니다 축하드립니다";
inline constexpr int BOARD_SIZE = 22;
inline constexpr std::pair<int, int> START = {2, 1}; // console column, row
inline constexpr std::pair<int, int> GOAL = {40, 21};

// The maze as the player knows it, row by row: 0 wall, 1 passage, 3 goal.
extern const char* const BOARD[BOARD_SIZE];

// The 44 cells that board row `row` takes on screen, each "■", "G" or " ".
std::vector<std::string> ExpectedBoardRow(int row);
// Differences between the screen and the board, cell by cell, with the
// heart expected at `heart` (on the board or below it); empty when the
// screen shows exactly that.
std::string BoardDiff(const Terminal& term, std::pair<int, int> heart);

// Where the heart is on screen (console column, row), if it is.
std::optional<std::pair<int, int>> FindHeart(const Terminal& term);
bool WaitForHeart(Terminal& term, std::pair<int, int> at, int timeout_ms = 10000);

// A shortest route from the start to the goal, one arrow a move ('A' up,
// 'B' down, 'C' right, 'D' left), by breadth-first search over BOARD.
std::string ShortestRoute();
// Where `direction` moves a heart from `from`.
std::pair<int, int> Moved(std::pair<int, int> from, char direction);

// Types the name at the prompt and Enter.
void EnterName(Terminal& term, const std::string& name);
// From the prompt to the first frame of the maze: the name, then a press of
// Enter for the title and one for the music; true once the heart is at the
// start. Keys go as the terminal sends them in its current mode.
bool StartGame(Terminal& term, const std::string& name = "player");
// One press of an arrow (with its release), then waits for the heart to be
// at `to`.
bool Step(Terminal& term, char direction, std::pair<int, int> to);
// A tap of a key: press and release.
void Tap(Terminal& term, const Key& key);
Key ArrowKey(char direction);

// The file `name` in the program's directory; empty when there is none.
std::string ReadFile(const Terminal& term, const std::string& name);
bool FileExists(const Terminal& term, const std::string& name);

} // namespace e2e
