// The console device on the Windows console. Output goes as UTF-16 through
// WriteConsoleW: VT bytes where the console really honours them, else drawn
// through the console API (DeviceDrawing). Every position is taken in the
// console's window, not its buffer: escape sequences address the window, and
// a console's default buffer is thousands of rows taller than what a player
// sees. Keys come from the console's own key events (windows_keys.h); a
// window or buffer that changes size is noticed and repainted. The modes,
// code pages and cursor go back exactly as found on every way out.
#include "console/windows/windows_device.h"

#include "console/text/read_name.h"
#include "console/windows/lone_console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

WindowsDevice device;

bool ReadWindow(Window& w) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!api.get_info(device.output, &info)) {
        return false;
    }
    w.top = info.srWindow.Top;
    w.left = info.srWindow.Left;
    w.cols = info.srWindow.Right - info.srWindow.Left + 1;
    w.rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    w.buffer_cols = info.dwSize.X;
    w.buffer_rows = info.dwSize.Y;
    w.attributes = info.wAttributes;
    return w.cols > 0 && w.rows > 0;
}

namespace {

// How often the idle wait looks at the window's size: a console whose
// buffer is taller than its window reports no event when only the window's
// height changes.
constexpr DWORD WINDOW_POLL_MS = 250;

// The next DeviceTakeChanges then reports it at once.
bool WindowChanged() {
    Window w;
    device.resize_event =
        device.resize_event ||
        (ReadWindow(w) && (w.cols != device.told_cols || w.rows != device.told_rows));
    return device.resize_event;
}

} // namespace

// --- The device ------------------------------------------------------------------

bool DeviceOpen(DeviceInfo& info, TextCodec& codec) {
    DWORD mode = 0;
    device.stdin_is_console = api.get_mode(api.get_std_handle(STD_INPUT_HANDLE), &mode) != 0;
    device.output = api.get_std_handle(STD_OUTPUT_HANDLE);
    device.output_is_console = api.get_mode(device.output, &mode) != 0;
    // The keys come from the console itself, as _getch reads them, even
    // when the name comes from a redirected standard input.
    device.input = api.open_input();
    if (device.input == INVALID_HANDLE_VALUE || api.get_mode(device.input, &mode) == 0) {
        // "maze: 콘솔을 열 수 없습니다"
        fprintf(stderr, "maze: \xc4\xdc\xbc\xd6\xc0\xbb \xbf\xad \xbc\xf6 "
                        "\xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9\n");
        return false;
    }
    info.encoding = TerminalEncoding::UTF8;
    if (!OpenCodec(codec, info.encoding)) {
        fprintf(stderr, "maze: this Windows cannot convert code page 949\n");
        return false;
    }
    DWORD processes[4];
    device.terminal_console = api.terminal_console();
    device.lone_console = WaitsBeforeClosing(ConsoleOwners{
        api.process_list(processes, 4), device.output_is_console, device.terminal_console});
    SaveConsole();
    api.set_ctrl_handler(HandleControl, TRUE);
    return true;
}

void DeviceReadName(const TextCodec& codec, char* name, size_t size) {
    if (size == 0) {
        return;
    }
    if (device.stdin_is_console) {
        ReadConsoleName(codec, name, size);
        return;
    }
    // The game's own bytes from a redirected standard input, read as a
    // terminal in a Korean locale sends them: they pass through.
    static TextCodec stream;
    if (OpenCodec(stream, TerminalEncoding::CP949)) {
        ReadNameFrom(stdin, stream, name, size);
    }
}

void DeviceStart(DeviceInfo& info, TextCodec&, int* cols, int* rows) {
    // Key events one by one, no echo, window events; Ctrl+C still reaches
    // the handler. QuickEdit off, so that a click selects nothing and
    // pauses no output; VT input off, so that keys come as key events.
    DWORD input_mode =
        (device.found.input_mode | ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT |
         ENABLE_EXTENDED_FLAGS) &
        ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT |
                            ENABLE_QUICK_EDIT_MODE | ENABLE_VIRTUAL_TERMINAL_INPUT);
    api.set_mode(device.input, input_mode);
    device.found.timer_raised =
        timeBeginPeriod(1) == TIMERR_NOERROR; // deadlines to the millisecond
    device.keys.reports_releases = true;
    Window w;
    if (device.output_is_console && ReadWindow(w)) {
        ProbeConsole(info);
        info.drawing = device.vt_output ? nullptr : &API_DRAWING;
        info.screen = true;
        *cols = device.told_cols = w.cols;
        *rows = device.told_rows = w.rows;
    }
}

KeyState& DeviceKeys() {
    return device.keys;
}

void DeviceWrite(const char* bytes, size_t len) {
    WriteUtf8(bytes, len);
}

bool DeviceReadKeys(DeviceInfo&, int timeout_ms) {
    return PumpInput(timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
}

void DeviceAwaitInput() {
    while (!WindowChanged()) {
        DWORD ready = api.wait(device.input, WINDOW_POLL_MS);
        if (ready != WAIT_TIMEOUT) {
            return; // input, or a keyboard gone: the next read tells
        }
    }
}

void DeviceSleepUntil(int64_t deadline_us) {
    for (int64_t now = api.now_us(); now < deadline_us; now = api.now_us()) {
        api.sleep_ms(static_cast<DWORD>((deadline_us - now + 999) / 1000));
    }
}

int64_t DeviceNowUs() {
    return api.now_us();
}

// A new buffer reflows or cuts what the window shows, even at the same
// size; a window of a new size shows other rows. Without an event the
// window is looked at every WINDOW_POLL_MS: asking the console costs a
// frame more than all else it does while nothing changes.
int DeviceTakeChanges(int* cols, int* rows) {
    static int64_t looked_us = 0;
    int64_t now = api.now_us();
    if (!device.resize_event && now - looked_us < WINDOW_POLL_MS * int64_t{1000}) {
        return 0;
    }
    looked_us = now;
    Window w;
    if (!device.output_is_console || !ReadWindow(w)) {
        return 0;
    }
    bool changed = device.resize_event || w.cols != device.told_cols || w.rows != device.told_rows;
    device.resize_event = false;
    if (!changed) {
        return 0;
    }
    *cols = device.told_cols = w.cols;
    *rows = device.told_rows = w.rows;
    return DEVICE_RESIZED;
}

void DeviceSetDrawnRows(int rows) {
    InterlockedExchange(&device.drawn_rows, rows);
}

void DeviceHangUp() {
    RestoreConsole();
    api.exit_process(STATUS_CONTROL_C_EXIT);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

void DeviceClose(TextCodec& codec) {
    // Without this wait, a window that Explorer opened for the game would
    // close the moment the score board is printed, before anyone reads it.
    if (device.lone_console) {
        WaitForClosingKey(codec);
    }
    RestoreConsole();
}
