// The maze as a player sees it in a terminal: the real binary in a
// pseudo-terminal, its screen read through libvterm.
#include <signal.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

using e2e::Joined;
using e2e::Terminal;

TEST(MazeRoute, ShortestRouteIsFortySevenMoves) {
    EXPECT_EQ(e2e::ShortestRoute().size(), 47u);
}

TEST(MazeScreen, BoardCellByCellWithTheHeartAtTheStart) {
    Terminal term;
    ASSERT_TRUE(e2e::StartGame(term)) << term.ScreenText();
    EXPECT_EQ(e2e::BoardDiff(term, e2e::START), "");
    // Board rows are exactly 44 columns, padded glyphs included.
    EXPECT_EQ(term.Row(0), "    ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■");
    EXPECT_EQ(term.Row(21), "■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ G ■");
    EXPECT_FALSE(term.CursorVisible()) << "cursor shown over the board";
}

TEST(MazeScreen, ArrowsMoveTheHeartOneCellAPress) {
    Terminal term;
    ASSERT_TRUE(e2e::StartGame(term));
    std::pair<int, int> at = e2e::START;
    ASSERT_EQ(e2e::WalkRoute(term, at, "BCCCCCCC"), "");
    EXPECT_EQ(at, std::make_pair(16, 2));
    EXPECT_EQ(e2e::BoardDiff(term, at), "");
}

TEST(MazeScreen, KeyOnAWallSendsTheHeartBackToTheStart) {
    Terminal term;
    ASSERT_TRUE(e2e::StartGame(term));
    // The move onto the wall is made; the heart stands on it.
    ASSERT_TRUE(e2e::Step(term, 'C', {4, 1}));
    EXPECT_EQ(e2e::BoardDiff(term, {4, 1}), "");
    // The next key on the wall restarts, without moving.
    ASSERT_TRUE(e2e::Step(term, 'B', e2e::START)) << term.ScreenText();
    EXPECT_EQ(e2e::BoardDiff(term, e2e::START), "");
    // Play goes on from the start as in a new run.
    EXPECT_TRUE(e2e::Step(term, 'B', {2, 2}));
}

// Each frame that changes the screen reaches the terminal whole inside one
// synchronized update, with nothing between updates, so a terminal never
// shows a blank or half-drawn board: the blank screen before the maze
// clears the terminal from its top-left corner, the first frame draws the
// whole board and the heart,
// and a one-cell move sends only the heart's old and new cells, in a few
// bytes. A frame that changes nothing sends nothing.
TEST(MazeScreen, FramesAreWholeSynchronizedUpdatesOfWhatChanged) {
    Terminal term;
    ASSERT_TRUE(e2e::StartGame(term));
    ASSERT_TRUE(e2e::Step(term, 'B', {2, 2}));
    ASSERT_TRUE(e2e::Step(term, 'C', {4, 2}));
    term.WaitFor([] { return false; }, 300);
    const std::string out = term.Output();
    const std::string begin = "\x1b[?2026h", end = "\x1b[?2026l";
    std::vector<std::string> updates;
    // The blank screen, or the first frame, which overwrites every cell; the
    // cursor is hidden inside the first frame's update.
    size_t at = out.find(begin + "\x1b[H");
    if (const size_t hidden = out.find(begin + "\x1b[?25l\x1b[H"); hidden < at) {
        at = hidden;
    }
    ASSERT_NE(at, std::string::npos) << "the screen before the maze is not cleared";
    while (at != std::string::npos) {
        size_t stop = out.find(end, at);
        ASSERT_NE(stop, std::string::npos) << "update not closed";
        size_t next = out.find(begin, at + begin.size());
        ASSERT_TRUE(next == std::string::npos || stop < next)
            << "update not closed before the next";
        updates.push_back(out.substr(at + begin.size(), stop - at - begin.size()));
        const size_t after = stop + end.size();
        EXPECT_EQ(out.substr(after, (next == std::string::npos ? out.size() : next) - after), "")
            << "bytes outside an update";
        at = next;
    }
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t w = text.find(what); w != std::string::npos; w = text.find(what, w + 1)) {
            n++;
        }
        return n;
    };
    // The blank screen is skipped when both Enters arrive before it is due;
    // the first frame then puts every cell right itself.
    if (!updates.empty() && count(updates[0], "■") == 0) {
        updates.erase(updates.begin());
    }
    ASSERT_EQ(updates.size(), 3u) << "the first frame and two moves";
    EXPECT_EQ(count(updates[0], "■"), 337u);
    EXPECT_EQ(count(updates[0], "♥"), 1u);
    for (size_t move = 1; move < updates.size(); move++) {
        EXPECT_EQ(count(updates[move], "♥"), 1u) << "move " << move;
        EXPECT_EQ(count(updates[move], "■"), 0u) << "move " << move;
        EXPECT_LE(updates[move].size() + begin.size() + end.size(), 48u) << "move " << move;
    }
    EXPECT_EQ(e2e::BoardDiff(term, {4, 2}), "");
}

