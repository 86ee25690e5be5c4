// The VT encoder: the runs of a frame as bytes, with the cheapest cursor
// moves found by trying the few kinds there are, and blanks erased where an
// erase command is shorter than writing them.
//
// Erased cells take the terminal's current background where it erases with
// it (bce, as xterm, urxvt and the Linux console do). The game never sets a
// colour or an attribute, and a blank it writes would take the current
// background just the same, so an erased cell always looks like a written
// space.
#include "console/vt/vt_encoder.h"

#include <cstring>

#include "console/text/bytes.h"

namespace {

constexpr char SYNC_BEGIN[] = "\x1b[?2026h";
constexpr char SYNC_END[] = "\x1b[?2026l";
constexpr size_t SYNC_LEN = sizeof SYNC_BEGIN - 1;
constexpr char HOME[] = "\x1b[H";
// The erase commands: the whole screen, the screen from the cursor on, the
// row from the cursor on. None of them moves the cursor.
constexpr char ERASE_SCREEN[] = "\x1b[2J";
constexpr char ERASE_BELOW[] = "\x1b[J";
constexpr char ERASE_ROW_TAIL[] = "\x1b[K";
constexpr long ERASE_COST = 3;
constexpr char CURSOR_SHOW[] = "\x1b[?25h";
constexpr char CURSOR_HIDE[] = "\x1b[?25l";
constexpr size_t CURSOR_LEN = sizeof CURSOR_SHOW - 1;

// The bytes being written; with no data, only their length is counted.
struct Output {
    char* data;
    size_t cap;
    size_t len;
    bool full; // something did not fit
};

void Put(Output& out, const char* bytes, size_t len) {
    if (out.data == nullptr) {
        out.len += len;
        return;
    }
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

// A cursor move or an erase being priced; long enough for any two
// sequences.
struct Move {
    char bytes[32];
    size_t len;
};

void AddText(Move& move, const char* text) {
    move.len = AppendString(move.bytes, move.len, text);
}

void AddNumber(Move& move, int n) {
    move.len = AppendDecimal(move.bytes, move.len, n);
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
    if (cursor.wrap_pending || cursor.row != row || col <= cursor.col ||
        cells[cursor.col].width == 0 || (col < screen.cols && cells[col].width == 0)) {
        return -1;
    }
    long cost = 0;
    for (int c = cursor.col; c < col; ++c) {
        cost += cells[c].len;
    }
    return cost;
}

struct Encoder {
    const ScreenModel& screen;
    Output out;
    VtCursor cursor;
    int cells;  // cells written
    int erases; // erase commands
};

// Writes the frame's cells [from, to) of `row` from the cursor, which is on
// `from`.
void PutCells(Encoder& e, int row, int from, int to) {
    for (int col = from; col < to; ++col) {
        const ScreenCell& cell = e.screen.frame.cells[row][col];
        Put(e.out, cell.text, cell.len);
    }
    e.cells += to - from;
    e.cursor.col = to;
    if (to >= e.screen.cols) {
        e.cursor.col = e.screen.cols - 1;
        e.cursor.wrap_pending = true;
    }
}

void MoveCursorTo(Encoder& e, int col, int row) {
    VtCursor& cursor = e.cursor;
    if (cursor.col == col && cursor.row == row && !cursor.wrap_pending) {
        return;
    }
    Move move = CursorMove(cursor, col, row);
    long through = WriteThroughCost(e.screen, cursor, col, row);
    if (through >= 0 && static_cast<size_t>(through) <= move.len) {
        PutCells(e, row, cursor.col, col);
    } else {
        Put(e.out, move.bytes, move.len);
    }
    cursor = {col, row, false};
}

void MoveToFrameCursor(Encoder& e) {
    const ScreenGrid& frame = e.screen.frame;
    const VtCursor& cursor = e.cursor;
    // A frame cursor waiting to wrap is taken as on the last column: no
    // move can make a terminal's cursor wait.
    bool there = cursor.col == frame.col && cursor.row == frame.row &&
                 (cursor.wrap_pending == frame.wrap_pending || frame.wrap_pending);
    if (!there) {
        MoveCursorTo(e, frame.col, frame.row);
    }
}

void Erase(Encoder& e, const char* command) {
    Put(e.out, command, strlen(command));
    ++e.erases;
}

// Brings cells [from, to) of `row` to the frame, every one of them: the
// glyphs written, and each stretch of blanks written too or, where it is
// shorter, erased and stepped over.
void PutRowPart(Encoder& e, int row, int from, int to) {
    const ScreenCell* cells = e.screen.frame.cells[row];
    int col = from;
    while (col < to) {
        bool blank = IsBlankCell(cells[col]);
        int end = col + 1;
        while (end < to && IsBlankCell(cells[end]) == blank) {
            ++end;
        }
        MoveCursorTo(e, col, row);
        Move erase = {};
        AddSequence(erase, end - col, 'X');
        if (blank && static_cast<int>(erase.len + CursorMove(e.cursor, end, row).len) < end - col) {
            Put(e.out, erase.bytes, erase.len);
            ++e.erases;
        } else {
            PutCells(e, row, col, end);
        }
        col = end;
    }
}

// The changed cells, run by run. Where a run reaches the blank end of its
// row, an erase of the row's tail (or of everything below, when no row
// further down is drawn) replaces the blanks when it is shorter.
void PutChanges(Encoder& e) {
    const ScreenModel& screen = e.screen;
    const int drawn_rows = FrameRows(screen);
    int i = 0;
    while (i < screen.run_count) {
        const int row = screen.runs[i].row;
        const int row_end = FrameRowEnd(screen, row);
        int next_row = i;
        while (next_row < screen.run_count && screen.runs[next_row].row == row) {
            ++next_row;
        }
        const bool last = row + 1 >= drawn_rows;
        int k = i;
        for (; k < next_row; ++k) {
            const ScreenRun& run = screen.runs[k];
            if (run.col < row_end) {
                PutRowPart(e, row, run.col, run.end < row_end ? run.end : row_end);
            }
            if (run.end <= row_end) {
                continue;
            }
            // Blanks from here to the end of the row: what writing them and
            // those of the runs after would cost, a move between each two.
            const int from = run.col > row_end ? run.col : row_end;
            const int upto = last ? screen.run_count : next_row;
            long spaces = run.end - from;
            for (int j = k + 1; j < upto; ++j) {
                spaces += ERASE_COST + screen.runs[j].end - screen.runs[j].col;
            }
            if (spaces <= ERASE_COST) {
                MoveCursorTo(e, from, row);
                PutCells(e, row, from, run.end);
                continue;
            }
            MoveCursorTo(e, from, row);
            Erase(e, last ? ERASE_BELOW : ERASE_ROW_TAIL);
            if (last) {
                return;
            }
            break;
        }
        i = next_row;
    }
}

// The whole frame over a terminal whose content is unknown: every row
// written from its start and its tail erased, then everything below the last
// row drawn; no cell is blanked that the frame shows.
void PutWholeFrame(Encoder& e) {
    const ScreenModel& screen = e.screen;
    Put(e.out, HOME, sizeof HOME - 1);
    e.cursor = {0, 0, false};
    const int rows = FrameRows(screen);
    for (int row = 0; row < rows; ++row) {
        const int end = FrameRowEnd(screen, row);
        MoveCursorTo(e, 0, row);
        PutRowPart(e, row, 0, end);
        if (end < screen.cols) {
            MoveCursorTo(e, end, row);
            Erase(e, row + 1 == rows ? ERASE_BELOW : ERASE_ROW_TAIL);
        } else if (row + 1 == rows && rows < screen.rows) {
            MoveCursorTo(e, 0, rows);
            Erase(e, ERASE_BELOW);
        }
    }
    if (rows == 0) {
        Erase(e, ERASE_SCREEN); // the cursor is home
    }
}

// Whether the frame could start from a cleared screen without any cell it
// shows going blank in between: every cell the frame shows is blank on the
// terminal now. Only asked when many cells are to be blanked, the one case a
// clear pays for.
bool MayEraseScreen(const ScreenModel& screen) {
    constexpr int FEWEST_BLANKED = 16;
    if (screen.clear_first) {
        return false;
    }
    int blanked = 0;
    for (int i = 0; i < screen.run_count; ++i) {
        const ScreenRun& run = screen.runs[i];
        for (int col = run.col; col < run.end; ++col) {
            blanked += IsBlankCell(screen.frame.cells[run.row][col]) &&
                       !IsBlankCell(screen.shown.cells[run.row][col]);
        }
    }
    if (blanked < FEWEST_BLANKED) {
        return false;
    }
    const ScreenGrid& frame = screen.frame;
    for (int row = 0; row < frame.used_rows; ++row) {
        for (int col = 0; col < frame.used_cols; ++col) {
            if (!IsBlankCell(frame.cells[row][col]) && !IsBlankCell(screen.shown.cells[row][col])) {
                return false;
            }
        }
    }
    return true;
}

// The frame's glyphs alone, on a screen just erased.
void PutOnErasedScreen(Encoder& e) {
    const ScreenModel& screen = e.screen;
    Erase(e, ERASE_SCREEN);
    for (int i = 0; i < screen.run_count; ++i) {
        const ScreenRun& run = screen.runs[i];
        const ScreenCell* cells = screen.frame.cells[run.row];
        int col = run.col;
        while (col < run.end) {
            if (IsBlankCell(cells[col])) {
                ++col;
                continue;
            }
            int end = col + 1;
            while (end < run.end && !IsBlankCell(cells[end])) {
                ++end;
            }
            MoveCursorTo(e, col, run.row);
            PutCells(e, run.row, col, end);
            col = end;
        }
    }
}

enum class Plan : uint8_t { CHANGES, ERASED_SCREEN, WHOLE_FRAME };

// The bytes of `plan`, inside synchronized-output markers when they change
// any cell; room for the marker is kept in front and given back when they
// only move the cursor.
void Encode(const ScreenModel& screen, Plan plan, CursorChange cursor, Output& out) {
    const ScreenGrid& shown = screen.shown;
    Encoder e = {screen, out, {shown.col, shown.row, shown.wrap_pending}, 0, 0};
    Put(e.out, SYNC_BEGIN, SYNC_LEN);
    if (cursor != CursorChange::NONE) {
        Put(e.out, cursor == CursorChange::SHOW ? CURSOR_SHOW : CURSOR_HIDE, CURSOR_LEN);
    }
    switch (plan) {
    case Plan::CHANGES:
        PutChanges(e);
        break;
    case Plan::ERASED_SCREEN:
        PutOnErasedScreen(e);
        break;
    case Plan::WHOLE_FRAME:
        PutWholeFrame(e);
        break;
    }
    MoveToFrameCursor(e);
    if (e.cells > 0 || e.erases > 0) {
        Put(e.out, SYNC_END, SYNC_LEN);
    } else {
        if (e.out.data != nullptr && !e.out.full) {
            memmove(e.out.data, e.out.data + SYNC_LEN, e.out.len - SYNC_LEN);
        }
        e.out.len -= SYNC_LEN;
    }
    out = e.out;
}

size_t Measure(const ScreenModel& screen, Plan plan) {
    Output out = {nullptr, 0, 0, false};
    Encode(screen, plan, CursorChange::NONE, out);
    return out.len;
}

// The bytes of the shortest plan that is safe for the frame; false when they
// do not fit in `cap`.
bool EncodeChosen(const ScreenModel& screen, Plan plan, CursorChange cursor, char* data, size_t cap,
                  size_t* len) {
    if (plan == Plan::CHANGES && MayEraseScreen(screen) &&
        Measure(screen, Plan::ERASED_SCREEN) < Measure(screen, Plan::CHANGES)) {
        plan = Plan::ERASED_SCREEN;
    }
    Output out = {data, cap, 0, false};
    Encode(screen, plan, cursor, out);
    *len = out.full ? 0 : out.len;
    return !out.full;
}

Plan FramePlan(const ScreenModel& screen) {
    return screen.clear_first ? Plan::WHOLE_FRAME : Plan::CHANGES;
}

} // namespace

size_t EncodeFrameAndCursor(ScreenModel& screen, CursorChange cursor, char* out, size_t cap,
                            bool* drawn) {
    FindChanges(screen);
    size_t len = 0;
    *drawn = false;
    if (!EncodeChosen(screen, FramePlan(screen), cursor, out, cap, &len)) {
        return 0;
    }
    CommitFrame(screen);
    *drawn = len > (cursor == CursorChange::NONE ? 0 : CURSOR_LEN);
    return len;
}

size_t EncodeFrame(ScreenModel& screen, char* out, size_t cap) {
    bool drawn = false;
    return EncodeFrameAndCursor(screen, CursorChange::NONE, out, cap, &drawn);
}

size_t EncodeRepaint(ScreenModel& screen, char* out, size_t cap) {
    ForgetShown(screen);
    return EncodeFrame(screen, out, cap);
}

size_t EncodeCursorShown(bool shown, char* out) {
    memcpy(out, shown ? CURSOR_SHOW : CURSOR_HIDE, CURSOR_LEN);
    return CURSOR_LEN;
}

size_t EncodeCursorPosition(int row, int col, char* out) {
    Move move = {};
    AddText(move, "\x1b[");
    AddNumber(move, row);
    AddText(move, ";");
    AddNumber(move, col);
    AddText(move, "H");
    memcpy(out, move.bytes, move.len);
    return move.len;
}

size_t EncodeLinesUp(int rows, char* out) {
    Move move = {};
    AddText(move, "\r");
    if (rows > 0) {
        AddText(move, "\x1b[");
        AddNumber(move, rows);
        AddText(move, "A");
    }
    memcpy(out, move.bytes, move.len);
    return move.len;
}

size_t EncodeEraseBelow(char* out) {
    memcpy(out, ERASE_BELOW, sizeof ERASE_BELOW - 1);
    return sizeof ERASE_BELOW - 1;
}

size_t EncodeClearScreen(char* out) {
    Move move = {};
    AddText(move, HOME);
    AddText(move, ERASE_SCREEN);
    memcpy(out, move.bytes, move.len);
    return move.len;
}
