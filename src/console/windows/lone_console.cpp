/*
 * Compares the values passed in and makes no console call.
 */
#include "console/windows/lone_console.h"

bool WaitsBeforeClosing(const ConsoleOwners& owners) {
    // A failed count, 0, means no wait.
    return owners.processes == 1 && owners.output_is_console && !owners.terminal_behind;
}

bool IsModifierKey(WORD vk) {
    constexpr WORD SHIFT = 0x10, CONTROL = 0x11, MENU = 0x12, LWIN = 0x5B, RWIN = 0x5C,
                   CAPITAL = 0x14, LSHIFT = 0xA0, RMENU = 0xA5;
    // 0xA3, right Ctrl, matches through the range.
    return vk == SHIFT || vk == CONTROL || vk == MENU || vk == LWIN || vk == RWIN ||
           vk == CAPITAL || (vk >= LSHIFT && vk <= RMENU);
}
