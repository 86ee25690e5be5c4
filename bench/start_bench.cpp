// What the game costs before it is played: the time from exec to the name
// prompt on its terminal, its peak memory and the libraries it has loaded at
// the prompt, then its peak memory and libraries in the maze without the
// music and with it. The time is the least of many starts: load only ever
// makes a start slower, so the least holds on a busy machine.
//
// Usage: start_bench [starts] [ms idle in the maze per case]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "mapped_libraries.h"
#include "proc_status.h"

namespace {

// The prompt as the game writes it in a UTF-8 locale.
const char* const PROMPT = "플레이어의 이름을 입력해주세요: ";

int64_t NowNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

struct Start {
    double ms = -1; // exec to the whole prompt on the terminal; negative: none
    long peak_kib = -1;
    std::set<std::string> libraries;
};

// One start of the game on a pseudo-terminal of its own, as a terminal
// emulator runs it; killed once the prompt is there.
Start StartOnce(const std::string& game) {
    Start start;
    int clock_pipe[2];
    if (pipe2(clock_pipe, O_CLOEXEC) != 0) {
        return start;
    }
    std::string binary = game;
    char* argv[] = {binary.data(), nullptr};
    std::string path = std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    std::string term = "TERM=xterm-256color", lang = "LANG=C.UTF-8";
    char* envp[] = {term.data(), lang.data(), path.data(), nullptr};
    winsize size = {30, 100, 0, 0};
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        int64_t at = NowNs();
        if (write(clock_pipe[1], &at, sizeof at) == sizeof at) {
            execve(argv[0], argv, envp);
        }
        _exit(127);
    }
    close(clock_pipe[1]);
    int64_t exec_at = 0;
    bool clocked = pid > 0 && read(clock_pipe[0], &exec_at, sizeof exec_at) == sizeof exec_at;
    close(clock_pipe[0]);
    std::string out;
    while (clocked && out.find(PROMPT) == std::string::npos) {
        pollfd ready = {master, POLLIN, 0};
        if (poll(&ready, 1, 5000) <= 0) {
            break;
        }
        char buffer[4096];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        int64_t now = NowNs();
        out.append(buffer, static_cast<size_t>(n));
        start.ms = static_cast<double>(now - exec_at) / 1e6;
    }
    if (out.find(PROMPT) == std::string::npos) {
        start.ms = -1;
    } else {
        start.peak_kib = PeakMemoryKib(pid);
        start.libraries = MappedLibraries(pid);
    }
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (master >= 0) {
        close(master);
    }
    return start;
}

std::string Names(const std::set<std::string>& libraries) {
    std::string names;
    for (const std::string& name : libraries) {
        names += " " + name;
    }
    return names;
}

struct MazeCase {
    const char* name;
    std::vector<std::string> env;
};

// The game in the maze, idle for `idle_ms` after its start key: its peak
// memory and the libraries it then has. False when it never got there.
bool MeasureMaze(const MazeCase& c, int idle_ms) {
    e2e::SpawnOptions options;
    options.env = c.env;
    e2e::Terminal term(options);
    if (!e2e::StartGame(term, "bench")) {
        fprintf(stderr, "%s: no maze; the screen shows:\n%s", c.name, term.ScreenText().c_str());
        return false;
    }
    term.Pump(idle_ms);
    std::set<std::string> libraries = MappedLibraries(term.Pid());
    libraries.erase("librefuse_sdl.so"); // the benchmark's, not the game's
    printf("maze: %-34s %6ld KiB %4zu libraries\n", c.name, PeakMemoryKib(term.Pid()),
           libraries.size());
    return true;
}

// Starts the game `starts` times and prints the time to the prompt, and the
// peak memory and libraries there. False when a start showed no prompt.
bool MeasureStarts(const std::string& game, int starts) {
    std::vector<double> times;
    Start last;
    long peak = 0;
    for (int i = 0; i < starts; i++) {
        last = StartOnce(game);
        if (last.ms < 0) {
            fprintf(stderr, "start %d: no prompt\n", i + 1);
            return false;
        }
        times.push_back(last.ms);
        peak = std::max(peak, last.peak_kib);
    }
    std::sort(times.begin(), times.end());
    printf("exec to prompt, %d starts: %.2f ms minimum, %.2f ms median, %.2f ms worst\n", starts,
           times.front(), times[times.size() / 2], times.back());
    printf("peak memory at the prompt (VmHWM): %ld KiB\n", peak);
    printf("libraries at the prompt: %zu:%s\n", last.libraries.size(),
           Names(last.libraries).c_str());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!MeasureStarts(e2e::MazeBinary(), argc > 1 ? std::max(1, atoi(argv[1])) : 200)) {
        return 1;
    }
    // Without the music: SDL refused, as where it is not installed, and SDL
    // with no audio driver; with it: SDL's dummy device, which plays.
    const std::vector<MazeCase> cases = {
        {"without music, SDL missing",
         {std::string("LD_PRELOAD=") + MAZE_REFUSE_SDL_LIB,
          "ASAN_OPTIONS=verify_asan_link_order=0"}},
        {"without music, no audio driver", {"SDL_AUDIODRIVER=none"}},
        {"with music (dummy device)", {"SDL_AUDIODRIVER=dummy"}},
    };
    const int idle_ms = argc > 2 ? std::max(100, atoi(argv[2])) : 1000;
    for (const MazeCase& c : cases) {
        if (!MeasureMaze(c, idle_ms)) {
            return 1;
        }
    }
    return 0;
}