// Through the open top-left corner the heart leaves the grid: at a negative
// row the cursor cannot go there, so the heart shows where the board's
// drawing ended, at column 0 below the board; off the grid is a wall.
TEST(MazeScreen, HeartAboveTheGridShowsBelowTheBoardAndRestarts) {
    Terminal term;
    ASSERT_TRUE(e2e::StartGame(term));
    ASSERT_TRUE(e2e::Step(term, 'A', {2, 0}));
    ASSERT_TRUE(e2e::Step(term, 'A', {0, e2e::BOARD_SIZE})) << term.ScreenText();
    EXPECT_EQ(e2e::BoardDiff(term, {0, e2e::BOARD_SIZE}), "");
    EXPECT_TRUE(e2e::Step(term, 'C', e2e::START)) << term.ScreenText();
}

struct WinCase {
    int rows, cols;
    const char* typed;            // at the name prompt
    const char* saved;            // the name in the score file
    char key;                     // the arrow pressed on the goal
    int message_col, message_row; // where the win message starts on screen
};

// 150 bytes at the prompt; the name keeps the first 99 (the last 99 are the
// same letters).
constexpr char LONG_NAME[] =
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
static_assert(sizeof LONG_NAME - 1 == 150);

void PrintTo(const WinCase& c, std::ostream* out) {
    *out << c.rows << "x" << c.cols << " name \"" << c.typed << "\" key " << c.key;
}

// The message's row on a 30-row and a 24-row screen, which scroll: row 50
// comes up to the last row, then the lines of the score board after the
// message push it up (one more where the long name's record wraps).
constexpr int ROW_30 = 25;
constexpr int ROW_24 = 19;

class MazeWin : public testing::TestWithParam<WinCase> {};

// The whole shortest route, the congratulations, the score, exit 0 and the
// terminal left as found. A key on the goal wins; with any arrow but Left
// the message goes to column 50, row 50: on a terminal of fewer rows it lies
// below the screen and the screen scrolls to show it, the score board after
// it scrolling further. With Left it stays at the top-left.
TEST_P(MazeWin, ShortestRouteWinsAndExitsCleanly) {
    const WinCase& c = GetParam();
    e2e::SpawnOptions options;
    options.rows = c.rows;
    options.cols = c.cols;
    Terminal term(options);
    ASSERT_TRUE(e2e::StartGame(term, c.typed)) << term.ScreenText();
    EXPECT_EQ(e2e::BoardDiff(term, e2e::START), "");
    std::pair<int, int> at = e2e::START;
    ASSERT_EQ(e2e::WalkRoute(term, at, e2e::ShortestRoute()), "");
    ASSERT_EQ(at, e2e::GOAL);
    EXPECT_EQ(e2e::BoardDiff(term, e2e::GOAL), "");
    e2e::Tap(term, e2e::ArrowKey(c.key));
    auto status = term.WaitForExit();
    ASSERT_TRUE(status) << term.ScreenText();
    EXPECT_TRUE(status->exited && status->code == 0) << e2e::Describe(*status);
    EXPECT_NE(Joined(term).find(e2e::WIN_TEXT), std::string::npos) << term.ScreenText();
    int message_row = -1;
    for (int row = 0; row < term.Rows(); row++) {
        if (term.Row(row).find("게임을 성공적으로") != std::string::npos) {
            message_row = row;
        }
    }
    ASSERT_GE(message_row, 0) << term.ScreenText();
    EXPECT_EQ(message_row, c.message_row) << term.ScreenText();
    EXPECT_EQ(term.CellAt(c.message_col, c.message_row).text, "게") << term.ScreenText();
    EXPECT_EQ(e2e::ReadFile(term, "score.txt"), std::string(c.saved) + "   10\n");
    EXPECT_EQ(e2e::TerminalChanges(term), "");
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, MazeWin,
    testing::Values(WinCase{30, 100, "player", "player", 'B', 50, ROW_30},
                    WinCase{24, 80, "alpha beta", "alpha", 'B', 50, ROW_24},
                    // UTF-8 typed, code page 949 stored
                    WinCase{30, 100, "홍길동", "\xc8\xab\xb1\xe6\xb5\xbf", 'B', 50, ROW_30},
                    WinCase{30, 100, "a😀b", "a?b", 'B', 50, ROW_30},
                    WinCase{30, 100, LONG_NAME, LONG_NAME + 51, 'B', 50, ROW_30 - 1},
                    // Row 50 on the screen itself
                    WinCase{60, 100, "player", "player", 'B', 50, 50},
                    WinCase{30, 100, "player", "player", 'D', 0, 0},
                    WinCase{30, 100, "player", "player", 'C', 50, ROW_30}),
    [](const testing::TestParamInfo<WinCase>& param) {
        return std::to_string(param.param.rows) + "x" + std::to_string(param.param.cols) + "_" +
               std::to_string(param.index);
    });

