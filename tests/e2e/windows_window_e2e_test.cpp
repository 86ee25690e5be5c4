// maze.exe in a console window, as a player on Windows has it: wine's
// windowed console on an X server of its own (Xvfb), keys pressed and
// released through the X server by xdotool, so that the console reports
// real key-up events. The console host (tests/e2e/windows/console_host.cpp)
// starts the game in a console of its own and logs what that console's
// window shows each time it changes, with the time.
//
// A focus loss is not tested here: with the focus moved to the root window
// while Down was held, wine's console window reported no focus event and
// the heart went on moving until the key went up (key_state's unit test
// covers the release on a focus event).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "test_files.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the console's window showed at one moment.
struct Picture {
    long ms = 0;
    int cols = 0, rows = 0;
    std::vector<std::string> lines;
};

struct Log {
    std::vector<Picture> pictures;
    std::optional<int> exit_code;
};

Log ReadLog(const std::string& path) {
    Log log;
    std::istringstream in(ReadWholeFile(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("exit ", 0) == 0) {
            log.exit_code = std::stoi(line.substr(5));
            continue;
        }
        if (line.empty() || line[0] != '@') {
            continue;
        }
        Picture picture;
        int col = 0, row = 0;
        if (sscanf(line.c_str(), "@%ld %d %d %d %d", &picture.ms, &col, &row, &picture.cols,
                   &picture.rows) != 5) {
            break;
        }
        for (int i = 0; i < picture.rows && std::getline(in, line); ++i) {
            picture.lines.push_back(line);
        }
        if (static_cast<int>(picture.lines.size()) == picture.rows) {
            log.pictures.push_back(picture); // a picture cut short is still being written
        }
    }
    return log;
}

// Where the heart is (console column, row): wine's console gives every
// character one cell of its buffer, the game's glyphs their padding.
std::optional<std::pair<int, int>> HeartIn(const Picture& picture) {
    for (int row = 0; row < static_cast<int>(picture.lines.size()); ++row) {
        const std::string& line = picture.lines[static_cast<size_t>(row)];
        size_t at = line.find("♥");
        if (at != std::string::npos) {
            int col = 0;
            for (size_t i = 0; i < at; ++i) {
                col += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 ? 1 : 0;
            }
            return std::make_pair(col, row);
        }
    }
    return std::nullopt;
}

std::string Text(const Picture& picture) {
    std::string text;
    for (const std::string& line : picture.lines) {
        text += line + "\n";
    }
    return text;
}

// A Unix path as wine's Z: drive names it.
std::string WinePath(const std::string& path) {
    std::string wine = "Z:" + path;
    for (char& c : wine) {
        c = c == '/' ? '\\' : c;
    }
    return wine;
}

class WindowedConsole : public testing::Test {
  protected:
    void SetUp() override {
        if (access(MAZE_XVFB, X_OK) != 0 || access(MAZE_XDOTOOL, X_OK) != 0) {
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        }
        StopWineServer(); // one a test left behind would serve its dead display
        if (!StartX()) {
            GTEST_SKIP() << "Xvfb did not start";
        }
        dir = MakeTempDir("windowed");
        ASSERT_FALSE(dir.empty());
    }

    void TearDown() override {
        StopAll();
        if (!dir.empty()) {
            RemoveTree(dir);
        }
    }

