// What the files of the Windows console device share: its state, the
// window, and each concern's entry points. Only those files include this.
#pragma once

#include "platform/windows_api.h"

#include "console/device.h"
#include "console/windows/console_calls.h"

inline ConsoleCalls& api = console_calls;

struct SavedConsole {
    DWORD input_mode = 0;
    DWORD output_mode = 0;
    UINT input_code_page = 0;
    UINT output_code_page = 0;
    CONSOLE_CURSOR_INFO cursor = {};
    bool input_saved = false;
    bool output_saved = false; // mode and cursor
    bool timer_raised = false; // timeBeginPeriod(1) is in force
};

// The device's whole state.
struct WindowsDevice {
    HANDLE input = INVALID_HANDLE_VALUE; // the console's keyboard, whatever stdin is
    HANDLE output = INVALID_HANDLE_VALUE;
    bool stdin_is_console = false;
    bool output_is_console = false;
    bool vt_output = false;
    bool lone_console = false;     // decided at start-up (lone_console.h)
    bool terminal_console = false; // wine's console of a Unix terminal
    KeyState keys;
    SavedConsole found;
    LONG restored = 0;             // set once the console has been put back
    LONG volatile drawn_rows = -1; // DeviceSetDrawnRows; read by the control handler
    // The size last told to the core.
    int told_cols = 0;
    int told_rows = 0;
    bool resize_event = false; // a WINDOW_BUFFER_SIZE_EVENT since the last look
};

extern WindowsDevice device;

// The part of the buffer the player sees.
struct Window {
    int top = 0, left = 0;
    int cols = 0, rows = 0;
    int buffer_cols = 0, buffer_rows = 0;
    WORD attributes = 0;
};

// Reads the window; false when the console tells nothing or shows no cell.
bool ReadWindow(Window& w);

// The console as found, put back once on every way out
// (windows/saved_console.cpp).
void SaveConsole();
void RestoreConsole();
// Ctrl+C, Ctrl+Break and closing the window.
BOOL WINAPI HandleControl(DWORD event);

// UTF-16 to the console (windows/console_output.cpp): `text` as it is, and
// the device's UTF-8 (to a file or a pipe as code page 949).
void WriteWide(const WCHAR* text, size_t len);
void WriteUtf8(const char* bytes, size_t len);

// Drawing through the console API, where it takes no VT sequences
// (windows/api_drawing.cpp).
extern const DeviceDrawing API_DRAWING;

// The keyboard (windows/console_input.cpp): waits up to `timeout_ms` and
// applies what arrived, false once the input is gone; and the name, one
// word typed at the console.
bool PumpInput(DWORD timeout_ms);
void ReadConsoleName(const TextCodec& codec, char* name, size_t size);

// The start-up probe of how the console draws and whether it honours VT
// sequences, and the key a console of the game's own waits for before it
// closes (windows/console_probe.cpp).
void ProbeConsole(DeviceInfo& info);
void WaitForClosingKey(TextCodec& codec);