TEST(MazeExit, CtrlCEndsTheRunBySigintAndSavesNothing) {
    Terminal term;
    ASSERT_TRUE(e2e::StartGame(term));
    ASSERT_TRUE(e2e::Step(term, 'B', {2, 2}));
    term.Type("\x03");
    auto status = term.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->exited) << e2e::Describe(*status);
    EXPECT_EQ(status->signal, SIGINT) << e2e::Describe(*status);
    EXPECT_FALSE(e2e::FileExists(term, "score.txt"));
    EXPECT_EQ(e2e::TerminalChanges(term), "");
}

struct SignalCase {
    int signal;
    bool in_maze; // else at the title
};

void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << strsignal(c.signal) << (c.in_maze ? " in the maze" : " at the title");
}

class MazeSignal : public testing::TestWithParam<SignalCase> {};

// A signal from outside ends the run by that signal, with the terminal
// restored first and nothing saved.
TEST_P(MazeSignal, EndsTheRunWithTheTerminalRestored) {
    const SignalCase& c = GetParam();
    Terminal term;
    if (c.in_maze) {
        ASSERT_TRUE(e2e::StartGame(term));
    } else {
        e2e::EnterName(term, "player");
        ASSERT_TRUE(term.WaitForText(e2e::TITLE_LAST_LINE));
    }
    ASSERT_TRUE(term.RawMode());
    term.Signal(c.signal);
    auto status = term.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->exited) << e2e::Describe(*status);
    EXPECT_EQ(status->signal, c.signal) << e2e::Describe(*status);
    EXPECT_FALSE(e2e::FileExists(term, "score.txt"));
    EXPECT_EQ(e2e::TerminalChanges(term), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, MazeSignal,
                         testing::Values(SignalCase{SIGTERM, false}, SignalCase{SIGTERM, true},
                                         SignalCase{SIGHUP, true}, SignalCase{SIGQUIT, true}),
                         [](const testing::TestParamInfo<SignalCase>& param) {
                             return std::string(sigabbrev_np(param.param.signal)) +
                                    (param.param.in_maze ? "InMaze" : "AtTitle");
                         });

TEST(MazeExit, WithoutAControllingTerminalFailsBeforeThePrompt) {
    e2e::DetachedRun run = e2e::RunWithoutTerminal("player\n");
    EXPECT_FALSE(run.status.exited && run.status.code == 0) << e2e::Describe(run.status);
    EXPECT_TRUE(run.status.exited) << e2e::Describe(run.status);
    EXPECT_EQ(run.out.substr(0, 200), "") << "printed before failing";
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
}

} // namespace
