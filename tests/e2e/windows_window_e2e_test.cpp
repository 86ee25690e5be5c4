// maze.exe in a console window, as a player on Windows has it: wine's
// windowed console on an X server of its own (Xvfb), keys pressed and
// released through the X server by xdotool, so that the console reports
// real key-up events. The console host (tests/e2e/windows/console_host.cpp)
// starts the game in a console of its own and logs what that console's
// window shows each time it changes, with the time.
//
// All the tests share one X server and one wine server with its desktop
// (explorer), started once before them and stopped after them by this
// program itself (--start-display, --stop-display: CTest's fixture
// WindowedDisplay), so that a test waits only for its own game's window.
// They run one at a time, each game's window gone before the next starts:
// a second window would take the focus and the keys.
//
// A focus loss is not tested here: with the focus moved to the root window
// while Down was held, wine's console window reported no focus event and
// the heart went on moving until the key went up (key_state's unit test
// covers the release on a focus event).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "test_files.h"
#include "x_terminal.h"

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

// Where the shared display is written down: its number, Xvfb's process,
// the wine server's log.
const std::string DISPLAY_FILE = MAZE_WINDOWED_DISPLAY_DIR "/display";
const std::string XVFB_PID_FILE = MAZE_WINDOWED_DISPLAY_DIR "/xvfb.pid";
const std::string WINESERVER_LOG = MAZE_WINDOWED_DISPLAY_DIR "/wineserver.log";

bool XToolsInstalled() {
    return access(e2e::XVFB, X_OK) == 0 && access(MAZE_XDOTOOL, X_OK) == 0;
}

// Every wine process of the tests, the wine server's included, runs with
// this environment on the shared display.
std::vector<std::string> WineEnv(const std::string& display) {
    return {"WINEPREFIX=" MAZE_WINEPREFIX_WINDOWED, "WINEDEBUG=-all",
            "WINEDLLOVERRIDES=mscoree,mshtml=;winealsa.drv=d", "DISPLAY=" + display};
}

bool Succeeded(const e2e::DetachedRun& run) {
    return run.status.exited && run.status.code == 0;
}

// `argv` with WineEnv and no terminal; true when it ended with status 0.
bool RunWine(const std::string& display, const std::vector<std::string>& argv,
             int timeout_ms = 30000) {
    std::vector<std::string> all = {"/usr/bin/env"};
    for (const std::vector<std::string>& part : {WineEnv(display), argv}) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return Succeeded(e2e::RunWithoutTerminal("", all, timeout_ms));
}

