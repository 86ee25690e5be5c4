// The VT bytes that bring a terminal from what the screen model says it
// shows to the model's frame: the changed cells with the shortest cursor
// moves, the terminal's own erase commands where they are shorter than
// blanks, and a repaint that overwrites every cell, so that a terminal
// without synchronized output never shows a blank screen in between.
// Pure: bytes come out into the caller's buffer.
#pragma once

#include "console/screen/screen.h"

#include <cstddef>
#include <cstdint>

// Room enough for the bytes of any frame or repaint on any screen the model
// covers.
inline constexpr size_t MAX_FRAME_BYTES =
    64 + static_cast<size_t>(MAX_SCREEN_ROWS) * (16 + MAX_SCREEN_COLS * MAX_CELL_TEXT);

// VT bytes that bring the terminal from what it shows to the frame, using
// the runs that FindChanges finds: for each run the shortest cursor move
// (absolute, relative, or writing through the unchanged cells between) and
// its text, blanks erased where that is shorter; then the cursor to the
// frame's cursor. When screen.clear_first is set (the terminal's content is
// unknown), every row is written and its tail erased instead, top to
// bottom, and the rows below the last one drawn are erased. Inside
// synchronized-output markers when any cell is written or erased; nothing
// at all when nothing changed. Writes into out[0, cap), commits the frame
// (CommitFrame) and returns the length; on a cap too small (a cap of
// MAX_FRAME_BYTES never is), 0 and nothing is committed.
size_t EncodeFrame(ScreenModel& screen, char* out, size_t cap);

// EncodeFrame with a change of the cursor's visibility that goes with the
// frame: inside the markers when there are any, so that the terminal shows
// both at once, else first. *drawn tells whether the frame had bytes of its
// own (a cell, an erase or a cursor move).
enum class CursorChange : uint8_t { NONE, SHOW, HIDE };
size_t EncodeFrameAndCursor(ScreenModel& screen, CursorChange cursor, char* out, size_t cap,
                            bool* drawn);

// The bytes that draw the whole picture the terminal should show (the frame)
// on a terminal whose content is unknown, as after a resume: ForgetShown and
// EncodeFrame. Every cell is overwritten; nothing is cleared first.
size_t EncodeRepaint(ScreenModel& screen, char* out, size_t cap);

// The sequences around text that is written as text, outside the frames.
// Each writes into out[0, MAX_TEXT_SEQUENCE) and returns its length.
inline constexpr size_t MAX_TEXT_SEQUENCE = 32;
// The cursor shown or hidden.
size_t EncodeCursorShown(bool shown, char* out);
// The cursor to 1-based `row` and `col`, both spelled out.
size_t EncodeCursorPosition(int row, int col, char* out);
// The cursor to the start of the line `rows` lines up (0: this line); a
// terminal stops it at the top row.
size_t EncodeLinesUp(int rows, char* out);
// The screen erased from the cursor to its end.
size_t EncodeEraseBelow(char* out);
// The cursor home and the whole screen erased.
size_t EncodeClearScreen(char* out);
