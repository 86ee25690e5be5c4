// How long the maze takes to appear after the key that starts the music,
// with audio systems from absent to one that never answers. The real game
// runs in a pseudo-terminal; the time runs from writing the key to the
// first board row on the emulated screen. Goal: within one frame period.
//
// Usage: music_bench [runs per case]
#include "harness.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double GOAL_MS = 80.0;
const char* const PROMPT = "플레이어의 이름을 입력해주세요:";
const char* const TITLE_END = "게임을 시작하려면 enter를 누르세요.";
const char* const BOARD_TOP = "    ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■";

// A sound server that takes every connection and never says a word.
struct SilentServer {
    std::string path;
    int fd = -1;
    std::atomic<bool> stop{false};
    std::vector<int> clients;
    std::thread acceptor;

    SilentServer() {
        std::string dir = (std::filesystem::temp_directory_path() / "music-bench-XXXXXX").string();
        path = std::string(mkdtemp(dir.data())) + "/native";
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
            perror("silent server");
            exit(1);
        }
        acceptor = std::thread([this] {
            while (!stop) {
                int client = accept(fd, nullptr, nullptr);
                if (client >= 0) {
                    clients.push_back(client);
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        });
    }
    ~SilentServer() {
        stop = true;
        acceptor.join();
        for (int client : clients) {
            close(client);
        }
        close(fd);
        std::filesystem::remove_all(std::filesystem::path(path).parent_path());
    }
};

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
    if (!term.WaitForText(PROMPT, 5000)) {
        return Failed(term, "name prompt");
    }
    term.Type("bench");
    term.PressEnter();
    if (!term.WaitForText(TITLE_END, 5000)) {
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

} // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    SilentServer server;
    std::string disk_file = server.path + ".raw";
    const Case cases[] = {
        {"no audio driver", {"SDL_AUDIODRIVER=none"}},
        {"default drivers", {}},
        {"dummy device", {"SDL_AUDIODRIVER=dummy"}},
        {"disk device", {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + disk_file}},
        {"sound server that never answers",
         {"SDL_AUDIODRIVER=pulseaudio", "PULSE_SERVER=unix:" + server.path}},
    };
    printf("start key to maze on screen, %d runs each, goal %.0f ms\n", runs, GOAL_MS);
    printf("%-34s %9s %9s %9s\n", "audio", "median", "max", "failed");
    bool met = true;
    for (const Case& c : cases) {
        std::vector<double> times;
        int failed = 0;
        for (int i = 0; i < runs && failed == 0; i++) {
            double ms = TimeToMaze(c);
            if (ms < 0) {
                failed++;
            } else {
                times.push_back(ms);
            }
        }
        std::sort(times.begin(), times.end());
        double median = times.empty() ? 0 : times[times.size() / 2];
        double worst = times.empty() ? 0 : times.back();
        met = met && failed == 0 && worst <= GOAL_MS;
        printf("%-34s %6.1f ms %6.1f ms %9d\n", c.name, median, worst, failed);
    }
    std::filesystem::remove(disk_file);
    printf("%s\n", met ? "goal met" : "goal NOT met");
    return 0;
}
