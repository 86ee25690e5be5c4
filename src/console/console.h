// The console services that the rest of the game uses. Everything that knows
// about the terminal (its encoding, its escape sequences, raw mode, signals)
// lives behind this header; the game's own texts are code page 949 byte
// strings and go through PrintText unchanged.
#pragma once

#include <cstddef>

// Virtual-key codes of the four arrow keys, as the game samples them.
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;

// Formats `text` like printf and shows it at the cursor, converted from code
// page 949 to the terminal's encoding. Output is ordered and reaches the
// terminal before the program next blocks (a key wait, the frame wait, the
// name read, exit).
void PrintText(const char* text, ...) __attribute__((format(printf, 1, 2)));

// The next output starts at column x, row y (0-based, top-left). A negative
// coordinate is ignored and the cursor stays where it is.
void MoveCursor(int x, int y);

// Blanks the screen and homes the cursor. Also paces the game: returns no
// sooner than one frame period after the previous call.
void ClearScreen();

// Blocks until a key that types a character or has a two-part code is
// pressed. Keys with a two-part code leave their second part pending, so the
// next call returns at once. Nothing is echoed.
void WaitKey();

// Whether the key `vk` is down at this sample. Never blocks.
bool IsKeyDown(int vk);

// --- Session of the program with its terminal ------------------------------

// Opens the keyboard (the controlling terminal). On failure prints one line
// on standard error and returns false; the caller then exits non-zero.
bool OpenConsole();

// Reads one word from standard input (in the terminal's encoding) into
// `name` as code page 949, NUL-terminated, at most size - 1 bytes, cut only
// at a character boundary. End of input leaves the name empty.
void ReadName(char* name, size_t size);

// Enters the raw keyboard mode the game plays in. The terminal is restored
// on every way out: normal exit and the terminating signals.
void StartRawMode();