// The prefix's server and every process it holds, and the X server; false
// when either had gone before (`must_run`). The server is waited for: `-k`
// only signals it, and a game started while it winds down joins it.
bool StopDisplay(bool must_run) {
    const bool ran = RunWine("", {MAZE_WINESERVER, "-k"});
    RunWine("", {MAZE_WINESERVER, "-w"});
    const pid_t xvfb = atoi(ReadWholeFile(XVFB_PID_FILE).c_str());
    const bool xvfb_runs =
        xvfb > 0 && ReadWholeFile("/proc/" + std::to_string(xvfb) + "/comm") == "Xvfb\n";
    if (xvfb_runs) {
        kill(xvfb, SIGTERM);
        for (int i = 0; i < 500 && kill(xvfb, 0) == 0; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (must_run && !ran) {
        fprintf(stderr, "the wine server had gone\n%s", ReadWholeFile(WINESERVER_LOG).c_str());
    }
    if (must_run && !xvfb_runs) {
        fprintf(stderr, "Xvfb had gone\n");
    }
    RemoveTree(MAZE_WINDOWED_DISPLAY_DIR);
    return !must_run || (ran && xvfb_runs);
}

// Xvfb, then a wine server that lasts until StopDisplay (one that went
// whenever no game ran would go as the next game starts, and take it
// along), then a first wine process, which starts the prefix's own
// processes and the desktop on the display: they last as long as the
// server, on its log, where no test's output is held open by them. The
// display's number is written last: it says all of it is up. Without Xvfb
// or xdotool nothing is started, and the tests skip.
bool StartDisplay() {
    StopDisplay(false); // what a run cut short left
    if (!XToolsInstalled()) {
        return true;
    }
    mkdir(MAZE_WINDOWED_DISPLAY_DIR, 0755);
    pid_t xvfb = -1;
    std::string display;
    if (!e2e::StartXvfb({"-screen", "0", "1024x768x24"}, xvfb, display)) {
        fprintf(stderr, "Xvfb did not start\n");
        return false;
    }
    WriteWholeFile(XVFB_PID_FILE, std::to_string(xvfb));
    // setarch -R: no randomized heap where wine maps its shared user data
    // (cmake/mingw-w64-x86_64.cmake).
    if (!RunWine(display, {"/bin/sh", "-c", "exec \"$0\" -p >\"$1\" 2>&1", MAZE_WINESERVER,
                           WINESERVER_LOG}) ||
        !RunWine(display,
                 {"/bin/sh", "-c",
                  "exec \"$0\" \"$1\" -R \"$2\" cmd /c exit </dev/null >>\"$3\" 2>&1", MAZE_SETARCH,
                  MAZE_HOST_ARCH, MAZE_WINE, WINESERVER_LOG},
                 180000)) {
        fprintf(stderr, "wine did not start\n%s", ReadWholeFile(WINESERVER_LOG).c_str());
        return false;
    }
    WriteWholeFile(DISPLAY_FILE, display);
    return true;
}

class WindowedConsole : public testing::Test {
  protected:
    void SetUp() override {
        if (!XToolsInstalled()) {
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        }
        display = ReadWholeFile(DISPLAY_FILE);
        ASSERT_FALSE(display.empty())
            << "no display: the tests run in CTest's fixture WindowedDisplay, or after "
               "--start-display";
        // The display outlives each test: a key that one cut short left
        // down would be held in the next game.
        e2e::DetachedRun up = Xdo({"keyup", "Up", "Down", "Left", "Right"});
        ASSERT_TRUE(Succeeded(up)) << e2e::Describe(up.status) << up.err;
        dir = MakeTempDir("windowed");
        ASSERT_FALSE(dir.empty());
    }

    // The game goes with its host, whose job it is in, and its window with
    // it; the next test starts once the window is gone.
    void TearDown() override {
        term.reset();
        if (!display.empty()) {
            EXPECT_TRUE(WaitForNoWindow()) << "the game's window stayed after its host";
        }
        if (!dir.empty()) {
            RemoveTree(dir);
        }
    }

    bool WaitForNoWindow() {
        for (auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end;) {
            if (Xdo({"search", "--name", "maze.exe"}).out.empty()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    e2e::DetachedRun Xdo(std::vector<std::string> args) {
        args.insert(args.begin(), {"/usr/bin/env", "DISPLAY=" + display, MAZE_XDOTOOL});
        return e2e::RunWithoutTerminal("", args);
    }

    // The game in a console window of its own; the host joins it after
    // `attach_ms`. True once the window has the focus: a window may be
    // found before it is mapped, when it cannot take the focus yet.
    bool Start(int attach_ms = 0) {
        log_path = dir + "/console.log";
        e2e::SpawnOptions options;
        options.env = WineEnv(display);
        // setarch -R, as StartDisplay gives it.
        options.argv = {MAZE_SETARCH,
                        MAZE_HOST_ARCH,
                        "-R",
                        MAZE_WINE,
                        MAZE_CONSOLE_HOST,
                        WinePath(log_path),
                        std::to_string(attach_ms),
                        WinePath(MAZE_WINDOWS_EXE)};
        options.cwd = dir;
        term.emplace(options);
        for (auto end = Clock::now() + std::chrono::seconds(60); Clock::now() < end;) {
            e2e::DetachedRun found = Xdo({"search", "--onlyvisible", "--name", "maze.exe"});
            if (Succeeded(found) && !found.out.empty()) {
                window = found.out.substr(0, found.out.find('\n'));
                if (Succeeded(Xdo({"windowfocus", "--sync", window}))) {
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

// The moves, each timed from the key's press.
std::string Describe(const std::vector<std::pair<long, std::pair<int, int>>>& moves,
                     long pressed = 0) {
    std::string text;
    for (const auto& [ms, at] : moves) {
        text += std::to_string(ms - pressed) + " ms: (" + std::to_string(at.first) + ", " +
                std::to_string(at.second) + ")\n";
    }
    return text;
}

// The clock the console host logs by: wine gives its programs the system's.
long UnixMsNow() {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count());
}

// Held for 400 ms, Down moves the heart one cell a frame, a frame (80 ms)
// apart or, on a busy machine, a late frame later, and not once more after
// the release. The hold is timed around the two xdotool runs; it moves the
// heart once per frame begun while the key is down, one more at most.
TEST_F(WindowedConsole, HeldArrowMovesOneCellAFrameAndStopsOnRelease) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(StartGame()) << ReadWholeFile(log_path);
    long before = LastMs();
    const long pressed = UnixMsNow();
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
    EXPECT_GE(static_cast<long>(moves.size()), least) << Describe(moves, pressed);
    EXPECT_LE(static_cast<long>(moves.size()), most) << Describe(moves, pressed);
    ASSERT_FALSE(moves.empty());
    for (size_t i = 0; i < moves.size(); ++i) {
        EXPECT_EQ(moves[i].second, std::make_pair(2, 2 + static_cast<int>(i)))
            << Describe(moves, pressed);
        // The period starts when the key wakes the game: move i comes i
        // periods after the key, never sooner. A busy machine can draw a
        // move, or show it to the log, only later, so each is timed from
        // the key and not from the move before it, which may itself be late.
        const long due = pressed + static_cast<long>(i) * MAZE_TEST_FRAME_MS;
        EXPECT_GE(moves[i].first, due - MAZE_TEST_FRAME_MS / 4) << "one cell a frame, not sooner\n"
                                                                << Describe(moves, pressed);
        if (i > 0) {
            EXPECT_LE(moves[i].first - moves[i - 1].first, MAZE_TEST_FRAME_MS * 2)
                << "one cell a frame, not a frame missed\n"
                << Describe(moves, pressed);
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

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "--start-display") == 0) {
        return StartDisplay() ? 0 : 1;
    }
    if (argc == 2 && strcmp(argv[1], "--stop-display") == 0) {
        return StopDisplay(true) ? 0 : 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
