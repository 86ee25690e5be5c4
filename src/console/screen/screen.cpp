// The screen model: the frame is drawn cell by cell as a terminal would draw
// it, then compared with what the terminal shows; only the difference is
// sent. Every pass over a grid stops at the extent of what was drawn into
// it, so a frame costs what the game draws, not the terminal's size.
#include "console/screen/screen.h"

#include <cstring>

namespace {

constexpr ScreenCell BLANK = BLANK_CELL;

// --- Grids --------------------------------------------------------------------

void BlankCells(ScreenGrid& grid, int row_from, int row_to, int col_from, int col_to) {
    for (int row = row_from; row < row_to; ++row) {
        for (int col = col_from; col < col_to; ++col) {
            grid.cells[row][col] = BLANK;
        }
    }
}

// Blanks what was drawn into the grid and homes its cursor.
void BlankGrid(ScreenGrid& grid) {
    BlankCells(grid, 0, grid.used_rows, 0, grid.used_cols);
    grid.used_rows = 0;
    grid.used_cols = 0;
    grid.col = 0;
    grid.row = 0;
    grid.wrap_pending = false;
}

// The whole array blank, as the extents promise.
void BlankArray(ScreenGrid& grid) {
    grid.used_rows = MAX_SCREEN_ROWS;
    grid.used_cols = MAX_SCREEN_COLS;
    BlankGrid(grid);
}

// Blanks what lies outside `cols` x `rows` and takes the extent in.
void CutGrid(ScreenGrid& grid, int cols, int rows) {
    if (grid.used_cols > cols) {
        BlankCells(grid, 0, grid.used_rows, cols, grid.used_cols);
        grid.used_cols = cols;
    }
    if (grid.used_rows > rows) {
        BlankCells(grid, rows, grid.used_rows, 0, grid.used_cols);
        grid.used_rows = rows;
    }
}

bool SameCell(const ScreenCell& a, const ScreenCell& b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

int Clamp(int value, int low, int high) {
    return value < low ? low : (value > high ? high : value);
}

// --- Drawing into the frame -------------------------------------------------------

void ScrollFrame(ScreenModel& screen, int lines) {
    ScreenGrid& frame = screen.frame;
    int used = frame.used_rows;
    int kept = used > lines ? used - lines : 0;
    for (int row = 0; row < kept; ++row) {
        memcpy(frame.cells[row], frame.cells[row + lines],
               sizeof(ScreenCell) * static_cast<size_t>(frame.used_cols));
    }
    BlankCells(frame, kept, used, 0, frame.used_cols);
    frame.used_rows = kept;
    frame.used_cols = kept > 0 ? frame.used_cols : 0;
}

void NewLine(ScreenModel& screen) {
    ScreenGrid& frame = screen.frame;
    frame.col = 0;
    frame.wrap_pending = false;
    if (frame.row + 1 >= screen.rows) {
        ScrollFrame(screen, 1);
    } else {
        ++frame.row;
    }
}

// Blanks the whole glyph that covers column `col` of `row`, both halves of a
// wide one.
void BlankGlyphAt(ScreenModel& screen, int row, int col) {
    ScreenCell* cells = screen.frame.cells[row];
    if (cells[col].width == 0 && col > 0) {
        cells[col - 1] = BLANK;
    } else if (cells[col].width == 2 && col + 1 < screen.cols) {
        cells[col + 1] = BLANK;
    }
    cells[col] = BLANK;
}

} // namespace

void ResetScreen(ScreenModel& screen, int cols, int rows) {
    screen.cols = Clamp(cols, 2, MAX_SCREEN_COLS);
    screen.rows = Clamp(rows, 1, MAX_SCREEN_ROWS);
    BlankArray(screen.frame);
    BlankArray(screen.shown);
    ForgetShown(screen);
    screen.run_count = 0;
}

void ResizeScreen(ScreenModel& screen, int cols, int rows) {
    cols = Clamp(cols, 2, MAX_SCREEN_COLS);
    rows = Clamp(rows, 1, MAX_SCREEN_ROWS);
    if (cols == screen.cols && rows == screen.rows) {
        return;
    }
    ScreenGrid& frame = screen.frame;
    if (cols < frame.used_cols) {
        for (int row = 0; row < frame.used_rows; ++row) {
            if (frame.cells[row][cols - 1].width == 2) {
                frame.cells[row][cols - 1] = BLANK;
            }
        }
    }
    CutGrid(frame, cols, rows);
    // A pending wrap stands for the column after the old edge.
    int col = frame.col + (frame.wrap_pending ? 1 : 0);
    frame.col = Clamp(col, 0, cols - 1);
    frame.row = Clamp(frame.row, 0, rows - 1);
    frame.wrap_pending = false;
    screen.cols = cols;
    screen.rows = rows;
    ForgetShown(screen);
}

void ForgetShown(ScreenModel& screen) {
    BlankGrid(screen.shown);
    screen.clear_first = true;
}

void ClearFrame(ScreenModel& screen) {
    BlankGrid(screen.frame);
}

void MoveFrameCursor(ScreenModel& screen, int x, int y) {
    if (x < 0 || y < 0) {
        return;
    }
    ScreenGrid& frame = screen.frame;
    if (y >= screen.rows) {
        ScrollFrame(screen, y - screen.rows + 1);
        y = screen.rows - 1;
    }
    frame.col = x < screen.cols ? x : screen.cols - 1;
    frame.row = y;
    frame.wrap_pending = false;
}

void PutChar(ScreenModel& screen, const char* text, size_t len, int width) {
    if (width < 1 || width > 2 || len == 0 || len > MAX_CELL_TEXT) {
        return;
    }
    ScreenGrid& frame = screen.frame;
    if (frame.wrap_pending || (width == 2 && frame.col + 1 >= screen.cols)) {
        NewLine(screen);
    }
    for (int col = frame.col; col < frame.col + width; ++col) {
        BlankGlyphAt(screen, frame.row, col);
    }
    ScreenCell* cell = &frame.cells[frame.row][frame.col];
    *cell = ScreenCell{};
    memcpy(cell->text, text, len);
    cell->len = static_cast<uint8_t>(len);
    cell->width = static_cast<uint8_t>(width);
    if (width == 2) {
        cell[1] = ScreenCell{};
    }
    if (frame.row >= frame.used_rows) {
        frame.used_rows = frame.row + 1;
    }
    if (frame.col + width > frame.used_cols) {
        frame.used_cols = frame.col + width;
    }
    frame.col += width;
    if (frame.col >= screen.cols) {
        frame.col = screen.cols - 1;
        frame.wrap_pending = true;
    }
}

namespace {

// Whether a character of `width` columns at the frame's cursor starts a new
// row past the last one.
bool CharScrolls(const ScreenModel& screen, int width) {
    const ScreenGrid& frame = screen.frame;
    bool wraps = frame.wrap_pending || (width == 2 && frame.col + 1 >= screen.cols);
    return wraps && frame.row + 1 >= screen.rows;
}

// PutText's loop; with `in_place`, it stops before the first character that
// would scroll the frame and returns the bytes drawn until then.
size_t DrawText(ScreenModel& screen, TextCodec& codec, const char* text, size_t len,
                bool in_place) {
    ScreenGrid& frame = screen.frame;
    size_t i = 0;
    while (i < len) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x80) {
            // One character at a time: the codec decides whether the second
            // byte belongs to it, and so the width.
            char encoded[MAX_ENCODED_CHAR];
            size_t written = 0;
            size_t used = EncodeText(codec, text + i, len - i < 2 ? len - i : 2, encoded,
                                     sizeof encoded, &written);
            if (in_place && CharScrolls(screen, static_cast<int>(used))) {
                return i;
            }
            PutChar(screen, encoded, written, static_cast<int>(used));
            i += used;
            continue;
        }
        if (in_place && ((b >= 0x20 && b < 0x7F && CharScrolls(screen, 1)) ||
                         (b == '\n' && frame.row + 1 >= screen.rows))) {
            return i;
        }
        ++i;
        if (b >= 0x20 && b < 0x7F) {
            PutChar(screen, text + i - 1, 1, 1);
        } else if (b == '\n') {
            NewLine(screen);
        } else if (b == '\r') {
            frame.col = 0;
            frame.wrap_pending = false;
        } else if (b == '\b') {
            frame.col -= frame.col > 0 && !frame.wrap_pending ? 1 : 0;
            frame.wrap_pending = false;
        } else if (b == '\t') {
            if (!frame.wrap_pending) {
                frame.col = Clamp((frame.col / 8 + 1) * 8, 0, screen.cols - 1);
            }
        }
    }
    return len;
}

} // namespace