    // The game, the wine server and the X server.
    void StopAll() {
        term.reset();
        StopWineServer();
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
            xvfb = -1;
        }
    }

    // The prefix's server and the processes it still holds, so that the
    // next test's console opens on its own display. The server is waited
    // for: `-k` only signals it, and a game started while it winds down
    // joins it, and its display, which is gone.
    static void StopWineServer() {
        for (const char* how : {"-k", "-w"}) {
            e2e::RunWithoutTerminal(
                "", {"/usr/bin/env", "WINEPREFIX=" MAZE_WINEPREFIX_WINDOWED, MAZE_WINESERVER, how},
                30000);
        }
    }

    // Xvfb on a display it picks itself, told through a pipe.
    bool StartX() {
        int fds[2];
        if (pipe(fds) != 0) {
            return false;
        }
        xvfb = fork();
        if (xvfb == 0) {
            close(fds[0]);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            std::string fd = std::to_string(fds[1]);
            execl(MAZE_XVFB, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                  "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char number[16] = {};
        ssize_t n = xvfb > 0 ? read(fds[0], number, sizeof number - 1) : -1;
        close(fds[0]);
        if (n <= 0) {
            return false;
        }
        display = ":" + std::string(number, static_cast<size_t>(n));
        display.erase(display.find_last_not_of("\n") + 1);
        return true;
    }

    e2e::DetachedRun Xdo(std::vector<std::string> args) {
        args.insert(args.begin(), {"/usr/bin/env", "DISPLAY=" + display, MAZE_XDOTOOL});
        return e2e::RunWithoutTerminal("", args);
    }

    // The game in a console window of its own; the host joins it after
    // `attach_ms`. True once the window has the focus. On a busy machine a
    // window now and then never showed within a minute: all is started
    // again, on a new display.
    bool Start(int attach_ms = 0) {
        for (int attempt = 1; attempt <= 3; attempt++) {
            if (attempt > 1) {
                fprintf(stderr, "no window of the game: starting again\n");
                StopAll();
                if (!StartX()) {
                    return false;
                }
            }
            if (StartOnce(attach_ms)) {
                return true;
            }
        }
        return false;
    }

    // A window may be found before it is mapped, when it cannot take the
    // focus yet.
    bool StartOnce(int attach_ms) {
        RemoveTree(dir + "/console.log");
        log_path = dir + "/console.log";
        e2e::SpawnOptions options;
        // setarch -R: no randomized heap where wine maps its shared user
        // data (cmake/mingw-w64-x86_64.cmake).
        options.argv = {MAZE_SETARCH,
                        MAZE_HOST_ARCH,
                        "-R",
                        MAZE_WINE,
                        MAZE_CONSOLE_HOST,
                        WinePath(log_path),
                        std::to_string(attach_ms),
                        WinePath(MAZE_WINDOWS_EXE)};
        options.env = {"WINEPREFIX=" MAZE_WINEPREFIX_WINDOWED, "WINEDEBUG=-all",
                       "WINEDLLOVERRIDES=mscoree,mshtml=;winealsa.drv=d", "DISPLAY=" + display};
        options.cwd = dir;
        term.emplace(options);
        for (auto end = Clock::now() + std::chrono::seconds(40); Clock::now() < end;) {
            e2e::DetachedRun found = Xdo({"search", "--onlyvisible", "--name", "maze.exe"});
            if (found.status.exited && found.status.code == 0 && !found.out.empty()) {
                window = found.out.substr(0, found.out.find('\n'));
                e2e::DetachedRun focus = Xdo({"windowfocus", "--sync", window});
                if (focus.status.exited && focus.status.code == 0) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Waits until the window shows what `shows` accepts; the picture then.
    std::optional<Picture> WaitFor(const std::function<bool(const Picture&)>& shows,
                                   int timeout_ms = 20000) {
        for (auto end = Clock::now() + std::chrono::milliseconds(timeout_ms); Clock::now() < end;) {
            Log log = ReadLog(log_path);
            if (!log.pictures.empty() && shows(log.pictures.back())) {
                return log.pictures.back();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    std::optional<Picture> WaitForText(const std::string& text) {
        return WaitFor(
            [&text](const Picture& p) { return Text(p).find(text) != std::string::npos; });
    }

    std::optional<Picture> WaitForHeart(std::pair<int, int> at) {
        return WaitFor([at](const Picture& p) { return HeartIn(p) == at; });
    }

    // The name, Enter at the title and one for the music; true once the
    // heart stands at the start.
    bool StartGame() {
        if (!WaitForText(e2e::NAME_PROMPT)) {
            return false;
        }
        Xdo({"type", "--delay", "60", "kim"});
        Xdo({"key", "Return"});
        // (The title's Hangul comes padded: wine's window draws a syllable in
        // one cell.)
        if (!WaitForText("enter")) {
            return false;
        }
        Xdo({"key", "Return"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Xdo({"key", "Return"});
        return WaitForHeart(e2e::START).has_value();
    }

    // The heart's moves logged from `since_ms` on: when, and to where.
    std::vector<std::pair<long, std::pair<int, int>>> MovesSince(long since_ms) {
        std::vector<std::pair<long, std::pair<int, int>>> moves;
        std::optional<std::pair<int, int>> last;
        for (const Picture& p : ReadLog(log_path).pictures) {
            std::optional<std::pair<int, int>> heart = HeartIn(p);
            if (heart && heart != last && p.ms >= since_ms && last) {
                moves.push_back({p.ms, *heart});
            }
            last = heart ? heart : last;
        }
        return moves;
    }

    long LastMs() {
        Log log = ReadLog(log_path);
        return log.pictures.empty() ? 0 : log.pictures.back().ms;
    }

    std::string dir, log_path, display, window;
    pid_t xvfb = -1;
    std::optional<e2e::Terminal> term;
};

// The text with its blanks taken out: wine's window pads each syllable.
std::string Squeezed(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != ' ' && c != '\n') {
            out += c;
        }
    }
    return out;
}

std::string Describe(const std::vector<std::pair<long, std::pair<int, int>>>& moves) {
    std::string text;
    for (const auto& [ms, at] : moves) {
        text += std::to_string(ms) + " ms: (" + std::to_string(at.first) + ", " +
                std::to_string(at.second) + ")\n";
    }
    return text;
}

// How long the frame that a key wakes waits for the rest of a chord.
constexpr long CHORD_WAIT_MS = 15;

// Held for 400 ms, Down moves the heart one cell a frame, a frame (80 ms)
// apart or, on a busy machine, a late frame later, and not once more after
// the release. The hold is timed around the two xdotool runs; it moves the
// heart once per frame begun while the key is down, one more at most.
TEST_F(WindowedConsole, HeldArrowMovesOneCellAFrameAndStopsOnRelease) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(StartGame()) << ReadWholeFile(log_path);
    long before = LastMs();
    auto down_start = Clock::now();
    Xdo({"keydown", "Down"});
    auto down_end = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    auto up_start = Clock::now();
    Xdo({"keyup", "Down"});
    auto up_end = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    auto ms = [](Clock::duration d) {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    const long least = ms(up_start - down_end) / MAZE_TEST_FRAME_MS;
    const long most = ms(up_end - down_start) / MAZE_TEST_FRAME_MS + 1;
    ASSERT_LE(most, 9) << "the hold ran past the open cells below the start";
    auto moves = MovesSince(before);
    EXPECT_GE(static_cast<long>(moves.size()), least) << Describe(moves);
    EXPECT_LE(static_cast<long>(moves.size()), most) << Describe(moves);
    ASSERT_FALSE(moves.empty());
    for (size_t i = 0; i < moves.size(); ++i) {
        EXPECT_EQ(moves[i].second, std::make_pair(2, 2 + static_cast<int>(i))) << Describe(moves);
        if (i > 0) {
            // The period starts when the key wakes the game, and the first
            // move waits for the rest of a chord: the second comes a period
            // after the key, the chord's wait sooner than the rest.
            const long period = MAZE_TEST_FRAME_MS - (i == 1 ? CHORD_WAIT_MS : 0);
            long gap = moves[i].first - moves[i - 1].first;
            EXPECT_TRUE(gap >= period - MAZE_TEST_FRAME_MS / 4 && gap <= MAZE_TEST_FRAME_MS * 2)
                << "one cell a frame\n"
                << Describe(moves);
        }
    }
    const auto settled = moves.back();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(MovesSince(before).back(), settled) << "moved after the release";
}

// Right and Down held together: the first move is one diagonal step, with
// no frame between that shows only one of them.
TEST_F(WindowedConsole, TwoArrowsHeldTogetherMoveDiagonally) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(StartGame()) << ReadWholeFile(log_path);
    long before = LastMs();
    // One command with no delay between its keys: xdotool's own 12 ms
    // between two commands would press them apart, not together.
    Xdo({"keydown", "--delay", "0", "Right", "Down"});
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    Xdo({"keyup", "--delay", "0", "Right", "Down"});
    // A busy machine may draw the move late; the moves are read once it shows.
    EXPECT_TRUE(WaitFor([](const Picture& p) { return HeartIn(p) != e2e::START; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto moves = MovesSince(before);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves[0].second, std::make_pair(4, 2)) << Describe(moves);
}

// A tap, pressed and released between two frames, still moves once.
TEST_F(WindowedConsole, TapMovesOnce) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(StartGame()) << ReadWholeFile(log_path);
    long before = LastMs();
    Xdo({"key", "Down"});
    EXPECT_TRUE(WaitForHeart({2, 2})) << ReadWholeFile(log_path);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    auto moves = MovesSince(before);
    ASSERT_EQ(moves.size(), 1u) << Describe(moves);
    EXPECT_EQ(moves[0].second, std::make_pair(2, 2));
}

// Started as Explorer starts it, alone on a console window of its own, the
// game keeps the window open after the score board until a key (not a
// modifier alone) is pressed, with a hint under the board. (The host joins
// the console only after the game has looked at who shares it.)
TEST_F(WindowedConsole, AloneOnItsWindowWaitsForAKeyAfterTheBoard) {
    ASSERT_TRUE(Start(4000));
    ASSERT_TRUE(StartGame()) << ReadWholeFile(log_path);
    std::pair<int, int> at = e2e::START;
    for (char direction : e2e::ShortestRoute() + "B") {
        at = e2e::Moved(at, direction);
        const char* key = direction == 'A'   ? "Up"
                          : direction == 'B' ? "Down"
                          : direction == 'C' ? "Right"
                                             : "Left";
        Xdo({"key", key});
        if (at != std::make_pair(40, 22)) { // Down from the goal wins
            ASSERT_TRUE(WaitForHeart(at)) << direction << "\n" << ReadWholeFile(log_path);
        }
    }
    auto board = WaitFor([](const Picture& p) {
        return Squeezed(Text(p)).find("kim10아무키나누르면창이닫힙니다") != std::string::npos;
    });
    ASSERT_TRUE(board) << ReadWholeFile(log_path);
    Xdo({"key", "shift"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_FALSE(ReadLog(log_path).exit_code) << "the window closed without a key";
    Xdo({"key", "space"});
    auto status = term->WaitForExit(20000);
    ASSERT_TRUE(status);
    EXPECT_EQ(ReadLog(log_path).exit_code, 0);
    EXPECT_EQ(ReadWholeFile(dir + "/score.txt"), "kim   10\r\n");
}

// The window made too small for the board (xdotool resizes it as a player
// drags its edge) shows the notice, and the board again once it is large
// enough; the console reports the new size of its window.
TEST_F(WindowedConsole, WindowTooSmallShowsTheNoticeUntilItGrows) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(StartGame()) << ReadWholeFile(log_path);
    e2e::DetachedRun geometry = Xdo({"getwindowgeometry", window});
    Xdo({"windowsize", window, "250", "180"});
    auto small = WaitFor([](const Picture& p) { return p.cols < 44 || p.rows < 23; });
    ASSERT_TRUE(small) << geometry.out << ReadWholeFile(log_path);
    auto notice = WaitFor([](const Picture& p) {
        return Squeezed(Text(p)).find("44x23") != std::string::npos &&
               Text(p).find("■") == std::string::npos;
    });
    EXPECT_TRUE(notice) << ReadWholeFile(log_path);
    Xdo({"windowsize", window, "900", "600"});
    auto again = WaitFor(
        [](const Picture& p) { return p.cols >= 44 && p.rows >= 23 && HeartIn(p) == e2e::START; });
    ASSERT_TRUE(again) << ReadWholeFile(log_path);
    Xdo({"key", "Down"});
    EXPECT_TRUE(WaitForHeart({2, 2})) << ReadWholeFile(log_path);
}

} // namespace
