// The screen model: the frame is drawn cell by cell as a terminal would draw
// it, then compared with what the terminal shows; only the difference is
// sent, with the cheapest cursor moves found by trying the few kinds there
// are.
#include "screen.h"

#include <cstring>

namespace {

// Text goes through PutText and PutChar into the frame grid, and FindChanges then lists as runs
// the columns where the frame and the shown grid differ. The encoders turn the runs into VT bytes,
// and CommitFrame copies them into the shown grid. Runs hold positions only and the cells are read
// from the frame, so nothing may be drawn between FindChanges, EncodeRuns and CommitFrame;
// EncodeFrame does the three steps in one call. ResetScreen comes first, since the loops trust its
// clamped size. ForgetShown starts over from a cleared terminal.
constexpr ScreenCell BLANK = {{' '}, 1, 1};

// --- Grids --------------------------------------------------------------------

void BlankCells(ScreenGrid& grid, int row_from, int row_to, int col_from, int col_to) {
    for (int row = row_from; row < row_to; ++row) {
        for (int col = col_from; col < col_to; ++col) {
            grid.cells[row][col] = BLANK;
        }
    }
}

// Reaches only the current rows and columns, so cells beyond them keep old content. The size must
// be set before the call, and ResizeScreen has to blank whatever area it adds.
void BlankGrid(const ScreenModel& screen, ScreenGrid& grid) {
    BlankCells(grid, 0, screen.rows, 0, screen.cols);
    grid.col = 0;
    grid.row = 0;
    grid.wrap_pending = false;
}

// Compares every byte, the text past `len` included. A cell must therefore be cleared before it is
// filled, as PutChar does, or equal glyphs would count as changed.
bool SameCell(const ScreenCell& a, const ScreenCell& b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

int Clamp(int value, int low, int high) {
    return value < low ? low : (value > high ? high : value);
}

// --- Drawing into the frame -------------------------------------------------------

void ScrollFrame(ScreenModel& screen, int lines) {
    ScreenGrid& frame = screen.frame;
    // Without this exit the row count below would go negative and turn into a huge size_t: 24 rows
    // scrolled by 30 gives -6.
    if (lines >= screen.rows) {
        BlankCells(frame, 0, screen.rows, 0, screen.cols);
        return;
    }
    // The two ranges overlap, hence memmove. With 24 rows and 3 lines, rows 3 to 23 move to 0 to
    // 20, and 21 to 23 are blanked. The cursor is left to the caller.
    memmove(&frame.cells[0], &frame.cells[lines],
            sizeof frame.cells[0] * static_cast<size_t>(screen.rows - lines));
    BlankCells(frame, screen.rows - lines, screen.rows, 0, screen.cols);
}

void NewLine(ScreenModel& screen) {
    ScreenGrid& frame = screen.frame;
    frame.col = 0;
    frame.wrap_pending = false;
    // On the last row the content moves up instead of the cursor, which stays on that row.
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
    // Width 0 marks a right half, so its glyph starts one column to the left. Both halves go,
    // since a leftover half would upset the glyph tests in FindChanges.
    if (cells[col].width == 0 && col > 0) {
        cells[col - 1] = BLANK;
    } else if (cells[col].width == 2 && col + 1 < screen.cols) {
        cells[col + 1] = BLANK;
    }
    cells[col] = BLANK;
}

} // namespace

void ResetScreen(ScreenModel& screen, int cols, int rows) {
    // Two columns are the least that work: a wide character wrapped to column 0 still needs column
    // 1.
    screen.cols = Clamp(cols, 2, MAX_SCREEN_COLS);
    screen.rows = Clamp(rows, 1, MAX_SCREEN_ROWS);
    BlankGrid(screen, screen.frame);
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
    // Rows are kept from the top. Losing height cuts off the bottom rows and does not scroll the
    // frame.
    int kept_rows = rows < screen.rows ? rows : screen.rows;
    if (cols < screen.cols) {
        for (int row = 0; row < kept_rows; ++row) {
            // A wide glyph cut by the new edge loses its right half. Going from 80 to 40 columns,
            // one on columns 39 and 40 would leave its left half in column 39, so that cell is
            // blanked.
            if (frame.cells[row][cols - 1].width == 2) {
                frame.cells[row][cols - 1] = BLANK;
            }
        }
    } else {
        // Narrowing does not clear the columns it drops, so they may still hold old text when the
        // screen widens again.
        BlankCells(frame, 0, kept_rows, screen.cols, cols);
    }
    BlankCells(frame, kept_rows, rows, 0, cols);
    // A pending wrap stands for the column after the old edge.
    int col = frame.col + (frame.wrap_pending ? 1 : 0);
    // With 80 columns, a cursor waiting on column 79 counts as column 80. Widened to 100 it lands
    // there, so text goes on after the last character; narrowed to 40 it stops at 39.
    frame.col = Clamp(col, 0, cols - 1);
    frame.row = Clamp(frame.row, 0, rows - 1);
    frame.wrap_pending = false;
    screen.cols = cols;
    screen.rows = rows;
    // Comes after the new size is stored, because the shown grid is blanked by that size.
    ForgetShown(screen);
}

// A blank grid with its cursor at home is what a terminal shows after a clear. `clear_first` makes
// EncodeInto send that clear, so the two agree.
void ForgetShown(ScreenModel& screen) {
    BlankGrid(screen, screen.shown);
    screen.clear_first = true;
}

void ClearFrame(ScreenModel& screen) {
    BlankGrid(screen, screen.frame);
}

void MoveFrameCursor(ScreenModel& screen, int x, int y) {
    if (x < 0 || y < 0) {
        return;
    }
    ScreenGrid& frame = screen.frame;
    // A row below the screen scrolls just enough to bring it into view: with 25 rows, y = 26
    // scrolls 2 lines and the cursor ends on row 24.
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
    // A wide character does not fit in the last column alone, so it moves to the next row whole
    // and that column keeps what it had.
    if (frame.wrap_pending || (width == 2 && frame.col + 1 >= screen.cols)) {
        NewLine(screen);
    }
    // Runs before the write, so that a glyph only partly covered by the new one vanishes whole.
    for (int col = frame.col; col < frame.col + width; ++col) {
        BlankGlyphAt(screen, frame.row, col);
    }
    ScreenCell* cell = &frame.cells[frame.row][frame.col];
    *cell = ScreenCell{};
    memcpy(cell->text, text, len);
    cell->len = static_cast<uint8_t>(len);
    cell->width = static_cast<uint8_t>(width);
    if (width == 2) {
        // The right half is an empty cell, known by its width 0. Its text length is 0 too, so
        // loops that copy cell text pass over it.
        cell[1] = ScreenCell{};
    }
    frame.col += width;
    // Filling the last column does not start a new row yet; the next character does. A full bottom
    // row can thus stay on the screen without scrolling.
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
    // The same test as in PutChar, joined with NewLine's test for the last row. The three must
    // change together, or PutTextInPlace would stop at the wrong character.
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
        // Plain char may be signed, and then bytes from 0x80 up would be negative and fail the
        // comparison.
        auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x80) {
            // One character at a time: the codec decides whether the second
            // byte belongs to it, and so the width.
            char encoded[MAX_ENCODED_CHAR];
            size_t written = 0;
            // `used` serves both as the bytes consumed and as the width: a one-byte character
            // takes one column, a two-byte one takes two.
            size_t used = EncodeText(codec, text + i, len - i < 2 ? len - i : 2, encoded,
                                     sizeof encoded, &written);
            if (in_place && CharScrolls(screen, static_cast<int>(used))) {
                return i;
            }
            PutChar(screen, encoded, written, static_cast<int>(used));
            i += used;
            continue;
        }
        // Printable characters and newlines are the only bytes below 0x80 that can scroll; the
        // other controls stay on their row.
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
            // While a wrap is pending, a backspace only cancels it and the cursor stays on the
            // last column.
            frame.col -= frame.col > 0 && !frame.wrap_pending ? 1 : 0;
            frame.wrap_pending = false;
        } else if (b == '\t') {
            if (!frame.wrap_pending) {
                // Goes to the next multiple of 8 without touching the cells passed: column 5 goes
                // to 8, and 8 to 16. On 80 columns, 75 would give 80 and is held at 79.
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
    // Both grids count: a run that began or ended inside a glyph still on the terminal would
    // overwrite only half of it.
    return screen.frame.cells[row][col].width == 0 || screen.shown.cells[row][col].width == 0;
}

} // namespace

