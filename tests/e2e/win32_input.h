// Windows Terminal's win32-input-mode as the harness's terminal speaks it:
// while the program has it on (`CSI ? 9001 h`), every key down and up goes
// as a record of the Windows console's key event, `CSI Vk ; Sc ; Uc ; Kd ;
// Cs ; Rc _`.
#pragma once

#include <string>

#include "kitty.h"

namespace e2e {

// The record of one key event, a down for a press or a repeat: `repeats`
// above 1 tells a repeat whose key was not seen down.
std::string EncodeWin32Key(const Key& key, KeyAction action, int repeats = 1);

// What typing ASCII `text` sends: a down and an up for each character,
// control codes as Ctrl and their letter.
std::string EncodeWin32Text(const std::string& text);

} // namespace e2e
