// The controlling terminal as a device: opening it, raw mode and the modes
// the game sets, and their restoration on every way out (exit, every signal
// that ends a process, a hang-up, suspend) and re-entry on resume.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

// The clock of every deadline here and of the key decoder: CLOCK_MONOTONIC,
// in milliseconds (async-signal-safe).
int64_t NowMs();

// Opens /dev/tty, non-blocking; false with errno set if there is none.
bool OpenTerminal();
int TerminalFd();

// Its columns and rows, 80 and 24 where it does not say.
void TerminalSize(int* cols, int* rows);

// Writes all of `bytes` to `fd`, waiting while it is full; gives up only if
// the file is gone (async-signal-safe).
void WriteFully(int fd, const char* bytes, size_t len);

// Writes all of `bytes` to the terminal (async-signal-safe).
void WriteTerminal(const char* bytes, size_t len);

// Saves the terminal's settings, enters raw mode (no echo, no line editing;
// signals and output processing kept) and installs the signal handlers.
// False, with errno set and the settings as they were, when the terminal
// does not take raw mode.
bool EnterRawMode();

// Puts the terminal in the modes the game plays in: raw mode, the kitty
// keyboard flags if `kitty`, win32-input-mode if `win32`, focus reports.
// Called at the start and again on every resume, it pushes the flags at
// most once. Async-signal-safe.
void EnableTerminalModes(bool kitty, bool win32);

// How many device attributes replies are due to queries sent so far: a way
// out by a signal takes them all before the shell gets the terminal.
void SetRepliesDue(int replies);

// Whether the game was resumed after a suspension since the last call: the
// shell has had the screen meanwhile.
bool TakeResume();

// How many rows from the top of the screen hold what the game has drawn
// since it last cleared the screen; -1 when it has not cleared it, and the
// drawing ends at the cursor. A way out by a signal leaves the cursor below.
void SetDrawnRows(int rows);

// Whether the terminal changed size (SIGWINCH) since the last call.
bool TakeResize();

// Readable after a resize or a resume (SIGWINCH, SIGCONT), until drained:
// a wait for input watches it beside the terminal. -1 before raw mode.
int WakeFd();
void DrainWakes();

// Pops the kitty keyboard flags and turns win32-input-mode off, now, where
// they were on; true if either was (key reports may still be on their way).
bool EndKeyReports();

// The keyboard has gone away (end of file or an error on a read): ends the
// game as SIGHUP does, even where SIGHUP is ignored. Does not return.
[[noreturn]] void EndAsHangUp();

// Every mode off and the saved settings back, discarding unread input.
// Idempotent and async-signal-safe.
void RestoreTerminal();
