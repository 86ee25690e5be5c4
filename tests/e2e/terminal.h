// A terminal for end-to-end tests: runs a program in a pseudo-terminal, as
// the foreground job of a tiny shell, and shows what it prints on a libvterm
// screen. The terminal can play plain xterm, a kitty-keyboard-protocol
// terminal, Windows Terminal's win32-input-mode, or one that answers no
// query at all; over a slow link, and with st's reading of the kitty
// keyboard query.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kitty.h"
#include "process.h"
#include "screen.h"

namespace e2e {

enum class TerminalKind {
    PLAIN,       // xterm-like: answers the cursor report and DA1, nothing more
    KITTY,       // also speaks the kitty keyboard protocol
    WIN32_INPUT, // also speaks win32-input-mode (Windows Terminal), not the kitty protocol
    MUTE,        // answers nothing at all
};

struct SpawnOptions : ProcessOptions {
    TerminalKind kind = TerminalKind::PLAIN;
    // A slow link: each answer to a query arrives this long after the query
    // was read, whole, or with a gap set a byte at a time that far apart.
    int reply_delay_ms = 0;
    int reply_byte_gap_ms = 0;
    // Takes the kitty keyboard query `CSI ? u` for `CSI u`, "restore
    // cursor", as st 0.9 does.
    bool query_restores_cursor = false;
};

// The options of a terminal of `kind`, `rows` x `cols`, the rest as default.
inline SpawnOptions Options(TerminalKind kind, int rows = 30, int cols = 100) {
    SpawnOptions options;
    options.kind = kind;
    options.rows = rows;
    options.cols = cols;
    return options;
}

class Terminal {
  public:
    explicit Terminal(SpawnOptions options = {});
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // --- The program --------------------------------------------------------
    pid_t Pid() const { return process_.game_pid; }
    const std::string& Dir() const { return process_.dir; }
    void Signal(int sig) const;
    // Waits until the program ends; empty on timeout. Everything it printed
    // before it ended has been read by then.
    std::optional<ExitStatus> WaitForExit(int timeout_ms = 10000);
    // Waits until the program is stopped (by a job-control signal).
    bool WaitForStop(int timeout_ms = 10000);
    bool Stopped() const { return process_.stopped; }
    // Waits until the program is no longer stopped.
    bool WaitForContinue(int timeout_ms = 10000);
    // Closes the terminal, as a window that is closed or a link that drops.
    void HangUp() { HangUpProcess(process_); }
    // A terminal that stops reading the program's output (a stalled link,
    // Ctrl+S) until reading again.
    void StopReading(bool stopped) { process_.reading = !stopped; }
    // Whether every holder of the terminal has closed it: the program and
    // whatever it started that writes there.
    bool OutputClosed() const { return process_.master_closed; }
    // After StopReading: waits until the program's main thread sits in a
    // write to its standard output, the terminal full.
    bool WaitUntilOutputBlocked() const { return e2e::WaitUntilOutputBlocked(process_); }
    // While held, output is read but the terminal acts on none of it (it
    // draws nothing, answers nothing, keeps its keyboard mode) until let go.
    void HoldOutput(bool hold);
    const std::string& HeldOutput() const { return held_; }
    // With `shell_reads_input`: the input the shell found once the program
    // had ended.
    const std::string& LeftoverInput() const { return process_.leftover_input; }

    // --- What the terminal shows -------------------------------------------
    // One row as text, wide characters once, trailing blanks dropped.
    std::string Row(int row) const;
    std::string ScreenText() const; // all rows, each followed by "\n"
    // The rows scrolled off the top so far, oldest first.
    const std::vector<std::string>& Scrollback() const { return screen_.scrollback; }
    ScreenCell CellAt(int col, int row) const;
    std::pair<int, int> Cursor() const; // (col, row)
    bool CursorVisible() const;
    int Rows() const { return screen_.rows; }
    int Cols() const { return screen_.cols; }
    // Whether a DEC private mode (see PrivateMode) is on by the program's
    // last word on it, or `initially` when it never set it.
    bool ModeOn(int mode, bool initially = false) const;

    // The window is resized: the screen keeps what fits and the program is
    // told of the new size.
    void Resize(int rows, int cols);
    // Bytes drawn on the screen by someone other than the program: the shell
    // while the game is stopped, a terminal that loses its content on a
    // resize. They are drawn now, before any output still to be read.
    void DrawLocally(const std::string& bytes);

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
    // under the kitty protocol as its CSI forms, in win32-input-mode as its
    // records, else the legacy bytes of a press (a release then sends
    // nothing). Type, PressEnter and Arrow send records in that mode too.
    void Press(const Key& key);
    void Repeat(const Key& key);
    void Release(const Key& key);
    void FocusOut();
    void FocusIn();
    // Sends every key event that `keys` makes in one write, so the program
    // reads them together.
    void Batch(const std::function<void()>& keys);

    // --- Terminal state ------------------------------------------------------
    const termios& InitialTermios() const { return process_.initial_termios; }
    termios CurrentTermios() const;
    bool RawMode() const; // canonical input and echo off
    // The kitty keyboard flags the program has pushed, bottom first.
    const std::vector<int>& KittyStack() const { return kitty_.stack; }
    // Kitty keyboard queries (`CSI ? u`) seen so far.
    int KittyQueries() const { return kitty_.queries; }
    // Answers to queries still on their way over a slow link, and the
    // writes that have sent answers so far.
    bool RepliesPending() const { return !late_replies_.empty(); }
    // Whether answers were still on their way when WaitForExit saw the
    // program end: they reach the shell.
    bool RepliesPendingAtExit() const { return replies_pending_at_exit_; }
    int ReplyWrites() const { return reply_writes_; }

  private:
    void Feed(const char* bytes, size_t len);
    void HandleSyncSequence(const std::string& seq);
    void SendKeyEvent(const Key& key, KeyAction action);
    bool Win32InputOn() const;
    std::vector<std::pair<int, char>> win32_down_; // keys sent down, by code and final
    void Send(const std::string& bytes);
    void Reply(const char* bytes, size_t len);
    void Answer(const std::string& bytes);
    void SendDueReplies();

    struct LateReply {
        std::chrono::steady_clock::time_point due;
        std::string bytes;
    };

    TerminalKind kind_ = TerminalKind::PLAIN;
    int reply_delay_ms_ = 0;
    int reply_byte_gap_ms_ = 0;
    bool query_restores_cursor_ = false;
    std::deque<LateReply> late_replies_;
    int reply_writes_ = 0;
    bool replies_pending_at_exit_ = false;
    PtyProcess process_;
    Screen screen_;
    KittyKeyboard kitty_;
    std::function<void(const char*, size_t)> reply_;
    bool sending_keys_ = false;
    bool batching_ = false;
    std::string batch_;
    std::function<void()> on_frame_;
    std::string pending_; // an escape sequence split across reads
    std::string output_;
    bool holding_ = false;
    std::string held_;
};

} // namespace e2e
