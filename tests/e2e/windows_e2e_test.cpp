// maze.exe, the Windows build, as a player sees it: run under wine in a
// pseudo-terminal, wine's console drawing onto the libvterm screen.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "harness.h"
#include "test_files.h"

namespace {

using e2e::Joined;
using e2e::Terminal;

// A game of maze.exe in a fresh directory, wine quiet and headless in the
// prefix that tools/build-windows prepared. Without its ALSA driver: on a
// machine with no sound card, wine's ALSA library writes its complaints
// straight onto the terminal, under the console, and scrolls the game's
// screen out of place. The game then plays silently, as with no device.
e2e::SpawnOptions WindowsGame() {
    e2e::SpawnOptions options;
    options.argv = {MAZE_WINE, MAZE_WINDOWS_EXE};
    options.env = {"WINEPREFIX=" MAZE_WINEPREFIX, "WINEDEBUG=-all",
                   "WINEDLLOVERRIDES=mscoree,mshtml=;winealsa.drv=d",
                   "DISPLAY=", "WAYLAND_DISPLAY="};
    return options;
}

// Wine's console starts slowly; a game's first screen may take seconds.
constexpr int START_MS = 30000;

// The prompt, and wine's console reading the terminal raw. Keys typed before
// that go through the terminal's line discipline, which turns Enter into a
// line feed that wine's console takes for Ctrl+J.
bool WaitForConsole(Terminal& term) {
    return term.WaitForText(e2e::NAME_PROMPT, START_MS) &&
           term.WaitFor([&term] { return term.RawMode(); }, START_MS);
}

struct WinCase {
    const char* typed;
    const char* saved; // code page 949
    const char* shown; // on the board, as the terminal shows it
};

void PrintTo(const WinCase& c, std::ostream* out) {
    *out << "name \"" << c.typed << "\"";
}

class WindowsWin : public testing::TestWithParam<WinCase> {};

// The whole shortest route, the congratulations, the board, score.txt with
// its CRLF, exit 0 and the terminal left as found.
TEST_P(WindowsWin, ShortestRouteWinsSavesWithCrLfAndExitsCleanly) {
    const WinCase& c = GetParam();
    Terminal term(WindowsGame());
    ASSERT_TRUE(WaitForConsole(term)) << term.ScreenText();
    ASSERT_TRUE(e2e::StartGame(term, c.typed)) << term.ScreenText();
    EXPECT_EQ(e2e::BoardDiff(term, e2e::START), "");
    std::pair<int, int> at = e2e::START;
    std::string route = e2e::ShortestRoute();
    ASSERT_EQ(route.size(), 47u);
    for (char direction : route) {
        at = e2e::Moved(at, direction);
        ASSERT_TRUE(e2e::Step(term, direction, at)) << direction << "\n" << term.ScreenText();
    }
    ASSERT_EQ(at, e2e::GOAL);
    EXPECT_EQ(e2e::BoardDiff(term, e2e::GOAL), "");
    e2e::Tap(term, e2e::Down());
    auto status = term.WaitForExit(START_MS);
    ASSERT_TRUE(status) << term.ScreenText();
    EXPECT_TRUE(status->exited && status->code == 0) << e2e::Describe(*status);
    // The board's first line follows the message on its line, as the message
    // has no line end.
    std::string screen = Joined(term);
    EXPECT_NE(screen.find("축하드립니다********** 스코어 **********"), std::string::npos)
        << term.ScreenText();
    EXPECT_NE(screen.find(std::string("점수:") + c.shown + "    10"), std::string::npos)
        << term.ScreenText();
    EXPECT_EQ(e2e::ReadFile(term, "score.txt"), std::string(c.saved) + "   10\r\n");
    EXPECT_EQ(e2e::TerminalChanges(term), "");
}

INSTANTIATE_TEST_SUITE_P(Names, WindowsWin,
                         testing::Values(WinCase{"kim lee", "kim", "kim"},
                                         // UTF-8 typed, code page 949 stored
                                         WinCase{"홍길동", "\xc8\xab\xb1\xe6\xb5\xbf", "홍길동"}));

// A wall deep in the maze sends the heart back to the start: the frame that
// moves it changes cells on rows far apart, drawn in one write, and the
// board stays whole.
TEST(WindowsMaze, WallFarFromTheStartSendsTheHeartBackWithTheBoardWhole) {
    Terminal term(WindowsGame());
    ASSERT_TRUE(WaitForConsole(term)) << term.ScreenText();
    ASSERT_TRUE(e2e::StartGame(term)) << term.ScreenText();
    std::pair<int, int> at = e2e::START;
    ASSERT_EQ(e2e::WalkRoute(term, at, e2e::ShortestRoute().substr(0, 30)), "");
    ASSERT_GT(at.second, e2e::START.second + 5) << "the route's 30th cell is near the start";
    char into_wall = 0;
    for (char direction : {'A', 'B', 'C', 'D'}) {
        std::pair<int, int> next = e2e::Moved(at, direction);
        if (e2e::BOARD[next.second][next.first / 2] == '0') {
            into_wall = direction;
        }
    }
    ASSERT_NE(into_wall, 0) << "no wall beside the heart";
    std::pair<int, int> wall = e2e::Moved(at, into_wall);
    ASSERT_TRUE(e2e::Step(term, into_wall, wall)) << term.ScreenText();
    ASSERT_TRUE(e2e::Step(term, into_wall, e2e::START)) << term.ScreenText();
    EXPECT_EQ(e2e::BoardDiff(term, e2e::START), "");
    EXPECT_TRUE(e2e::Step(term, 'B', {2, 2})) << term.ScreenText();
}

// A console too small for the board shows the notice in its place, centred,
// and the keys pressed meanwhile do nothing; Ctrl+C still ends the game
// cleanly. (Wine's console of a terminal keeps the size it started with, so
// the board's return once the console grows is tested in a console window,
// WindowedConsole.)
TEST(WindowsSmallConsole, ShowsTheNoticeInPlaceOfTheBoard) {
    e2e::SpawnOptions options = WindowsGame();
    options.cols = 40;
    options.rows = 20;
    Terminal term(options);
    ASSERT_TRUE(WaitForConsole(term)) << term.ScreenText();
    e2e::EnterName(term, "player");
    ASSERT_TRUE(term.WaitForText(e2e::TITLE_LAST_LINE)) << term.ScreenText();
    term.PressEnter();
    term.PressEnter();
    ASSERT_TRUE(term.WaitFor([&] { return e2e::ShowsNotice(term); }, START_MS))
        << term.ScreenText();
    term.WaitFor([] { return false; }, 300);
    const size_t before = term.Output().size();
    e2e::Tap(term, e2e::Down());
    term.WaitFor([] { return false; }, 400);
    EXPECT_TRUE(e2e::ShowsNotice(term)) << term.ScreenText();
    EXPECT_EQ(term.Output().size(), before) << "an unchanged notice is not sent again";
    term.Type("\x03");
    ASSERT_TRUE(term.WaitForExit(START_MS)) << term.ScreenText();
    EXPECT_FALSE(e2e::FileExists(term, "score.txt"));
    EXPECT_EQ(e2e::TerminalChanges(term), "");
}

// The release as a player gets it: the zip unpacked into a folder whose
// name has spaces and Hangul in it, and the whole route played from there,
// the score saved beside the game.
TEST(WindowsZip, PlaysTheRouteUnpackedInAFolderNamedInHangulWithSpaces) {
    const std::string root = MakeTempDir("zip");
    ASSERT_FALSE(root.empty());
    const std::string folder = root + "/내 게임 폴더 (maze)";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    e2e::DetachedRun unzip =
        e2e::RunWithoutTerminal("", {MAZE_UNZIP, "-q", MAZE_WINDOWS_ZIP, "-d", folder});
    ASSERT_TRUE(unzip.status.exited && unzip.status.code == 0) << unzip.err;
    const std::string game = folder + "/" + std::filesystem::path(MAZE_WINDOWS_ZIP).stem().string();
    for (const char* file : {"maze.exe", "maze.wav", "README.txt", "LICENSE.txt"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(game + "/" + file)) << file;
    }
    e2e::SpawnOptions options = WindowsGame();
    options.argv = {MAZE_WINE, game + "/maze.exe"};
    options.cwd = game;
    {
        Terminal term(options);
        ASSERT_TRUE(WaitForConsole(term)) << term.ScreenText();
        ASSERT_TRUE(e2e::StartGame(term, "kim")) << term.ScreenText();
        ASSERT_EQ(e2e::WinFromStart(term), "");
        auto status = term.WaitForExit(START_MS);
        ASSERT_TRUE(status) << term.ScreenText();
        EXPECT_TRUE(status->exited && status->code == 0) << e2e::Describe(*status);
        EXPECT_NE(Joined(term).find("kim    10"), std::string::npos) << term.ScreenText();
        EXPECT_EQ(e2e::TerminalChanges(term), "");
    }
    EXPECT_EQ(ReadWholeFile(game + "/score.txt"), "kim   10\r\n");
    RemoveTree(root);
}

enum class Stage { PROMPT, TITLE, MAZE };

const char* NameOf(Stage stage) {
    return stage == Stage::PROMPT  ? "AtThePrompt"
           : stage == Stage::TITLE ? "AtTheTitle"
                                   : "InTheMaze";
}

void PrintTo(Stage stage, std::ostream* out) {
    *out << NameOf(stage);
}

class WindowsCtrlC : public testing::TestWithParam<Stage> {};

// Ctrl+C at each stage ends the game there: the console put back, nothing
// saved, and the exit status of a Ctrl+C.
TEST_P(WindowsCtrlC, EndsTheRunAndSavesNothing) {
    Terminal term(WindowsGame());
    ASSERT_TRUE(WaitForConsole(term)) << term.ScreenText();
    if (GetParam() == Stage::TITLE) {
        e2e::EnterName(term, "player");
        ASSERT_TRUE(term.WaitForText(e2e::TITLE_LAST_LINE)) << term.ScreenText();
    } else if (GetParam() == Stage::MAZE) {
        ASSERT_TRUE(e2e::StartGame(term)) << term.ScreenText();
        ASSERT_TRUE(e2e::Step(term, 'B', {2, 2})) << term.ScreenText();
    }
    const std::string before = term.ScreenText();
    term.Type("\x03");
    auto status = term.WaitForExit(START_MS);
    ASSERT_TRUE(status) << term.ScreenText();
    if (GetParam() == Stage::MAZE) {
        // The shell's prompt comes back on the line below the board, the
        // board whole above it.
        EXPECT_EQ(term.Cursor(), std::make_pair(0, e2e::BOARD_SIZE)) << term.ScreenText();
        EXPECT_EQ(term.ScreenText(), before);
    }
    // STATUS_CONTROL_C_EXIT (0xC000013A), of which wine's exit status keeps
    // the low byte.
    EXPECT_TRUE(status->exited && status->code == 0x3A) << e2e::Describe(*status);
    EXPECT_FALSE(e2e::FileExists(term, "score.txt"));
    EXPECT_EQ(e2e::TerminalChanges(term), "");
}

INSTANTIATE_TEST_SUITE_P(Stages, WindowsCtrlC,
                         testing::Values(Stage::PROMPT, Stage::TITLE, Stage::MAZE),
                         [](const testing::TestParamInfo<Stage>& p) {
                             return std::string(NameOf(p.param));
                         });

// A signal from outside (the terminal hanging up, a kill) ends the run and
// nothing is saved. Known fault, so not run by default: wine ends the
// process without a control event, and its console puts back the termios but
// leaves the cursor hidden (run with --gtest_also_run_disabled_tests).
TEST(WindowsGame, DISABLED_SignalEndsTheRunAndSavesNothing) {
    for (int signal : {SIGHUP, SIGTERM}) {
        Terminal term(WindowsGame());
        ASSERT_TRUE(WaitForConsole(term)) << term.ScreenText();
        ASSERT_TRUE(e2e::StartGame(term)) << term.ScreenText();
        term.Signal(signal);
        auto status = term.WaitForExit(START_MS);
        ASSERT_TRUE(status) << term.ScreenText();
        EXPECT_FALSE(status->exited && status->code == 0) << e2e::Describe(*status);
        EXPECT_FALSE(e2e::FileExists(term, "score.txt"));
        EXPECT_EQ(e2e::TerminalChanges(term), "");
    }
}

} // namespace

