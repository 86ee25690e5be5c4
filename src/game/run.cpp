// The frame loop: draw, sample the arrows, move, restart or win.
#include "console/console.h"
#include "game/maze.h"

namespace {

enum class Outcome { MOVED, RESTART, WON };

// Applies one key that is down to the position, judged by the cell the
// player stood on when the frame began.
Outcome ActOnKey(int vk, CellKind kind, int32_t& x, int32_t& y) {
    switch (kind) {
    case CELL_KIND_WALL:
        ClearScreen();
        x = START_X;
        y = START_Y;
        return Outcome::RESTART;
    case CELL_KIND_GOAL:
        ClearScreen();
        // A win with the left key leaves the message at the top-left.
        if (vk != VK_LEFT) {
            MoveCursor(WIN_MESSAGE_X, WIN_MESSAGE_Y);
        }
        PrintText("%s", WIN_MESSAGE);
        return Outcome::WON;
    default:
        break;
    }
    switch (vk) {
    case VK_LEFT:
        x -= 2;
        break;
    case VK_RIGHT:
        x += 2;
        break;
    case VK_UP:
        y -= 1;
        break;
    case VK_DOWN:
        y += 1;
        break;
    }
    return Outcome::MOVED;
}

} // namespace

void RunMaze() {
    static constexpr int KEY_ORDER[] = {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN};
    int32_t x = START_X;
    int32_t y = START_Y;
    for (;;) {
        DrawBoard();
        // One cell for all four tests, even after an earlier test moved.
        const int32_t col = x / 2;
        const int32_t row = y;
        bool restarted = false;
        for (int vk : KEY_ORDER) {
            if (!IsKeyDown(vk)) {
                continue;
            }
            Outcome outcome = ActOnKey(vk, GetCellKind(col, row), x, y);
            if (outcome == Outcome::WON) {
                return;
            }
            if (outcome == Outcome::RESTART) {
                restarted = true;
                break;
            }
        }
        if (restarted) {
            continue;
        }
        MoveCursor(x, y);
        PrintText("%s", GLYPH_PLAYER);
        ClearScreen();
    }
}
