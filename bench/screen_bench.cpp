// What a frame of the maze costs the screen model and its VT encoder, at
// 80x24 and at 300x100: the board drawn through the codec as the game draws
// it, the heart one cell further, the frame found and encoded. The model
// scans only what was drawn, so the terminal's size should not matter. Also
// the scan alone (FindChanges and ShownRows over a frame that did not
// change), and the bytes of the frames that matter. The goal compares what
// no load can change: the cells the model's scan compares at each size.
// The times are figures, each the best of many short batches, the sizes in
// turn.
//
// Usage: screen_bench [frames per batch] [batches]   (default 200, 200)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console/vt/vt_encoder.h"
#include "game/maze.h"
#include "test_console.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Size {
    int cols, rows;
};
constexpr Size SIZES[] = {{80, 24}, {300, 100}};

char frame_bytes[MAX_FRAME_BYTES];
TextCodec codec;
std::string board;
size_t sink = 0; // keeps the work from being optimised away

// One frame of the maze with the heart at START_X, START_Y + `down`.
size_t DrawFrame(ScreenModel& screen, int down) {
    ClearFrame(screen);
    PutText(screen, codec, board.data(), board.size());
    MoveFrameCursor(screen, START_X, START_Y + down);
    PutText(screen, codec, GLYPH_PLAYER, sizeof GLYPH_PLAYER - 1);
    return EncodeFrame(screen, frame_bytes, sizeof frame_bytes);
}

// Microseconds per call of `work` over `frames` calls.
template <typename Work> double MicrosecondsEach(int frames, Work work) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        sink += work(i);
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / frames;
}

double Difference(const std::vector<double>& pair) {
    return 100.0 * std::fabs(pair[1] - pair[0]) / std::min(pair[0], pair[1]);
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
    const int batches = argc > 2 ? std::atoi(argv[2]) : 200;
    if (!OpenCodec(codec, TerminalEncoding::UTF8)) {
        std::fprintf(stderr, "no UTF-8 codec\n");
        return 1;
    }
    codec.pad_narrow = true; // as on xterm and most terminals
    test_console::Start({});
    DrawBoard();
    board = test_console::Output();

    std::vector<std::unique_ptr<ScreenModel>> screens;
    for (const Size& size : SIZES) {
        screens.push_back(std::make_unique<ScreenModel>());
        ScreenModel& screen = *screens.back();
        ResetScreen(screen, size.cols, size.rows);
        DrawFrame(screen, 0);
        const size_t idle = DrawFrame(screen, 0);
        const size_t move = DrawFrame(screen, 1);
        const size_t repaint = EncodeRepaint(screen, frame_bytes, sizeof frame_bytes);
        DrawFrame(screen, 0);
        ClearFrame(screen);
        const size_t win = EncodeFrame(screen, frame_bytes, sizeof frame_bytes);
        std::printf("screen bytes %dx%d: idle frame %zu B, one-cell move %zu B, win frame %zu B, "
                    "repaint %zu B\n",
                    size.cols, size.rows, idle, move, win, repaint);
    }

    // The cells the scan of a one-cell move and of an unchanged frame covers.
    std::vector<int> move_cells, still_cells;
    for (const std::unique_ptr<ScreenModel>& screen : screens) {
        DrawFrame(*screen, 0);
        DrawFrame(*screen, 1);
        move_cells.push_back(screen->scanned_cells);
        FindChanges(*screen);
        still_cells.push_back(screen->scanned_cells);
    }
    std::printf("screen cells scanned: one-cell move 80x24 %d, 300x100 %d; unchanged frame "
                "80x24 %d, 300x100 %d (goal: the same at both sizes)\n",
                move_cells[0], move_cells[1], still_cells[0], still_cells[1]);

    std::vector<double> frame = {1e9, 1e9}, scan = {1e9, 1e9};
    for (int batch = 0; batch < batches; ++batch) {
        for (size_t s = 0; s < screens.size(); ++s) {
            ScreenModel& screen = *screens[s];
            frame[s] =
                std::min(frame[s],
                         MicrosecondsEach(frames, [&](int i) { return DrawFrame(screen, i % 2); }));
            scan[s] =
                std::min(scan[s], MicrosecondsEach(frames, [&](int) {
                             return static_cast<size_t>(FindChanges(screen) + ShownRows(screen));
                         }));
        }
    }
    std::printf("screen frame cost (a one-cell move): 80x24 %.2f us, 300x100 %.2f us, "
                "difference %.1f %%\n",
                frame[0], frame[1], Difference(frame));
    std::printf("screen scan cost (an unchanged frame): 80x24 %.3f us, 300x100 %.3f us, "
                "difference %.1f %%\n",
                scan[0], scan[1], Difference(scan));
    return sink == 0 ? 1 : 0;
}