void PutText(ScreenModel& screen, TextCodec& codec, const char* text, size_t len) {
    DrawText(screen, codec, text, len, false);
}

size_t PutTextInPlace(ScreenModel& screen, TextCodec& codec, const char* text, size_t len) {
    return DrawText(screen, codec, text, len, true);
}

// --- Finding the changes --------------------------------------------------------------

namespace {

// Whether column `col` of `row` is the right half of a wide glyph, on the
// screen or in the frame.
bool InsideGlyph(const ScreenModel& screen, int row, int col) {
    return screen.frame.cells[row][col].width == 0 || screen.shown.cells[row][col].width == 0;
}

} // namespace

int FindChanges(ScreenModel& screen) {
    // Beyond both extents both grids are blank.
    int rows = screen.frame.used_rows > screen.shown.used_rows ? screen.frame.used_rows
                                                               : screen.shown.used_rows;
    int cols = screen.frame.used_cols > screen.shown.used_cols ? screen.frame.used_cols
                                                               : screen.shown.used_cols;
    int count = 0;
    screen.scanned_cells = rows * cols;
    for (int row = 0; row < rows; ++row) {
        const ScreenCell* frame = screen.frame.cells[row];
        const ScreenCell* shown = screen.shown.cells[row];
        int col = 0;
        while (col < cols) {
            if (SameCell(frame[col], shown[col])) {
                ++col;
                continue;
            }
            int start = col;
            while (col < cols && !SameCell(frame[col], shown[col])) {
                ++col;
            }
            // Whole glyphs only: a half drawn alone would not be a glyph.
            while (start > 0 && InsideGlyph(screen, row, start)) {
                --start;
            }
            while (col < cols && InsideGlyph(screen, row, col)) {
                ++col;
            }
            ScreenRun* last = count > 0 ? &screen.runs[count - 1] : nullptr;
            if (last != nullptr && last->row == row && start <= last->end) {
                last->end = static_cast<int16_t>(col);
            } else {
                screen.runs[count++] = {static_cast<int16_t>(row), static_cast<int16_t>(start),
                                        static_cast<int16_t>(col)};
            }
        }
    }
    screen.run_count = count;
    return count;
}

