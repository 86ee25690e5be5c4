// A terminal for end-to-end tests: runs a program in a pseudo-terminal, as
// the foreground job of a tiny shell, and shows what it prints on a libvterm
// screen. The terminal can play plain xterm, a kitty-keyboard-protocol
// terminal, or one that answers no query at all.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <cstddef>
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
    PLAIN, // xterm-like: answers the cursor report and DA1, nothing more
    KITTY, // also speaks the kitty keyboard protocol
    MUTE,  // answers nothing at all
};

struct SpawnOptions : ProcessOptions {
    TerminalKind kind = TerminalKind::PLAIN;
};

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
    const termios& InitialTermios() const { return process_.initial_termios; }
    termios CurrentTermios() const;
    bool RawMode() const; // canonical input and echo off
    // The kitty keyboard flags the program has pushed, bottom first.
    const std::vector<int>& KittyStack() const { return kitty_.stack; }
    // Kitty keyboard queries (`CSI ? u`) seen so far.
    int KittyQueries() const { return kitty_.queries; }

  private:
    void Feed(const char* bytes, size_t len);
    void HandleSyncSequence(const std::string& seq);
    void SendKeyEvent(const Key& key, KeyAction action);
    void Send(const std::string& bytes);
    void Reply(const char* bytes, size_t len);

    TerminalKind kind_ = TerminalKind::PLAIN;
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
};

} // namespace e2e
