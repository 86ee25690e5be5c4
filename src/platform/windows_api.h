// <windows.h> for the Windows build. The game names its keys and modifiers
// itself (console/keys/virtual_keys.h, console/keys/key_event.h) with the
// same values as Windows does, so the platform's macros of those names are
// dropped here, before the game's headers are included. Only files of the
// Windows build include this.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <mmsystem.h>

#undef VK_LEFT
#undef VK_UP
#undef VK_RIGHT
#undef VK_DOWN
#undef VK_BACK
#undef VK_TAB
#undef VK_RETURN
#undef VK_ESCAPE
#undef VK_SPACE
#undef VK_PRIOR
#undef VK_NEXT
#undef VK_END
#undef VK_HOME
#undef VK_INSERT
#undef VK_DELETE
#undef VK_F1
#undef MOD_SHIFT
#undef MOD_ALT
