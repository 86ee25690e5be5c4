// The console services that the rest of the game uses. Everything that knows
// about the terminal (its encoding, its escape sequences, raw mode, signals)
// lives behind this header: the console core (console_core.cpp) over one
// platform device (device.h). The game's own texts are code page 949 byte
// strings and go through PrintText unchanged.
#pragma once

#include <cstddef>

#include "console/keys/virtual_keys.h"

// Formats `text` like printf and shows it at the cursor, converted from code
// page 949 to the terminal's encoding. Output is ordered and reaches the
// terminal before the program next blocks (a key wait, the frame wait, the
// name read, exit).
void PrintText(const char* text, ...) __attribute__((format(printf, 1, 2)));

// Puts everything printed so far on the terminal now, for a caller that is
// about to spend time before the program next blocks (the music's fade at
// exit, after the score board).
void FlushText();

// The next output starts at column x, row y (0-based, top-left of the
// visible screen). A negative coordinate, or a column at or past the right
// edge, is ignored and the cursor stays where it is, as a console refuses a
// position outside its buffer. A row below the screen scrolls the screen up
// until the cursor is on the last row, as a console window follows its
// cursor.
void MoveCursor(int x, int y);

// Blanks the screen and homes the cursor. Also paces the game: returns no
// sooner than one frame period (MAZE_FRAME_MS) after the previous call
// returned, sleeping meanwhile; after a frame that changed nothing while
// none of the keys IsKeyDown was asked about is down, it sleeps instead
// until input arrives or the terminal is resized or resumed, since the next
// frame would be the same. So a key shows at the next period's start at
// the latest. What was printed since the previous call is
// one frame: only the cells in which it differs from the screen reach the
// terminal, as one synchronized update, and nothing at all when it changes
// nothing. The whole screen is drawn again when the terminal may no longer
// show it (resized, resumed, Ctrl+L). On a terminal too small for the board
// (under 44 x 23) a notice takes the frame's place, and the call waits,
// dropping keys, until a resize makes room. After a sleep until input, the
// frame that reads it starts the period anew, a few milliseconds after the
// first key so that keys pressed together are read together.
void ClearScreen();

// Blocks until a key that types a character or has a two-part code is
// pressed; the cursor shows meanwhile. On the blank screen Ctrl+L repaints
// and is no key. Keys with a two-part code leave their second part pending, so the
// next call returns at once. Key presses made before the call count, in
// order, as on a keyboard buffer. Nothing is echoed. Reads the terminal,
// never standard input.
void WaitKey();

// Whether the key `vk` is down at this sample. Never blocks. A terminal that
// reports key releases (the kitty keyboard protocol) tells when a key is
// held; on others a key counts as down in the first sample after each press
// or auto-repeat of it. A press that ended a WaitKey does not count, nor
// does its key for as long as it stays down, its repeats included. A
// keyboard that has gone away (the terminal hung up, with or without a
// SIGHUP) ends the game here as SIGHUP does; so does a WaitKey.
bool IsKeyDown(int vk);

// --- Session of the program with its terminal ------------------------------

// Opens the keyboard (the controlling terminal); a terminal that cannot
// place the cursor (TERM=dumb) is refused. On failure prints one line
// on standard error and returns false; the caller then exits non-zero.
bool OpenConsole();

// Reads one word from standard input (in the terminal's encoding) into
// `name` as code page 949, NUL-terminated, at most size - 1 bytes, cut only
// at a character boundary. End of input leaves the name empty.
void ReadName(char* name, size_t size);

// Enters the raw keyboard mode the game plays in and measures how the
// terminal draws the game's double-byte glyphs. The terminal is restored on
// every way out: normal exit, every signal whose default action ends the
// process (the program then dies of the signal, the cursor left below what
// it drew), and suspension (raw mode comes back on resume). A terminal that
// reads nothing delays a way out by a signal by a fraction of a second at
// most.
void StartRawMode();

// Writes code page 949 `text` on standard output, converted for the
// terminal's encoding as PrintText converts it, and flushes it. Needs no
// console and opens none: for what the program prints instead of playing
// (its usage and version). False if the output could not take it all.
bool PrintPlainText(const char* text);
