// Which characters every terminal and console draws two columns wide; the
// rest of the game's double-byte characters may be drawn in one.
#pragma once

#include <cstdint>

// Whether code point `cp` is drawn two columns wide in any case.
bool IsWideCodePoint(uint32_t cp);
