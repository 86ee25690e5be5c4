// A model of the terminal's screen: what it shows and what the frame being
// drawn will show, cell by cell, so that a frame sends only the cells that
// changed. Pure (no I/O, no heap): text goes in, runs of changed cells come
// out. A back end either writes the VT bytes of vt_encoder.h (EncodeFrame)
// or draws the runs itself (FindChanges, RunText), then calls CommitFrame.
//
// Each grid keeps the extent of what was drawn into it, so that a frame
// costs what its drawing covers, whatever the terminal's size.
#pragma once

#include "console/text/codec.h"

#include <cstddef>
#include <cstdint>

// The largest screen the model covers; a larger terminal is used from its
// top-left corner.
inline constexpr int MAX_SCREEN_COLS = 256;
inline constexpr int MAX_SCREEN_ROWS = 128;
inline constexpr size_t MAX_CELL_TEXT = MAX_ENCODED_CHAR;

struct ScreenCell {
    // The character as the terminal takes it (a narrow glyph's padding space
    // included), zero-filled after `len` bytes so cells compare whole.
    char text[MAX_CELL_TEXT];
    uint8_t len;
    uint8_t width; // 1, or 2 for a wide glyph; 0 for the right half of one
};

// An empty cell: what a cleared terminal shows.
inline constexpr ScreenCell BLANK_CELL = {{' '}, 1, 1};

inline bool IsBlankCell(const ScreenCell& cell) {
    return cell.len == 1 && cell.text[0] == ' ' && cell.width == 1;
}

struct ScreenGrid {
    ScreenCell cells[MAX_SCREEN_ROWS][MAX_SCREEN_COLS];
    int col, row; // the cursor
    // The last column was just written: the next character starts the next
    // row, as on a terminal with automatic margins.
    bool wrap_pending;
    // Every cell outside rows [0, used_rows) and columns [0, used_cols) is
    // blank, in the whole array, on the screen and beyond it.
    int used_rows, used_cols;
};

// A stretch of changed cells on one row, columns [col, end). It never
// begins or ends inside a wide glyph.
struct ScreenRun {
    int16_t row, col, end;
};

// Runs on one row are at least one unchanged cell apart.
inline constexpr int MAX_SCREEN_RUNS = MAX_SCREEN_ROWS * (MAX_SCREEN_COLS / 2 + 1);

struct ScreenModel {
    int cols, rows;
    ScreenGrid frame; // what the frame being drawn shows
    ScreenGrid shown; // what the terminal shows
    // The terminal's content is unknown: the next frame must put every cell
    // right (`shown` is blank meanwhile).
    bool clear_first;
    ScreenRun runs[MAX_SCREEN_RUNS]; // from the last FindChanges
    int run_count;
    int scanned_cells; // the cells the last FindChanges compared
};

// A blank screen of `cols` x `rows` (cut to the maximum, at least 2 x 1),
// cursor at the top-left, whose first frame repaints everything.
void ResetScreen(ScreenModel& screen, int cols, int rows);

// The terminal changed size: the frame keeps what fits (a wide glyph cut by
// the new edge is blanked), the cursor is kept on the screen, and the next
// frame repaints everything. Nothing happens when the size is the same.
void ResizeScreen(ScreenModel& screen, int cols, int rows);

// Something other than the model drew on the terminal (a resume after the
// shell had it, text written directly): the next frame repaints everything.
void ForgetShown(ScreenModel& screen);

// --- Drawing into the frame ---------------------------------------------------

// Blanks the frame and puts its cursor at the top-left.
void ClearFrame(ScreenModel& screen);

// The frame's cursor goes to column x, row y (0-based). A negative
// coordinate is ignored and the cursor stays; a row below the screen scrolls
// the frame up until the cursor is on the last row; a column past the right
// edge is taken as the last column.
void MoveFrameCursor(ScreenModel& screen, int x, int y);

// Draws one character of `width` columns (1 or 2) at the frame's cursor,
// `len` bytes (at most MAX_CELL_TEXT) of text the terminal draws in exactly
// that many columns. As a terminal does: a character past the right edge
// starts the next row, and one past the last row scrolls the frame up; a
// wide character that no longer fits on the row moves to the next one; a
// glyph half overwritten is blanked whole.
void PutChar(ScreenModel& screen, const char* text, size_t len, int width);

// Draws code page 949 text at the frame's cursor, converted by `codec`: an
// ASCII character takes one column, a double-byte character two. "\n" goes
// to the start of the next row (scrolling at the last), "\r" to the start
// of the row, "\b" one column back, "\t" to the next multiple of eight.
// Other control characters are dropped: the terminal would act on them.
void PutText(ScreenModel& screen, TextCodec& codec, const char* text, size_t len);

// PutText up to the first character that would scroll the frame (a line
// feed on the last row, a character that wraps past it); returns the bytes
// drawn. What scrolls is for the terminal itself to scroll, so that its
// scrollback keeps the lines.
size_t PutTextInPlace(ScreenModel& screen, TextCodec& codec, const char* text, size_t len);

// --- Sending the frame --------------------------------------------------------

// Fills screen.runs with the cells where the frame differs from what the
// terminal shows, row by row, left to right; returns their number. When
// screen.clear_first is set, they are found against a blank screen: a back
// end that draws the runs clears the terminal first (the VT encoder instead
// overwrites every row).
int FindChanges(ScreenModel& screen);

// The frame's text of `run`, its cells' bytes one after another, into
// out[0, cap); returns the length, 0 if it does not fit.
size_t RunText(const ScreenModel& screen, const ScreenRun& run, char* out, size_t cap);

// The rows from the top of the screen down to the last one on which the
// terminal shows anything but blanks; 0 when it shows nothing.
int ShownRows(const ScreenModel& screen);

// What the terminal shows is now the frame (after its runs were drawn).
void CommitFrame(ScreenModel& screen);

// The columns of the frame's `row` up to its last cell that is not blank.
int FrameRowEnd(const ScreenModel& screen, int row);

// The rows of the frame down to its last one that is not blank.
int FrameRows(const ScreenModel& screen);
