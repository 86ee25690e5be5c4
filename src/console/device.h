// The platform device under the console core (console_core.cpp). The core
// holds the console's whole policy: text and frames, the pacing and the idle
// wait, the notice on a screen too small, repaints, key waits and samples,
// and where the drawing ends. A device does only what its platform must:
// write bytes, read input into the key state, wait, tell the screen's size
// and what happened to it, and put everything back on the way out. Each
// platform implements every function here in a folder of its own
// (posix/, windows/, web/); the core calls nothing else of it.
//
// Output is either VT bytes (a terminal, a VT console, a web terminal): the
// core encodes text, frames, cursor moves and clears into bytes and hands
// them to DeviceWrite. Or a console that takes no sequences draws through
// the calls of DeviceDrawing, which the core then uses in their place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/keys/key_state.h"
#include "console/screen/screen.h"
#include "console/text/codec.h"

// Drawing for a screen that takes no VT sequences (an older Windows
// console). The core flushes its text before each call.
struct DeviceDrawing {
    // The cursor to column x, row y (both >= 0); past the edges it goes to
    // the last column or row; a row below the screen scrolls it.
    void (*place_cursor)(int x, int y);
    // The whole screen blank, the cursor at the top-left.
    void (*blank_screen)();
    // Brings the screen from screen.shown to screen.frame (FindChanges, the
    // runs drawn, CommitFrame); false when nothing changed. The cursor stays
    // where the device likes; place_cursor puts it where text goes next.
    bool (*draw_frame)(ScreenModel& screen);
    void (*show_cursor)(bool shown);
};

// What the device tells the core about itself.
struct DeviceInfo {
    // The encoding that DeviceWrite and the name expect.
    TerminalEncoding encoding = TerminalEncoding::UTF8;
    // Set by DeviceStart: there is a screen to draw frames on; without one
    // (output to a file) text is written as it comes.
    bool screen = false;
    // The screen draws "■" one column wide: the codec pads such glyphs. A
    // device may learn it late (a slow reply); DeviceReadKeys updates it.
    bool narrow_glyphs = false;
    // The screen draws a Hangul syllable one column wide too (a console
    // without an East Asian font): the codec pads those as well.
    bool narrow_hangul = false;
    // Null for a device that takes VT sequences.
    const DeviceDrawing* drawing = nullptr;
};

// What happened to the screen since the last DeviceTakeChanges.
inline constexpr int DEVICE_RESIZED = 1; // a new size (perhaps the same)
inline constexpr int DEVICE_LOST = 2;    // something else drew on it (a resume)

// Opens the keyboard, fills in `info`'s encoding and opens `codec` for it.
// On failure (no keyboard, no conversion, a screen that cannot place the
// cursor) prints one line on standard error and returns false; the game
// then exits non-zero.
bool DeviceOpen(DeviceInfo& info, TextCodec& codec);

// Reads one word typed in the device's encoding into `name` as code page 949
// (DecodeName), NUL-terminated, at most size - 1 bytes. End of input leaves
// it empty. The prompt has been written.
void DeviceReadName(const TextCodec& codec, char* name, size_t size);

// Enters the mode the game plays in and finds out how the screen draws:
// fills in info.screen, info.narrow_glyphs and info.narrow_hangul, the key
// state's reports_releases, and the size. What the
// device writes itself (its probe, a failure) it encodes with `codec`,
// which it does not keep.
void DeviceStart(DeviceInfo& info, TextCodec& codec, int* cols, int* rows);

// The key state that the device's input drives.
KeyState& DeviceKeys();

// Writes bytes in the device's encoding (text and VT sequences), all of
// them, in order, before it returns.
void DeviceWrite(const char* bytes, size_t len);

// Waits up to `timeout_ms` (-1: no limit, 0: none) for input or a change
// of the screen, and applies the input that has arrived to DeviceKeys()
// (raising the signal a control key stands for where the device reads keys
// as bytes). Returns false when the keyboard has gone away; the core then
// ends the game as a hang-up does (DeviceHangUp).
bool DeviceReadKeys(DeviceInfo& info, int timeout_ms);

// Waits until input arrives, the screen changes, or input already read
// needs its time to pass (a lone ESC), consuming nothing: the frame after
// it reads what came. A signal may end it early.
void DeviceAwaitInput();

// Sleeps until `deadline_us` on the clock of DeviceNowUs. A keyboard that
// goes away meanwhile may end the game at once.
void DeviceSleepUntil(int64_t deadline_us);
int64_t DeviceNowUs();

// DEVICE_* bits of what happened since the last call; on DEVICE_RESIZED
// the size in *cols, *rows.
int DeviceTakeChanges(int* cols, int* rows);

// How many rows from the top of the screen hold the frames' drawing, so
// that a way out the core does not see (a signal, a closed window) leaves
// the cursor below it; -1: the drawing ends at the cursor.
void DeviceSetDrawnRows(int rows);

// The keyboard has gone away: ends the game as a hang-up does. Does not
// return.
[[noreturn]] void DeviceHangUp();

// The normal way out, after the core has written everything: the input the
// screen still owes is taken (so that it does not reach the shell), every
// mode goes back as found, the cursor below the drawing. What the device
// writes itself meanwhile (a hint) it encodes with `codec`.
void DeviceClose(TextCodec& codec);
