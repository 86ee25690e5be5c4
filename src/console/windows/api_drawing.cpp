// Drawing through the console API, for a console that takes no VT
// sequences: positions in the window, the frame's changed cells written
// whole.
#include "console/windows/windows_device.h"

#include "console/windows/windows_text.h"

namespace {

// A row below the window scrolls it, and one below the buffer scrolls the
// buffer, as line feeds at its last row do.
void PlaceCursor(int x, int y) {
    Window w;
    if (!ReadWindow(w)) {
        return;
    }
    int col = w.left + (x < w.cols ? x : w.cols - 1);
    int row = w.top + y;
    if (row >= w.buffer_rows) {
        api.set_cursor_position(device.output, COORD{0, static_cast<SHORT>(w.buffer_rows - 1)});
        for (int i = row - w.buffer_rows + 1; i > 0; --i) {
            WriteWide(L"\n", 1);
        }
        row = w.buffer_rows - 1;
    }
    api.set_cursor_position(device.output, COORD{static_cast<SHORT>(col), static_cast<SHORT>(row)});
}

// Row by row: a window narrower than its buffer is a rectangle of it. A
// window that followed the cursor sideways (made narrower than the drawing)
// is brought back to the buffer's left edge, where the picture starts.
void BlankScreen() {
    Window w;
    if (!ReadWindow(w)) {
        return;
    }
    if (w.left != 0) {
        SMALL_RECT left_edge = {0, static_cast<SHORT>(w.top), static_cast<SHORT>(w.cols - 1),
                                static_cast<SHORT>(w.top + w.rows - 1)};
        if (!api.set_window(device.output, TRUE, &left_edge) || !ReadWindow(w)) {
            return;
        }
    }
    DWORD done = 0;
    for (int row = 0; row < w.rows; ++row) {
        COORD start = {static_cast<SHORT>(w.left), static_cast<SHORT>(w.top + row)};
        api.fill_characters(device.output, L' ', static_cast<DWORD>(w.cols), start, &done);
        api.fill_attributes(device.output, w.attributes, static_cast<DWORD>(w.cols), start, &done);
    }
    api.set_cursor_position(device.output,
                            COORD{static_cast<SHORT>(w.left), static_cast<SHORT>(w.top)});
}

char row_text[MAX_SCREEN_COLS * MAX_CELL_TEXT];
// Every cell of the screen, each at most as many UTF-16 units as its UTF-8
// bytes.
WCHAR frame_wide[MAX_SCREEN_ROWS * MAX_SCREEN_COLS * MAX_CELL_TEXT];
constexpr size_t FRAME_WIDE_UNITS = sizeof frame_wide / sizeof frame_wide[0];

void DrawRun(const ScreenModel& screen, const ScreenRun& run, const Window& w) {
    size_t bytes = RunText(screen, run, row_text, sizeof row_text);
    api.set_cursor_position(device.output, COORD{static_cast<SHORT>(w.left + run.col),
                                                 static_cast<SHORT>(w.top + run.row)});
    WriteWide(frame_wide, WidenUtf8(row_text, bytes, frame_wide, FRAME_WIDE_UNITS));
}

// The changed cells: everything from the first changed cell to the last,
// the unchanged ones between written as they are, in one write from one
// cursor move. The console shows a write whole (wine's console even draws
// each write as it comes), so the heart never leaves one cell before it
// reaches the next; rows in between are written to the picture's width,
// where the buffer wraps them to the next. A picture narrower than the
// buffer (a window narrower than it) gets each run on its own.
bool DrawFrame(ScreenModel& screen) {
    int runs = FindChanges(screen);
    bool cleared = screen.clear_first;
    if (cleared) {
        BlankScreen();
    }
    Window w;
    if (runs > 0 && ReadWindow(w)) {
        if (screen.cols != w.buffer_cols || w.left != 0) {
            for (int i = 0; i < runs; ++i) {
                DrawRun(screen, screen.runs[i], w);
            }
        } else {
            const ScreenRun& first = screen.runs[0];
            const ScreenRun& last = screen.runs[runs - 1];
            size_t len = 0;
            COORD from = {static_cast<SHORT>(first.col), static_cast<SHORT>(w.top + first.row)};
            for (int row = first.row; row <= last.row; ++row) {
                ScreenRun part = {static_cast<int16_t>(row),
                                  static_cast<int16_t>(row == first.row ? first.col : 0),
                                  static_cast<int16_t>(row == last.row ? last.end : screen.cols)};
                size_t bytes = RunText(screen, part, row_text, sizeof row_text);
                size_t units = WidenUtf8(row_text, bytes, frame_wide + len, FRAME_WIDE_UNITS - len);
                len += units;
                // A row the console counts in other cells than the picture
                // (wine's console gives a Hangul syllable one) would not wrap
                // where the picture does: the next row gets a move of its own.
                if (row < last.row && units != static_cast<size_t>(part.end - part.col)) {
                    api.set_cursor_position(device.output, from);
                    WriteWide(frame_wide, len);
                    len = 0;
                    from = {0, static_cast<SHORT>(w.top + row + 1)};
                }
            }
            api.set_cursor_position(device.output, from);
            WriteWide(frame_wide, len);
        }
    }
    CommitFrame(screen);
    return runs > 0 || cleared;
}

void ShowCursor(bool shown) {
    CONSOLE_CURSOR_INFO cursor = device.found.cursor;
    cursor.bVisible = shown && device.found.cursor.bVisible;
    if (cursor.dwSize == 0) {
        cursor.dwSize = 25;
    }
    api.set_cursor(device.output, &cursor);
}

} // namespace

const DeviceDrawing API_DRAWING = {PlaceCursor, BlankScreen, DrawFrame, ShowCursor};