namespace {

struct SizeCase {
    int cols, rows;
};

void PrintTo(const SizeCase& c, std::ostream* out) {
    *out << c.cols << "x" << c.rows;
}

class WindowsSizes : public testing::TestWithParam<SizeCase> {};

// The score board after a win, on consoles of every common size: its lines
// start where the game puts them, whatever Hangul came before them on the
// rows above (a console that counts a syllable in one cell of its own).
TEST_P(WindowsSizes, ScoreBoardLinesStartAtTheLeftEdge) {
    e2e::SpawnOptions options = WindowsGame();
    options.cols = GetParam().cols;
    options.rows = GetParam().rows;
    Terminal term(options);
    ASSERT_TRUE(WaitForConsole(term)) << term.ScreenText();
    ASSERT_TRUE(e2e::StartGame(term, "kim")) << term.ScreenText();
    ASSERT_EQ(e2e::WinFromStart(term), "");
    auto status = term.WaitForExit(START_MS);
    ASSERT_TRUE(status) << term.ScreenText();
    // "\t점수:" on a line of its own, then the one record; the board's
    // first line follows the message, which has no line end.
    int heading = -1;
    for (int row = 0; row < options.rows; ++row) {
        if (term.Row(row).find("점수:") != std::string::npos) {
            heading = row;
        }
    }
    ASSERT_GT(heading, 0) << term.ScreenText();
    EXPECT_EQ(term.Row(heading).rfind("        점수:", 0), 0u) << term.ScreenText();
    EXPECT_EQ(term.Row(heading + 1).rfind("kim    10", 0), 0u) << term.ScreenText();
    // (Wine's console writes a row of its buffer whole, to its last cell, and
    // counts a syllable in one cell where the terminal draws two: the row of
    // the message may spill a few of its last cells onto the next row.)
    EXPECT_NE(Joined(term).find(e2e::WIN_TEXT), std::string::npos) << term.ScreenText();
    EXPECT_EQ(e2e::TerminalChanges(term), "");
}

INSTANTIATE_TEST_SUITE_P(Consoles, WindowsSizes,
                         testing::Values(SizeCase{80, 24}, SizeCase{120, 60}, SizeCase{200, 60}),
                         [](const testing::TestParamInfo<SizeCase>& p) {
                             return std::to_string(p.param.cols) + "x" +
                                    std::to_string(p.param.rows);
                         });

} // namespace

