// The console as the game found it: saved at the start, put back once,
// whichever way out comes first, the cursor below the drawing.
#include "console/windows/windows_device.h"

namespace {

// The cursor below the frames' drawing (or left where text put it), from
// any thread: the shell's prompt comes back under the board.
void PlaceCursorBelowDrawing() {
    LONG rows = device.drawn_rows;
    Window w;
    if (rows < 0 || !device.output_is_console || !ReadWindow(w)) {
        return;
    }
    int row = w.top + rows;
    row = row < w.buffer_rows ? row : w.buffer_rows - 1;
    api.set_cursor_position(device.output,
                            COORD{static_cast<SHORT>(w.left), static_cast<SHORT>(row)});
}

} // namespace

void SaveConsole() {
    device.found.input_saved = api.get_mode(device.input, &device.found.input_mode) != 0;
    device.found.output_saved = api.get_mode(device.output, &device.found.output_mode) != 0 &&
                                api.get_cursor(device.output, &device.found.cursor) != 0;
    device.found.input_code_page = api.get_input_code_page();
    device.found.output_code_page = api.get_output_code_page();
}

// Puts back modes, code pages and cursor. Runs once, whichever way out
// comes first (normal exit on the main thread, a control event on the
// handler's thread).
void RestoreConsole() {
    HoldConsoleOutput(); // the other way out, come second, waits here for the end
    if (InterlockedExchange(&device.restored, 1) != 0) {
        return;
    }
    PlaceCursorBelowDrawing();
    if (device.found.input_saved) {
        api.set_mode(device.input, device.found.input_mode);
    }
    if (device.found.output_saved) {
        api.set_mode(device.output, device.found.output_mode);
        api.set_cursor(device.output, &device.found.cursor);
    }
    api.set_input_code_page(device.found.input_code_page);
    api.set_output_code_page(device.found.output_code_page);
    if (device.found.timer_raised) {
        timeEndPeriod(1);
    }
}

// Ctrl+C, Ctrl+Break and closing the window end the game where it is: the
// console is put back, the cursor below the drawing, and nothing more runs,
// so no score is saved.
BOOL WINAPI HandleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        RestoreConsole();
        api.exit_process(STATUS_CONTROL_C_EXIT);
        return TRUE;
    default:
        return FALSE;
    }
}
