// What one frame costs the Windows console layer, under wine or Windows:
// an idle frame (the heart where it was) and a move frame (the heart one
// cell on), each the whole board drawn into the frame, the heart placed and
// the frame ended (only what changed is written), without the frame wait.
// Needs a console: run it in a terminal.
#include "console/console.h"
#include "game/maze.h"

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int FRAMES = 200;
constexpr char HEART[] = "\xa2\xbe"; // "♥"

// Milliseconds per frame, with the heart at (x_of(i), 1) in frame i.
template <class HeartColumn> double TimeFrames(HeartColumn x_of) {
    Clock::time_point start = Clock::now();
    for (int i = 0; i < FRAMES; ++i) {
        DrawBoard();
        MoveCursor(x_of(i), 1);
        PrintText("%s", HEART);
        ClearScreen();
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / FRAMES;
}

} // namespace

int main() {
    if (!OpenConsole()) {
        return 1;
    }
    StartRawMode();
    ClearScreen();
    double idle = TimeFrames([](int) { return 2; });
    double move = TimeFrames([](int i) { return 2 + 2 * (i % 2); });
    ClearScreen();
    FlushText();
    // After the console is put back, so the figures stay on the screen.
    std::printf("\nidle frame: %.2f ms (goal <= 2 ms)\nmove frame: %.2f ms (goal <= 2 ms)\n", idle,
                move);
    return 0;
}
