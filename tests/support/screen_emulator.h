// libvterm as the terminal that reads the screen model's bytes, and what it
// shows set beside the model's frame, column by column.
#pragma once

#include "console/screen/screen.h"

#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

struct Emulator {
    VTerm* vt;
    VTermScreen* screen;
    int cols, rows;
};

// A blank terminal of `cols` x `rows` that takes UTF-8; CloseEmulator frees it.
Emulator OpenEmulator(int cols, int rows);
void CloseEmulator(Emulator& emulator);
void Feed(Emulator& emulator, const std::string& bytes);
void ResizeEmulator(Emulator& emulator, int cols, int rows);

// What each column of the emulator's row shows: its character, " " when
// empty, "" for the right half of a wide one.
std::vector<std::string> EmulatorColumns(const Emulator& emulator, int row);

// The same for the model's frame: a padded narrow glyph fills its first
// column and leaves a blank in the second.
std::vector<std::string> FrameColumns(const ScreenModel& screen, int row);

// Where the emulator's cursor is.
void EmulatorCursor(const Emulator& emulator, int* col, int* row);

// "" when the emulator shows the model's frame, on every row of the model's
// screen, with its cursor where the frame has it (unless `cursor` is false);
// else the first difference.
std::string FrameMismatch(const Emulator& emulator, const ScreenModel& screen, bool cursor = true);
