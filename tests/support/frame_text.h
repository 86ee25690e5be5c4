// The screen model's frame read back as text, for the tests of what is
// drawn into it (header only).
#pragma once

#include "console/screen/screen.h"

#include <string>

// The frame's row as text, its right-hand blanks left out.
inline std::string RowText(const ScreenModel& screen, int row) {
    std::string text;
    for (int col = 0; col < screen.cols; ++col) {
        const ScreenCell& cell = screen.frame.cells[row][col];
        text.append(cell.text, cell.len);
    }
    return text.erase(text.find_last_not_of(' ') + 1);
}
