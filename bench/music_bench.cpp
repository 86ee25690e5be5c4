// How long the maze takes to appear after the key that starts the music,
// with audio systems from absent to one that never answers. The real game
// runs in a pseudo-terminal; the time runs from writing the key to the
// first board row on the emulated screen. Goal: within one frame period,
// for the median of the runs (a busy machine slows some runs, not half of
// them) and with none failing; the worst is a figure.
// Then how long the game takes to end after the winning key, fade included.
// Last, the game idling in the maze with each audio system: its peak memory
// (goal 10 MB) and how often it wakes (goal none when it is silent).
//
// Usage: music_bench [runs per case] [seconds idle per case]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "proc_status.h"
#include "silent_server.h"
#include "test_files.h"
#include "timings.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double GOAL_MS = 80.0;
// The fade's own bound plus one device buffer, plus the frame in which the
// win is drawn.
constexpr double EXIT_BOUND_MS = 250.0 + 47.0 + 80.0;
constexpr long PEAK_GOAL_KIB = 10 * 1024;
// Time for the music to start or give up before the game counts as idle.
constexpr int SETTLE_MS = 1000;
const char* const BOARD_TOP = "    ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■";

struct Case {
    const char* name;
    std::vector<std::string> env;
};

double Failed(const e2e::Terminal& term, const char* step) {
    fprintf(stderr, "no %s; the screen shows:\n%s", step, term.ScreenText().c_str());
    return -1;
}

// One run: the name, the title, then the timed key. Negative: no maze.
double TimeToMaze(const Case& c) {
    e2e::SpawnOptions options;
    options.env = c.env;
    e2e::Terminal term(options);
    if (!term.WaitForText(e2e::NAME_PROMPT, 5000)) {
        return Failed(term, "name prompt");
    }
    term.Type("bench");
    term.PressEnter();
    if (!term.WaitForText(e2e::TITLE_LAST_LINE, 5000)) {
        return Failed(term, "title");
    }
    term.PressEnter();
    if (!term.WaitFor([&] { return term.ScreenText().find('#') == std::string::npos; }, 5000)) {
        return Failed(term, "blank screen");
    }
    term.Pump(50); // the blank screen settles
    Clock::time_point start = Clock::now();
    term.PressEnter();
    if (!term.WaitForRow(0, BOARD_TOP, 5000)) {
        return Failed(term, "maze");
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One won game: the time from the key on the goal to the end of the process,
// which with music playing includes the fade. Negative: no exit.
double TimeToExit(const Case& c) {
    e2e::SpawnOptions options;
    options.env = c.env;
    e2e::Terminal term(options);
    if (!e2e::StartGame(term, "bench")) {
        return Failed(term, "maze");
    }
    std::pair<int, int> at = e2e::START;
    if (!e2e::WalkRoute(term, at, e2e::ShortestRoute()).empty()) {
        return Failed(term, "move");
    }
    Clock::time_point start = Clock::now();
    e2e::Tap(term, e2e::Down());
    if (!term.WaitForExit(5000)) {
        return Failed(term, "exit");
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The game idle in the maze for `seconds`: its peak memory, its wake-ups a
// second and its threads. A case where it is silent must not wake at all.
bool MeasureIdle(const std::vector<Case>& cases, size_t silent_cases, double seconds) {
    printf("%-40s %9s %12s %8s  %s\n", "audio", "peak", "wake-ups", "threads", "wake-up goal");
    bool met = true;
    for (size_t i = 0; i < cases.size(); i++) {
        e2e::SpawnOptions options;
        options.env = cases[i].env;
        e2e::Terminal term(options);
        if (!e2e::StartGame(term, "bench")) {
            Failed(term, "maze");
            return false;
        }
        term.Pump(SETTLE_MS);
        long before = WakeUps(term.Pid());
        Clock::time_point start = Clock::now();
        term.Pump(static_cast<int>(seconds * 1000));
        double wall = std::chrono::duration<double>(Clock::now() - start).count();
        double rate = static_cast<double>(WakeUps(term.Pid()) - before) / wall;
        long peak = PeakMemoryKib(term.Pid());
        long threads = StatusField("/proc/" + std::to_string(term.Pid()) + "/status", "Threads");
        bool silent = i < silent_cases;
        met = met && peak > 0 && peak <= PEAK_GOAL_KIB && (!silent || rate == 0);
        printf("idle: %-34s %5ld KiB %8.1f /s %8ld  %s\n", cases[i].name, peak, rate, threads,
               silent ? "none" : "-");
    }
    return met;
}

// Runs every case `runs` times (stopping a case at its first failure) and
// prints a table; true when all ran and the median of each case took no
// longer than `goal_ms`.
bool Measure(const std::vector<Case>& cases, int runs, double goal_ms, double (*run)(const Case&)) {
    printf("%-34s %9s %9s %9s\n", "audio", "median", "max", "failed");
    bool met = true;
    for (const Case& c : cases) {
        Timings t = TimeRuns(runs, true, [&] { return run(c); });
        met = met && t.failed == 0 && t.median <= goal_ms;
        printf("%-34s %6.1f ms %6.1f ms %9d\n", c.name, t.median, t.worst, t.failed);
    }
    return met;
}

} // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    double idle_seconds = argc > 2 ? std::max(1.0, atof(argv[2])) : 5.0;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    TempDir dir("music-bench");
    SilentServer server(dir.File("native"));
    if (!server.listening) {
        perror("silent server");
        return 1;
    }
    std::string disk_file = dir.File("native.raw");
    const Case no_driver = {"no audio driver", {"SDL_AUDIODRIVER=none"}};
    const Case disk = {"disk device (real time)",
                       {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + disk_file}};
    const Case silent = {"sound server that never answers",
                         {"SDL_AUDIODRIVER=pulseaudio", "PULSE_SERVER=unix:" + server.path}};
    const std::vector<Case> start_cases = {
        no_driver, {"default drivers", {}}, {"dummy device", {"SDL_AUDIODRIVER=dummy"}}, disk,
        silent,
    };
    printf("start key to maze on screen, %d runs each, goal %.0f ms\n", runs, GOAL_MS);
    bool met = Measure(start_cases, runs, GOAL_MS, TimeToMaze);
    printf("%s\n\n", met ? "goal met" : "goal NOT met");

    int exit_runs = std::max(1, runs / 3);
    printf("winning key to process exit, %d runs each, bound %.0f ms (fade wait, one device "
           "buffer, one frame)\n",
           exit_runs, EXIT_BOUND_MS);
    met = Measure({no_driver, disk, silent}, exit_runs, EXIT_BOUND_MS, TimeToExit);
    printf("%s\n\n", met ? "bound kept" : "bound NOT kept");

    // ALSA with no card to open, on any machine: a configuration without
    // one.
    std::string no_cards = dir.File("no-cards.conf");
    WriteWholeFile(no_cards, "");
    const Case alsa_without_device = {"ALSA without a device",
                                      {"SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=" + no_cards}};
    printf("idle in the maze, %.0f s each: peak memory (goal <= %ld KiB), wake-ups (goal 0 "
           "while silent)\n",
           idle_seconds, PEAK_GOAL_KIB);
    met = MeasureIdle({no_driver,
                       alsa_without_device,
                       {"dummy device (playing)", {"SDL_AUDIODRIVER=dummy"}},
                       {"default drivers", {}},
                       silent},
                      2, idle_seconds);
    printf("%s\n", met ? "goals met" : "goals NOT met");
    return 0;
}
