// How long the game takes to end once its terminal is gone or stalled. The
// real game runs in a pseudo-terminal, in the maze:
// - hang-up: the shell ignores hang-ups, the terminal is closed, no SIGHUP
//   is sent; time from the close to the game's end. Goal: within one frame.
// - stalled: the terminal stops reading until the game's output is blocked,
//   then SIGTERM or SIGHUP; time from the signal to the game's end. Goal:
//   0.5 s.
// Each with a plain terminal and a kitty-protocol one. The goals hold for
// the median of the runs, every one of which must end: a busy machine slows
// some runs, not half of them.
//
// Usage: exits_bench [runs per case]
#include "harness.h"
#include "timings.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int HANG_MS = 5000;

struct Case {
    const char* name;
    e2e::TerminalKind kind;
    int signal; // 0: hang-up without a signal
};

// Milliseconds from the event to the end, or a negative number on failure.
double RunOnce(const Case& c) {
    e2e::SpawnOptions options;
    options.kind = c.kind;
    options.ignore_hangup = c.signal == 0;
    e2e::Terminal term(options);
    if (!e2e::StartGame(term, "bench")) {
        return -1;
    }
    Clock::time_point start;
    if (c.signal == 0) {
        start = Clock::now();
        term.HangUp();
    } else {
        if (!e2e::StallOutput(term)) {
            return -1;
        }
        start = Clock::now();
        term.Signal(c.signal);
    }
    auto status = term.WaitForExit(HANG_MS);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    term.StopReading(false);
    const int expected = c.signal == 0 ? SIGHUP : c.signal;
    return status && !status->exited && status->signal == expected ? ms : -1;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const Case cases[] = {
        {"hang-up, plain", e2e::TerminalKind::PLAIN, 0},
        {"hang-up, kitty", e2e::TerminalKind::KITTY, 0},
        {"stalled SIGTERM, plain", e2e::TerminalKind::PLAIN, SIGTERM},
        {"stalled SIGTERM, kitty", e2e::TerminalKind::KITTY, SIGTERM},
        {"stalled SIGHUP, plain", e2e::TerminalKind::PLAIN, SIGHUP},
        {"stalled SIGHUP, kitty", e2e::TerminalKind::KITTY, SIGHUP},
    };
    std::printf("time to exit (%d runs a case)       median      worst  failed\n", runs);
    for (const Case& c : cases) {
        Timings t = TimeRuns(runs, false, [&] { return RunOnce(c); });
        std::printf("exit: %-28s %7.1f ms %7.1f ms %4d\n", c.name, t.median, t.worst, t.failed);
    }
    return 0;
}
