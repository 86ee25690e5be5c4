// The X server's keyboard, where the terminal is a window on it: the four
// arrows' state, for a terminal that reports no key releases. The X library
// is loaded at run time, so that neither the build nor the package needs
// it; without it, a display, the terminal's window (WINDOWID) or a quick
// answer there is no such keyboard, and the keys come from the terminal's
// bytes alone.
#pragma once

#include "console/keys/held_arrows.h"
#include "console/keys/key_state.h"

// Opens the display named by DISPLAY, if the terminal names its window.
// False when there is none; nothing below then asks anything.
bool OpenXKeyboard();

// The report for keys just read from the terminal (held_arrows.h): the X
// server is asked only where the terminal reports no releases.
ArrowsReport ArrowsForKeys(const KeyState& keys);

// Lets go of the arrows held by the X server's word that it now reports up,
// or that it can no longer report (the focus has left the terminal's
// window, the path was turned off).
void FollowHeldArrows(KeyState& keys);