namespace {

enum class WayOut { CTRL_C, TERM, HANG_UP };

const char* NameOf(WayOut way) {
    return way == WayOut::CTRL_C ? "CtrlC" : way == WayOut::TERM ? "Sigterm" : "Sighup";
}

void PrintTo(WayOut way, std::ostream* out) {
    *out << NameOf(way);
}

// Enough records that the board's output is far more than the terminal holds.
constexpr int BOARD_RECORDS = 20000;

// Whether process `pid` sits in a write to a terminal.
bool WritingToTerminal(const std::string& pid) {
    std::ifstream file("/proc/" + pid + "/syscall");
    std::string call, fd;
    if (!(file >> call >> fd) || call != std::to_string(SYS_write)) {
        return false;
    }
    char target[64] = {};
    std::string link = "/proc/" + pid + "/fd/" + std::to_string(std::stol(fd, nullptr, 16));
    return readlink(link.c_str(), target, sizeof target - 1) > 0 &&
           std::string(target).rfind("/dev/pts/", 0) == 0;
}

// After StopReading: waits until a process of the game's job (wine's
// console, which writes the game's output onto the terminal) sits in a
// write to the terminal, in three looks in a row.
bool WaitUntilJobWriteBlocked(const Terminal& term) {
    int seen = 0;
    for (int look = 0; look < 300 && seen < 3; look++) {
        bool writing = false;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos ||
                getpgid(std::stoi(pid)) != term.Pid()) {
                continue;
            }
            writing = writing || WritingToTerminal(pid);
        }
        seen = writing ? seen + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return seen >= 3;
}