size_t RunText(const ScreenModel& screen, const ScreenRun& run, char* out, size_t cap) {
    size_t len = 0;
    for (int col = run.col; col < run.end; ++col) {
        const ScreenCell& cell = screen.frame.cells[run.row][col];
        if (cell.len > cap - len) {
            return 0;
        }
        memcpy(out + len, cell.text, cell.len);
        len += cell.len;
    }
    return len;
}

int ShownRows(const ScreenModel& screen) {
    const ScreenGrid& shown = screen.shown;
    for (int row = shown.used_rows - 1; row >= 0; --row) {
        for (int col = 0; col < shown.used_cols; ++col) {
            if (!SameCell(shown.cells[row][col], BLANK)) {
                return row + 1;
            }
        }
    }
    return 0;
}

void CommitFrame(ScreenModel& screen) {
    for (int i = 0; i < screen.run_count; ++i) {
        const ScreenRun& run = screen.runs[i];
        memcpy(&screen.shown.cells[run.row][run.col], &screen.frame.cells[run.row][run.col],
               sizeof(ScreenCell) * static_cast<size_t>(run.end - run.col));
    }
    // The grids are now the same cell for cell, so the frame's extent holds
    // all that is shown.
    screen.shown.used_rows = screen.frame.used_rows;
    screen.shown.used_cols = screen.frame.used_cols;
    screen.shown.col = screen.frame.col;
    screen.shown.row = screen.frame.row;
    screen.shown.wrap_pending = screen.frame.wrap_pending;
    screen.clear_first = false;
    screen.run_count = 0;
}

int FrameRowEnd(const ScreenModel& screen, int row) {
    const ScreenGrid& frame = screen.frame;
    if (row >= frame.used_rows) {
        return 0;
    }
    for (int col = frame.used_cols - 1; col >= 0; --col) {
        if (!SameCell(frame.cells[row][col], BLANK)) {
            return col + (frame.cells[row][col].width == 2 ? 2 : 1);
        }
    }
    return 0;
}

int FrameRows(const ScreenModel& screen) {
    for (int row = screen.frame.used_rows - 1; row >= 0; --row) {
        if (FrameRowEnd(screen, row) > 0) {
            return row + 1;
        }
    }
    return 0;
}
