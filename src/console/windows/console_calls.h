// The Windows calls the console device makes, through one table, so that a
// test can put a recorded console (a fake of these few calls) in place of
// the real one before the console opens. The table starts out holding the
// real functions.
#pragma once

#include "platform/windows_api.h"

#include <cstdint>

struct ConsoleCalls {
    HANDLE(WINAPI* get_std_handle)(DWORD);
    HANDLE(WINAPI* open_input)(); // CONIN$, read and write
    BOOL(WINAPI* get_mode)(HANDLE, LPDWORD);
    BOOL(WINAPI* set_mode)(HANDLE, DWORD);
    BOOL(WINAPI* get_info)(HANDLE, PCONSOLE_SCREEN_BUFFER_INFO);
    BOOL(WINAPI* get_cursor)(HANDLE, PCONSOLE_CURSOR_INFO);
    BOOL(WINAPI* set_cursor)(HANDLE, const CONSOLE_CURSOR_INFO*);
    BOOL(WINAPI* set_cursor_position)(HANDLE, COORD);
    BOOL(WINAPI* set_window)(HANDLE, BOOL, const SMALL_RECT*);
    BOOL(WINAPI* write)(HANDLE, const VOID*, DWORD, LPDWORD, LPVOID);
    BOOL(WINAPI* write_file)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI* fill_characters)(HANDLE, WCHAR, DWORD, COORD, LPDWORD);
    BOOL(WINAPI* fill_attributes)(HANDLE, WORD, DWORD, COORD, LPDWORD);
    DWORD(WINAPI* wait)(HANDLE, DWORD);
    BOOL(WINAPI* read_input)(HANDLE, PINPUT_RECORD, DWORD, LPDWORD);
    BOOL(WINAPI* flush_input)(HANDLE);
    BOOL(WINAPI* read_line)(HANDLE, LPVOID, DWORD, LPDWORD, LPVOID);
    DWORD(WINAPI* process_list)(LPDWORD, DWORD);
    UINT(WINAPI* get_input_code_page)();
    UINT(WINAPI* get_output_code_page)();
    BOOL(WINAPI* set_input_code_page)(UINT);
    BOOL(WINAPI* set_output_code_page)(UINT);
    BOOL(WINAPI* set_ctrl_handler)(PHANDLER_ROUTINE, BOOL);
    void(WINAPI* exit_process)(UINT);
    // Under wine, whether the console is a Unix terminal's (lone_console.h).
    bool (*terminal_console)();
    // The clock and the sleep, in microseconds, so that a recorded console
    // can play a game in no time.
    int64_t (*now_us)();
    void (*sleep_ms)(DWORD);
};

extern ConsoleCalls console_calls;

// Waits until no call of the table that changes the console is under way,
// and lets none start on another thread from then on: a way out takes it
// before it puts the console back and ends the process.
void HoldConsoleOutput();
