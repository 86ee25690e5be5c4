// The VT bytes that bring a terminal from what the screen model says it
// shows to the model's frame: the changed cells with the shortest cursor
// moves, the terminal's own erase commands where they are shorter than
// blanks, and a repaint that overwrites every cell, so that a terminal
// without synchronized output never shows a blank screen in between.
// Pure: bytes come out into the caller's buffer.
#pragma once

#include "console/screen/screen.h"

#include <cstddef>

// Room enough for the bytes of any frame or repaint on any screen the model
// covers.
inline constexpr size_t MAX_FRAME_BYTES =
    64 + static_cast<size_t>(MAX_SCREEN_ROWS) * (16 + MAX_SCREEN_COLS * MAX_CELL_TEXT);

// VT bytes that bring the terminal from what it shows to the frame, using
// screen.runs. For each run the shortest cursor move (absolute, relative, or
// writing through the unchanged cells between) and its text, blanks erased
// where that is shorter; then the cursor to the frame's cursor. When
// screen.clear_first is set (the terminal's content is unknown), every row
// is written and its tail erased instead, top to bottom, and the rows below
// the last one drawn are erased. Inside synchronized-output markers when any
// cell is written or erased; nothing at all when nothing changed. Writes into out[0, cap) and
// returns the length; 0, with nothing usable written, when cap is too small (a cap of
// MAX_FRAME_BYTES never is). Does not change the model.
size_t EncodeRuns(const ScreenModel& screen, char* out, size_t cap);

// FindChanges, EncodeRuns, and CommitFrame once the bytes are ready. Returns
// the length of the bytes to write; on a cap too small, 0 and nothing is
// committed.
size_t EncodeFrame(ScreenModel& screen, char* out, size_t cap);

// The bytes that draw the whole picture the terminal should show (the frame)
// on a terminal whose content is unknown, as after a resume: ForgetShown and
// EncodeFrame. Every cell is overwritten; nothing is cleared first.
size_t EncodeRepaint(ScreenModel& screen, char* out, size_t cap);

// The same picture for text that was written as text (a title that scrolled
// onto the terminal): each row written whole from its start, blanks
// included, up to its last cell that is not blank, then its tail erased, so
// that the terminal holds the same lines of text as before. Returns the
// length, 0 when cap is too small; then nothing is committed.
size_t EncodeTextRepaint(ScreenModel& screen, char* out, size_t cap);
