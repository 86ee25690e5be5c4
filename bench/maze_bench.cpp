// Runs the real game in a pseudo-terminal, reaches the maze, then measures
// it standing idle (no key down) and answering single key presses.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "proc_status.h"

namespace {

using Clock = std::chrono::steady_clock;

// The game's frame period, as built, and the woken frame's wait for the
// rest of a chord.
constexpr int FRAME_MS = MAZE_BENCH_FRAME_MS;
constexpr int CHORD_MS = 15;

struct Options {
    double seconds = 10;
    int presses = 20;
    int paced = 100; // presses at random moments after a move
    bool kitty = false;
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            options.seconds = std::atof(argv[++i]);
        } else if (arg == "--presses" && i + 1 < argc) {
            options.presses = std::atoi(argv[++i]);
        } else if (arg == "--paced" && i + 1 < argc) {
            options.paced = std::atoi(argv[++i]);
        } else if (arg == "--kitty") {
            options.kitty = true;
        } else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--presses N] [--paced N] [--kitty]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    return options;
}

// CPU time of every thread of `pid` so far (or of its main thread alone),
// in seconds. The scheduler's nanosecond count where there is one, else the
// tick counts of /proc/pid/stat.
double CpuSeconds(pid_t pid, bool main_thread_only = false) {
    const std::string base = "/proc/" + std::to_string(pid);
    double total = 0;
    bool found = false;
    if (DIR* tasks = opendir((base + "/task").c_str())) {
        while (dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.' ||
                (main_thread_only && std::to_string(pid) != entry->d_name)) {
                continue;
            }
            std::ifstream stat(base + "/task/" + entry->d_name + "/schedstat");
            unsigned long long ns = 0;
            if (stat >> ns) {
                total += static_cast<double>(ns) / 1e9;
                found = true;
            }
        }
        closedir(tasks);
    }
    if (found) {
        return total;
    }
    std::ifstream stat(base + "/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the parenthesised command: state is field 3, utime 14, stime 15.
    const char* rest = std::strrchr(line.c_str(), ')');
    unsigned long long utime = 0, stime = 0;
    if (rest != nullptr) {
        std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                    &stime);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Time from Enter at the name prompt to the title on screen: the start of
// raw mode with its terminal probe, which waits for answers a bounded time.
double MillisecondsToTitle(e2e::TerminalKind kind) {
    e2e::SpawnOptions spawn;
    spawn.kind = kind;
    e2e::Terminal term(spawn);
    term.WaitForText(e2e::NAME_PROMPT);
    term.Type("bench");
    const Clock::time_point entered = Clock::now();
    term.PressEnter();
    if (!term.WaitForText(e2e::TITLE_LAST_LINE)) {
        return -1;
    }
    return 1000.0 * Since(entered);
}

} // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    e2e::SpawnOptions spawn;
    spawn.kind = options.kitty ? e2e::TerminalKind::KITTY : e2e::TerminalKind::PLAIN;
    e2e::Terminal term(spawn);
    if (!e2e::StartGame(term, "bench")) {
        std::fprintf(stderr, "the maze did not start:\n%s", term.ScreenText().c_str());
        return 1;
    }
    // Let the first frames settle before counting.
    term.WaitFor([] { return false; }, 3 * FRAME_MS);

    const double cpu_before = CpuSeconds(term.Pid());
    const double main_before = CpuSeconds(term.Pid(), true);
    const size_t bytes_before = term.Output().size();
    const size_t updates_before = term.Frames();
    const Clock::time_point idle_start = Clock::now();
    term.WaitFor([] { return false; }, static_cast<int>(options.seconds * 1000));
    const double wall = Since(idle_start);
    const double cpu = CpuSeconds(term.Pid()) - cpu_before;
    const double main_cpu = CpuSeconds(term.Pid(), true) - main_before;
    const size_t bytes = term.Output().size() - bytes_before;
    const size_t updates = term.Frames() - updates_before;
    // A frame that changes nothing sends nothing: the frames are counted by
    // the period, the updates by the terminal.
    const double frames = 1000.0 * wall / FRAME_MS;
    // By now the music has started: what the game takes from here on is
    // what playing takes.
    const long peak_idle = PeakMemoryKib(term.Pid());

    std::printf("idle for %.1f s in a %dx%d %s terminal\n", wall, term.Rows(), term.Cols(),
                options.kitty ? "kitty" : "plain");
    std::printf("idle CPU: %.3f %% of one core (goal <= 0.15 %%), main thread %.3f %%\n",
                100.0 * cpu / wall, 100.0 * main_cpu / wall);
    std::printf("bytes per frame: %.2f (goal <= 2), %zu B in %zu updates over %.0f frames of "
                "%d ms\n",
                frames > 0 ? static_cast<double>(bytes) / frames : 0.0, bytes, updates, frames,
                FRAME_MS);

    // Down and up between two open cells, timed from the press until the
    // screen shows the heart moved, in two cases: a press from idle (the
    // game sleeping until input, four periods after the last move), and a
    // press at a random moment within two periods of the previous move.
    // The game shows a press made within the period after a move at the
    // next period's start, and a later one after the chord's wait: how much
    // later than that it shows is its lateness. A press shown more than half
    // a period late is late by a beat, which no load of a few milliseconds
    // makes; a busy machine delays some presses a little, never half of
    // them much, so the median lateness holds too.
    struct Presses {
        std::vector<double> ms;
        std::vector<double> lateness;
        size_t bytes = 0, bytes_worst = 0;
        int late = 0;
    };
    std::pair<int, int> at = e2e::START;
    Clock::time_point moved = Clock::now();
    auto press = [&](Presses& into) {
        const char direction = at == e2e::START ? 'B' : 'A';
        const std::pair<int, int> to = e2e::Moved(at, direction);
        const size_t before = term.Output().size();
        const Clock::time_point pressed = Clock::now();
        e2e::Tap(term, e2e::ArrowKey(direction));
        if (!e2e::WaitForHeart(term, to)) {
            return false;
        }
        const Clock::time_point shown = Clock::now();
        into.ms.push_back(1000.0 * std::chrono::duration<double>(shown - pressed).count());
        const Clock::time_point beat = moved + std::chrono::milliseconds(FRAME_MS);
        const Clock::time_point due =
            pressed < beat ? beat : pressed + std::chrono::milliseconds(CHORD_MS);
        into.lateness.push_back(1000.0 * std::chrono::duration<double>(shown - due).count());
        if (shown - due > std::chrono::milliseconds(FRAME_MS / 2)) {
            into.late++;
        }
        moved = shown;
        // The heart shows at the end of its frame's update: all of it is in.
        const size_t sent = term.Output().size() - before;
        into.bytes += sent;
        into.bytes_worst = sent > into.bytes_worst ? sent : into.bytes_worst;
        at = to;
        return true;
    };
    Presses idle, paced;
    for (int i = 0; i < options.presses; i++) {
        term.WaitFor([] { return false; }, 4 * FRAME_MS);
        if (!press(idle)) {
            std::fprintf(stderr, "the heart did not move:\n%s", term.ScreenText().c_str());
            return 1;
        }
    }
    uint32_t seed = 20261219;
    for (int i = 0; i < options.paced; i++) {
        seed = seed * 1103515245 + 12345;
        term.WaitFor([] { return false; }, static_cast<int>((seed >> 8) % (2 * FRAME_MS)));
        if (!press(paced)) {
            std::fprintf(stderr, "the heart did not move:\n%s", term.ScreenText().c_str());
            return 1;
        }
    }
    auto report = [](const char* what, Presses presses) {
        std::vector<double>& ms = presses.ms;
        std::sort(ms.begin(), ms.end());
        double total = 0;
        for (double m : ms) {
            total += m;
        }
        const size_t p95 = (ms.size() * 95 + 99) / 100 - 1;
        std::printf("key to screen, %s: %.1f ms average, %.1f ms p95, %.1f ms worst over %zu "
                    "presses\n",
                    what, total / static_cast<double>(ms.size()), ms[p95], ms.back(), ms.size());
        std::vector<double>& past = presses.lateness;
        std::sort(past.begin(), past.end());
        std::printf("key past the pacing, %s: %.1f ms median, %.1f ms worst; late by a beat: %d "
                    "of %zu\n",
                    what, past[past.size() / 2], past.back(), presses.late, past.size());
    };
    report("from idle", idle);
    report("within a frame", paced);
    std::printf("one-cell move: %.1f B average, %zu B largest (goal <= 48 B)\n",
                static_cast<double>(idle.bytes + paced.bytes) /
                    static_cast<double>(idle.ms.size() + paced.ms.size()),
                idle.bytes_worst > paced.bytes_worst ? idle.bytes_worst : paced.bytes_worst);
    const long peak = PeakMemoryKib(term.Pid());
    std::printf("game peak memory (VmHWM): %ld KiB, %ld KiB more after the key presses than "
                "after idling (goal: no growth while playing)\n",
                peak, peak - peak_idle);
    std::printf("name to title: %.0f ms answering terminal, %.0f ms silent terminal "
                "(goal: silent within the probe bound, ~300 ms)\n",
                MillisecondsToTitle(e2e::TerminalKind::PLAIN),
                MillisecondsToTitle(e2e::TerminalKind::MUTE));
    return 0;
}
