// What one frame costs the Windows console layer, under wine or Windows:
// an idle frame (the heart where it was) and a move frame (the heart one
// cell on), each the whole board drawn into the frame, the heart placed and
// the frame ended (only what changed is written), without the frame wait.
// The frames run in batches: the goal holds for the least batch's frames,
// which a busy machine's preemptions miss, and the average over all of
// them is a figure. Needs a console: run it in a terminal.
#include "console/console.h"
#include "game/maze.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int BATCHES = 20;
constexpr int BATCH_FRAMES = 10;
constexpr char HEART[] = "\xa2\xbe"; // "♥"

struct Cost {
    double average_ms = 0;
    double least_batch_ms = 0; // per frame
};

// Milliseconds per frame, with the heart at (x_of(i), 1) in frame i.
template <class HeartColumn> Cost TimeFrames(HeartColumn x_of) {
    Cost cost;
    double total = 0;
    for (int batch = 0; batch < BATCHES; ++batch) {
        Clock::time_point start = Clock::now();
        for (int i = batch * BATCH_FRAMES; i < (batch + 1) * BATCH_FRAMES; ++i) {
            DrawBoard();
            MoveCursor(x_of(i), 1);
            PrintText("%s", HEART);
            ClearScreen();
        }
        double ms =
            std::chrono::duration<double, std::milli>(Clock::now() - start).count() / BATCH_FRAMES;
        total += ms;
        cost.least_batch_ms = batch == 0 ? ms : std::min(cost.least_batch_ms, ms);
    }
    cost.average_ms = total / BATCHES;
    return cost;
}

} // namespace

int main() {
    if (!OpenConsole()) {
        return 1;
    }
    StartRawMode();
    ClearScreen();
    Cost idle = TimeFrames([](int) { return 2; });
    Cost move = TimeFrames([](int i) { return 2 + 2 * (i % 2); });
    ClearScreen();
    FlushText();
    // After the console is put back, so the figures stay on the screen.
    for (const auto& [name, cost] : {std::pair{"idle", idle}, std::pair{"move", move}}) {
        std::printf("\n%s frame: %.2f ms in the least of %d batches of %d (goal <= 2 ms), %.2f ms "
                    "average",
                    name, cost.least_batch_ms, BATCHES, BATCH_FRAMES, cost.average_ms);
    }
    std::printf("\n");
    return 0;
}
