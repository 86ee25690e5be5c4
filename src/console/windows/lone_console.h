// Whether the game waits for a key before its console window closes. Pure:
// tests hand it what the console tells.
#pragma once

#include "platform/windows_api.h"

struct ConsoleOwners {
    DWORD processes = 0;            // GetConsoleProcessList's count; 0 when it failed
    bool output_is_console = false; // else nobody reads the board there
    // The console is a Unix terminal's (wine run from a shell): the terminal
    // stays once the game ends, as a shell's window does.
    bool terminal_behind = false;
};

// Alone on its console, the game's window is one that Explorer (a double
// click) made for it and closes as the game ends; started from cmd,
// PowerShell or Windows Terminal, the shell shares the console and the
// window stays.
bool WaitsBeforeClosing(const ConsoleOwners& owners);

// Shift, Ctrl, Alt and the Windows keys alone: not a key a player presses
// to close the window.
bool IsModifierKey(WORD vk);