class WindowsBoardWayOut : public testing::TestWithParam<WayOut> {};

// A way out while the score board is being written leaves the console as
// found. Ctrl+C ends the game only once the console has drawn every change
// it was given, so that the session's end, which hangs up the game's job and
// wine's console in it, finds nothing half drawn. A signal ends the game at
// once, with no event; wine's console then draws the rest, the cursor shown
// before the board, while the shell stays as a player's does.
TEST_P(WindowsBoardWayOut, PutsTheCursorBack) {
    e2e::SpawnOptions options = WindowsGame();
    options.shell_waits_for_job = GetParam() != WayOut::CTRL_C;
    Terminal term(options);
    std::string records;
    for (int i = 0; i < BOARD_RECORDS; i++) {
        records += "lee   20\r\n";
    }
    WriteWholeFile(term.Dir() + "/score.txt", records);
    ASSERT_TRUE(WaitForConsole(term)) << term.ScreenText();
    ASSERT_TRUE(e2e::StartGame(term, "kim")) << term.ScreenText();
    std::pair<int, int> at = e2e::START;
    ASSERT_EQ(e2e::WalkRoute(term, at, e2e::ShortestRoute()), "");
    term.StopReading(true);
    e2e::Tap(term, e2e::Down()); // the win, then the board
    ASSERT_TRUE(WaitUntilJobWriteBlocked(term)) << "the board's output never filled the terminal";
    const int signal = GetParam() == WayOut::TERM ? SIGTERM : SIGHUP;
    if (GetParam() == WayOut::CTRL_C) {
        term.Type("\x03");
    } else {
        term.Signal(signal);
    }
    term.StopReading(false);
    auto status = term.WaitForExit(START_MS);
    ASSERT_TRUE(status) << term.ScreenText();
    ASSERT_TRUE(term.WaitFor([&term] { return term.OutputClosed(); }, START_MS));
    if (GetParam() == WayOut::CTRL_C) {
        EXPECT_TRUE(status->exited && status->code == 0x3A) << e2e::Describe(*status);
    } else {
        EXPECT_TRUE(!status->exited && status->signal == signal) << e2e::Describe(*status);
    }
    EXPECT_EQ(e2e::ReadFile(term, "score.txt"), records + "kim   10\r\n");
    EXPECT_EQ(e2e::TerminalChanges(term), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, WindowsBoardWayOut,
                         testing::Values(WayOut::CTRL_C, WayOut::TERM, WayOut::HANG_UP),
                         [](const testing::TestParamInfo<WayOut>& p) {
                             return std::string(NameOf(p.param));
                         });

} // namespace
