/*
 * Runs terminal output through libvterm and checks that the resulting screen matches the model's
 * frame. EmulatorColumns and FrameColumns turn both sides into one string per column under the
 * same convention, so FrameMismatch can compare whole rows as vectors, and it looks at the cursor
 * only once every row agrees. The Emulator passed between the calls is a plain handle with no
 * destructor, so whoever opens it must also close it.
 */
#include "screen_emulator.h"

#include "utf8.h"

#include <vterm.h>

namespace {

// An empty column prints as "|", so the right half of a wide glyph still shows in a failure
// message.
std::string Quoted(const std::vector<std::string>& columns) {
    std::string text = "\"";
    for (const std::string& column : columns) {
        text += column.empty() ? "|" : column;
    }
    return text + "\"";
}

} // namespace

// libvterm takes rows before columns, the reverse of the order here.
Emulator OpenEmulator(int cols, int rows) {
    VTerm* vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    return {vt, screen, cols, rows};
}

// The screen belongs to the VTerm and goes with it, so neither pointer may be used afterwards.
void CloseEmulator(Emulator& emulator) {
    vterm_free(emulator.vt);
    emulator.vt = nullptr;
}

void Feed(Emulator& emulator, const std::string& bytes) {
    if (!bytes.empty()) {
        vterm_input_write(emulator.vt, bytes.data(), bytes.size());
    }
}

void ResizeEmulator(Emulator& emulator, int cols, int rows) {
    vterm_set_size(emulator.vt, rows, cols);
    emulator.cols = cols;
    emulator.rows = rows;
}

std::vector<std::string> EmulatorColumns(const Emulator& emulator, int row) {
    std::vector<std::string> columns;
    for (int col = 0; col < emulator.cols; ++col) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(emulator.screen, {row, col}, &cell);
        std::string text;
        if (cell.chars[0] == 0) {
            text = " ";
        }
        // libvterm marks the right half of a wide glyph with -1 in chars[0], which ends this loop
        // at once and leaves "". The count bounds a cell whose characters fill the array with no
        // closing 0.
        for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0 &&
                        cell.chars[k] != static_cast<uint32_t>(-1);
             ++k) {
            AppendUtf8(text, cell.chars[k]);
        }
        columns.push_back(text);
    }
    return columns;
}

std::vector<std::string> FrameColumns(const ScreenModel& screen, int row) {
    std::vector<std::string> columns;
    for (int col = 0; col < screen.cols; ++col) {
        const ScreenCell& cell = screen.frame.cells[row][col];
        std::string text(cell.text, cell.len);
        // Text "x " of width 2 becomes "x" and " ", and the extra step skips its second cell. The
        // size check keeps a lone space from becoming "".
        if (cell.width == 2 && text.size() > 1 && text.back() == ' ') {
            text.pop_back();
            columns.push_back(text);
            columns.push_back(" ");
            ++col;
        } else if (cell.width != 0) {
            columns.push_back(text);
        } else {
            columns.push_back("");
        }
    }
    return columns;
}

void EmulatorCursor(const Emulator& emulator, int* col, int* row) {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(emulator.vt), &pos);
    *col = pos.col;
    *row = pos.row;
}

std::string FrameMismatch(const Emulator& emulator, const ScreenModel& screen, bool cursor) {
    for (int row = 0; row < screen.rows; ++row) {
        std::vector<std::string> shown = EmulatorColumns(emulator, row);
        // Columns beyond the model's width are not compared.
        shown.resize(static_cast<size_t>(screen.cols));
        std::vector<std::string> frame = FrameColumns(screen, row);
        if (shown != frame) {
            return "row " + std::to_string(row) + " shows " + Quoted(shown) + ", the frame has " +
                   Quoted(frame);
        }
    }
    if (!cursor) {
        return "";
    }
    int col = 0, row = 0;
    EmulatorCursor(emulator, &col, &row);
    // Waiting to wrap after a wide glyph (not a padded narrow one) in the
    // last two columns, libvterm reports the cursor on the glyph's left half.
    const ScreenGrid& frame = screen.frame;
    // With 80 columns and a wide glyph in 78 and 79, the frame's cursor is on 79 and libvterm's 78
    // is accepted too.
    const ScreenCell* last = &frame.cells[frame.row][frame.col];
    bool after_wide = frame.wrap_pending && frame.col > 0 && last->width == 0 &&
                      last[-1].text[last[-1].len - 1] != ' ';
    if ((col != frame.col && !(after_wide && col == frame.col - 1)) || row != frame.row) {
        return "the cursor is on column " + std::to_string(col) + ", row " + std::to_string(row) +
               ", not " + std::to_string(frame.col) + ", " + std::to_string(frame.row);
    }
    return "";
}
