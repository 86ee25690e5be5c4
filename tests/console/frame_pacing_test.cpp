// The frame pacing of the real console: ClearScreen returns no sooner than
// one frame period after its previous return. Only the lower bound is
// checked, which holds however busy the machine is.
#include "console/console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The period the console was built with, from the build settings.
constexpr std::chrono::milliseconds FRAME_PERIOD{MAZE_TEST_FRAME_MS};

// Runs `frames` + 1 calls of ClearScreen with standard output sent to
// /dev/null (the console writes each frame there) and returns how long they
// took, from before the first call to after the last.
std::chrono::steady_clock::duration TimeFrames(int frames) {
    int saved_stdout = dup(STDOUT_FILENO);
    int null_fd = open("/dev/null", O_WRONLY);
    EXPECT_GE(saved_stdout, 0);
    EXPECT_GE(null_fd, 0);
    dup2(null_fd, STDOUT_FILENO);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i <= frames; ++i) {
        PrintText("frame %d", i);
        ClearScreen();
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    dup2(saved_stdout, STDOUT_FILENO);
    close(null_fd);
    close(saved_stdout);
    return elapsed;
}

TEST(FramePacing, FramesTakeAtLeastOnePeriodEach) {
    static_assert(MAZE_TEST_FRAME_MS > 0);
    constexpr int FRAMES = 12;
    auto elapsed = TimeFrames(FRAMES);
    EXPECT_GE(elapsed, FRAMES * FRAME_PERIOD)
        << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms for "
        << FRAMES << " frames of " << MAZE_TEST_FRAME_MS << " ms";
}

} // namespace