int FindChanges(ScreenModel& screen) {
    int count = 0;
    for (int row = 0; row < screen.rows; ++row) {
        const ScreenCell* frame = screen.frame.cells[row];
        const ScreenCell* shown = screen.shown.cells[row];
        int col = 0;
        while (col < screen.cols) {
            if (SameCell(frame[col], shown[col])) {
                ++col;
                continue;
            }
            int start = col;
            while (col < screen.cols && !SameCell(frame[col], shown[col])) {
                ++col;
            }
            // Whole glyphs only: a half drawn alone would not be a glyph.
            while (start > 0 && InsideGlyph(screen, row, start)) {
                --start;
            }
            // When one wide glyph replaces another on columns 4 and 5, the right halves are equal
            // empty cells and the difference ends at 5. This takes the end to 6, where the
            // terminal's cursor really is after the glyph.
            while (col < screen.cols && InsideGlyph(screen, row, col)) {
                ++col;
            }
            ScreenRun* last = count > 0 ? &screen.runs[count - 1] : nullptr;
            // Touching runs are joined: after a run 4 to 6, a change in column 6 makes it 4 to 7.
            // Runs stay in row and column order without overlap, which the encoder relies on.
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
        // `len` never passes `cap`, so the subtraction cannot wrap. On a 0 result, `out` may
        // already hold the first cells.
        if (cell.len > cap - len) {
            return 0;
        }
        memcpy(out + len, cell.text, cell.len);
        len += cell.len;
    }
    return len;
}

// --- VT bytes -----------------------------------------------------------------------

namespace {

constexpr char SYNC_BEGIN[] = "\x1b[?2026h";
constexpr char SYNC_END[] = "\x1b[?2026l";
// Erasing the display does not move the cursor, so the move to home has to be sent as well.
constexpr char CLEAR[] = "\x1b[H\x1b[2J";

struct Output {
    char* data;
    size_t cap;
    size_t len;
    bool full; // something did not fit
};

void Put(Output& out, const char* bytes, size_t len) {
    // Once one piece is refused, so are all later ones, even if they would fit. The output never
    // has a gap, and callers check `full` once at the end.
    if (out.full || len > out.cap - out.len) {
        out.full = true;
        return;
    }
    memcpy(out.data + out.len, bytes, len);
    out.len += len;
}

// Where the terminal's cursor is, as the bytes so far leave it.
struct VtCursor {
    int col, row;
    bool wrap_pending; // on the last column, just written
};

// A cursor move being priced; long enough for any two sequences.
struct Move {
    char bytes[32];
    // The Add functions append without checking the room, so `bytes` must grow before longer
    // sequences are added.
    size_t len;
};

void AddText(Move& move, const char* text) {
    while (*text != '\0') {
        move.bytes[move.len++] = *text++;
    }
}

void AddNumber(Move& move, int n) {
    char digits[12];
    int count = 0;
    // Digits come out lowest first and are copied in reverse. The loop runs at least once, so that
    // 0 gives one digit; `n` must not be negative.
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (count > 0) {
        move.bytes[move.len++] = digits[--count];
    }
}

// CSI n final, the count left out when it is 1.
void AddSequence(Move& move, int n, char final) {
    AddText(move, "\x1b[");
    if (n != 1) {
        AddNumber(move, n);
    }
    move.bytes[move.len++] = final;
}

void AddPosition(Move& move, int col, int row) {
    AddText(move, "\x1b[");
    // Rows and columns count from 1 in the sequence, and a missing number means 1. Home is ESC[H,
    // column 0 of row 4 is ESC[5H, and column 7 of row 0 is ESC[1;8H.
    if (row > 0 || col > 0) {
        AddNumber(move, row + 1);
    }
    if (col > 0) {
        move.bytes[move.len++] = ';';
        AddNumber(move, col + 1);
    }
    move.bytes[move.len++] = 'H';
}

void AddVertical(Move& move, int from, int to) {
    if (to < from) {
        AddSequence(move, from - to, 'A');
    } else if (to > from) {
        AddSequence(move, to - from, 'B');
    }
}

void KeepShorter(Move& best, const Move& candidate) {
    if (candidate.len < best.len) {
        best = candidate;
    }
}

// The shortest way along a row from column `from` to `to` (the cursor not
// waiting to wrap), appended to `prefix`.
Move HorizontalMove(const Move& prefix, int from, int to) {
    if (from == to) {
        return prefix;
    }
    // ESC[4D is four bytes long, so beyond four columns backspaces can no longer match it. Going
    // back two columns takes two bytes instead of four.
    constexpr int MAX_BACKSPACES = 4;
    Move best = prefix;
    AddSequence(best, to + 1, 'G');
    Move relative = prefix;
    if (to > from) {
        AddSequence(relative, to - from, 'C');
    } else if (from - to <= MAX_BACKSPACES) {
        for (int i = from; i > to; --i) {
            AddText(relative, "\b");
        }
    } else {
        AddSequence(relative, from - to, 'D');
    }
    KeepShorter(best, relative);
    Move home = prefix;
    AddText(home, "\r");
    if (to > 0) {
        AddSequence(home, to, 'C');
    }
    KeepShorter(best, home);
    return best;
}

// The shortest escape sequences from `cursor` to column `col`, row `row`.
Move CursorMove(const VtCursor& cursor, int col, int row) {
    Move best = {};
    // The absolute position works from anywhere, so it is the one to beat. From row 20 to column 0
    // of row 21 it takes five bytes, ESC[22H, while ESC[B and a carriage return take four.
    AddPosition(best, col, row);
    Move vertical = {};
    AddVertical(vertical, cursor.row, row);
    if (cursor.wrap_pending) {
        // Where a waiting wrap leaves relative moves differs between
        // terminals; a carriage return or an absolute column does not.
        Move absolute = vertical;
        AddSequence(absolute, col + 1, 'G');
        KeepShorter(best, absolute);
        Move home = {};
        AddText(home, "\r");
        AddVertical(home, cursor.row, row);
        KeepShorter(best, HorizontalMove(home, 0, col));
    } else {
        KeepShorter(best, HorizontalMove(vertical, cursor.col, col));
    }
    return best;
}

// Bytes of writing the frame's cells from the cursor up to `col` again, or
// -1 when that cannot bring the cursor there.
long WriteThroughCost(const ScreenModel& screen, const VtCursor& cursor, int col, int row) {
    const ScreenCell* cells = screen.frame.cells[row];
    // Writing can only move the cursor forward along its row, and both ends must lie on glyph
    // borders.
    if (cursor.wrap_pending || cursor.row != row || col <= cursor.col ||
        cells[cursor.col].width == 0 || (col < screen.cols && cells[col].width == 0)) {
        return -1;
    }
    long cost = 0;
    // The cells passed already look on the terminal as they do in the frame, because runs are sent
    // from left to right. Passing two ASCII cells costs two bytes, against four for ESC[2C.
    for (int c = cursor.col; c < col; ++c) {
        cost += cells[c].len;
    }
    return cost;
}

void PutCells(Output& out, const ScreenModel& screen, int row, int from, int to) {
    for (int col = from; col < to; ++col) {
        const ScreenCell& cell = screen.frame.cells[row][col];
        Put(out, cell.text, cell.len);
    }
}

void MoveCursorTo(Output& out, const ScreenModel& screen, VtCursor& cursor, int col, int row) {
    if (cursor.col == col && cursor.row == row && !cursor.wrap_pending) {
        return;
    }
    Move move = CursorMove(cursor, col, row);
    long through = WriteThroughCost(screen, cursor, col, row);
    if (through >= 0 && static_cast<size_t>(through) <= move.len) {
        PutCells(out, screen, row, cursor.col, col);
    } else {
        Put(out, move.bytes, move.len);
    }
    cursor = {col, row, false};
}

void MoveToFrameCursor(Output& out, const ScreenModel& screen, VtCursor& cursor) {
    const ScreenGrid& frame = screen.frame;
    // A frame cursor waiting to wrap is taken as on the last column: no
    // move can make a terminal's cursor wait.
    bool there = cursor.col == frame.col && cursor.row == frame.row &&
                 (cursor.wrap_pending == frame.wrap_pending || frame.wrap_pending);
    // A terminal cursor that waits while the frame's does not is moved even on the same column, or
    // the next character would wrap.
    if (!there) {
        MoveCursorTo(out, screen, cursor, frame.col, frame.row);
    }
}

void EncodeInto(const ScreenModel& screen, Output& out) {
    const ScreenGrid& shown = screen.shown;
    VtCursor cursor = {shown.col, shown.row, shown.wrap_pending};
    // When only the cursor has moved, its sequence goes out alone, without the synchronized update
    // around it.
    bool drawing = screen.clear_first || screen.run_count > 0;
    if (drawing) {
        Put(out, SYNC_BEGIN, sizeof SYNC_BEGIN - 1);
    }
    if (screen.clear_first) {
        Put(out, CLEAR, sizeof CLEAR - 1);
        cursor = {0, 0, false};
    }
    for (int i = 0; i < screen.run_count; ++i) {
        const ScreenRun& run = screen.runs[i];
        MoveCursorTo(out, screen, cursor, run.col, run.row);
        PutCells(out, screen, run.row, run.col, run.end);
        cursor.col = run.end;
        // A run that reaches the right edge leaves the terminal's cursor on the last column,
        // waiting to wrap, so CursorMove must avoid plain relative moves.
        if (cursor.col >= screen.cols) {
            cursor.col = screen.cols - 1;
            cursor.wrap_pending = true;
        }
    }
    MoveToFrameCursor(out, screen, cursor);
    if (drawing) {
        Put(out, SYNC_END, sizeof SYNC_END - 1);
    }
}

// The columns of `row` up to its last cell that is not blank.
int UsedColumns(const ScreenModel& screen, int row) {
    const ScreenCell* cells = screen.frame.cells[row];
    for (int col = screen.cols - 1; col >= 0; --col) {
        // A right half is not equal to BLANK, so a wide glyph on columns 4 and 5 is met at 5 and
        // gives 6.
        if (!SameCell(cells[col], BLANK)) {
            return col + (cells[col].width == 2 ? 2 : 1);
        }
    }
    return 0;
}

} // namespace

size_t EncodeRuns(const ScreenModel& screen, char* data, size_t cap) {
    Output out = {data, cap, 0, false};
    EncodeInto(screen, out);
    // Zero also comes back when there is nothing to send. The model is unchanged; the caller
    // commits with CommitFrame once the bytes are out.
    return out.full ? 0 : out.len;
}

int ShownRows(const ScreenModel& screen) {
    for (int row = screen.rows - 1; row >= 0; --row) {
        for (int col = 0; col < screen.cols; ++col) {
            if (!SameCell(screen.shown.cells[row][col], BLANK)) {
                return row + 1;
            }
        }
    }
    return 0;
}

void CommitFrame(ScreenModel& screen) {
    // Cells outside the runs were equal already, so copying the runs alone makes the two grids
    // match.
    for (int i = 0; i < screen.run_count; ++i) {
        const ScreenRun& run = screen.runs[i];
        memcpy(&screen.shown.cells[run.row][run.col], &screen.frame.cells[run.row][run.col],
               sizeof(ScreenCell) * static_cast<size_t>(run.end - run.col));
    }
    screen.shown.col = screen.frame.col;
    screen.shown.row = screen.frame.row;
    // The terminal's cursor may not really be waiting, as no move can bring that about. The flag
    // then only limits CursorMove to moves that land the same either way.
    screen.shown.wrap_pending = screen.frame.wrap_pending;
    screen.clear_first = false;
    screen.run_count = 0;
}

size_t EncodeFrame(ScreenModel& screen, char* out, size_t cap) {
    FindChanges(screen);
    Output bytes = {out, cap, 0, false};
    EncodeInto(screen, bytes);
    // Without the commit the shown grid and `clear_first` stay as they were, so the next call
    // finds the same changes again.
    if (bytes.full) {
        return 0;
    }
    CommitFrame(screen);
    return bytes.len;
}

size_t EncodeRepaint(ScreenModel& screen, char* out, size_t cap) {
    // Against a blank shown grid only the cells that are not blank become runs; the clear sent
    // first takes care of the rest.
    ForgetShown(screen);
    return EncodeFrame(screen, out, cap);
}

size_t EncodeTextRepaint(ScreenModel& screen, char* data, size_t cap) {
    Output out = {data, cap, 0, false};
    Put(out, SYNC_BEGIN, sizeof SYNC_BEGIN - 1);
    Put(out, CLEAR, sizeof CLEAR - 1);
    VtCursor cursor = {0, 0, false};
    for (int row = 0; row < screen.rows; ++row) {
        int end = UsedColumns(screen, row);
        // The clear has already emptied the terminal, so blank rows need no bytes. Other rows are
        // written from column 0 with their inner blanks, which keeps each row's text in one piece.
        if (end == 0) {
            continue;
        }
        MoveCursorTo(out, screen, cursor, 0, row);
        PutCells(out, screen, row, 0, end);
        cursor.col = end < screen.cols ? end : screen.cols - 1;
        cursor.wrap_pending = end >= screen.cols;
    }
    MoveToFrameCursor(out, screen, cursor);
    Put(out, SYNC_END, sizeof SYNC_END - 1);
    if (out.full) {
        return 0;
    }
    // No runs describe this repaint, so whole rows are copied. With `run_count` at 0, CommitFrame
    // then only takes over the cursor and drops `clear_first`.
    for (int row = 0; row < screen.rows; ++row) {
        memcpy(screen.shown.cells[row], screen.frame.cells[row],
               sizeof(ScreenCell) * static_cast<size_t>(screen.cols));
    }
    screen.run_count = 0;
    CommitFrame(screen);
    return out.len;
}
