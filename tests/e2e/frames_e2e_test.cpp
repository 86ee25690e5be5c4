// What the maze sends to the terminal frame by frame: nothing while nothing
// changes, never a blank or half-drawn board on a terminal without
// synchronized output, the whole board again after a resize or a resume,
// and a notice in place of the board on a terminal too small for it.
#include <signal.h>

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "gcc_restrict.h"
#include "harness.h"
#include "test_files.h"

namespace {

using e2e::Options;
using e2e::Terminal;
using e2e::TerminalKind;

// Bytes the program writes in `ms` from now.
size_t BytesWrittenIn(Terminal& term, int ms) {
    const size_t before = term.Output().size();
    term.WaitFor([] { return false; }, ms);
    return term.Output().size() - before;
}

bool WaitForNotice(Terminal& term) {
    return term.WaitFor([&] { return e2e::ShowsNotice(term); });
}

bool WaitForBoard(Terminal& term, std::pair<int, int> heart) {
    return term.WaitFor([&] { return e2e::BoardDiff(term, heart).empty(); });
}

// --- Idle ------------------------------------------------------------------------

class IdleMaze : public testing::TestWithParam<TerminalKind> {};

TEST_P(IdleMaze, WritesNothingForASecond) {
    Terminal term(Options(GetParam()));
    ASSERT_TRUE(e2e::StartGame(term)) << term.ScreenText();
    // The frame in which the heart appeared may still be arriving.
    term.WaitFor([] { return false; }, 200);
    EXPECT_EQ(BytesWrittenIn(term, 1000), 0u);
    // A move sends its frame, and then nothing again.
    ASSERT_TRUE(e2e::Step(term, 'B', {2, 2}));
    term.WaitFor([] { return false; }, 200);
    EXPECT_EQ(BytesWrittenIn(term, 1000), 0u);
    EXPECT_EQ(e2e::BoardDiff(term, {2, 2}), "");
}

INSTANTIATE_TEST_SUITE_P(Keyboards, IdleMaze,
                         testing::Values(TerminalKind::PLAIN, TerminalKind::KITTY),
                         [](const testing::TestParamInfo<TerminalKind>& param) {
                             return param.param == TerminalKind::KITTY ? "kitty" : "plain";
                         });

// --- A terminal without synchronized output ----------------------------------------

// Differences between the screen's board and the board as the player knows
// it, the heart allowed on any cell (it may be on its way between two).
std::string BoardCellsDiff(const e2e::Screen& screen) {
    std::string diff;
    for (int row = 0; row < e2e::BOARD_SIZE; row++) {
        std::vector<std::string> cells = e2e::ExpectedBoardRow(row);
        for (int col = 0; col < static_cast<int>(cells.size()); col++) {
            const std::string shown = e2e::ScreenCellAt(screen, col, row).text;
            if (shown == "♥" && col % 2 == 0) {
                col++; // the heart's second column is a blank
                continue;
            }
            if (shown != cells[static_cast<size_t>(col)]) {
                diff += "row " + std::to_string(row) + " col " + std::to_string(col) + ": '" +
                        shown + "', expected '" + cells[static_cast<size_t>(col)] + "'\n";
            }
        }
    }
    return diff;
}

std::string ScreenText(const e2e::Screen& screen) {
    std::string text;
    for (int row = 0; row < screen.rows; row++) {
        text += e2e::ScreenRow(screen, row) + "\n";
    }
    return text;
}

// The game's output from the first frame of the maze on, fed to a second
// terminal that knows no synchronized output (as urxvt or the Linux console)
// a few bytes at a time: after every slice it shows the whole board. Played:
// idle frames, moves, a step onto a wall and the restart it leads to.
TEST(UnsynchronizedTerminal, ShowsTheWholeBoardAfterEverySlice) {
    Terminal term(Options(TerminalKind::PLAIN));
    ASSERT_TRUE(e2e::StartGame(term));
    term.WaitFor([] { return false; }, 200);
    const size_t first_frame_end = term.Output().size();
    std::pair<int, int> at = e2e::START;
    ASSERT_EQ(e2e::WalkRoute(term, at, "BCC"), "");
    term.WaitFor([] { return false; }, 300);
    ASSERT_TRUE(e2e::Step(term, 'A', {6, 1})); // onto a wall
    ASSERT_TRUE(e2e::Step(term, 'D', e2e::START)) << term.ScreenText();
    at = e2e::START;
    ASSERT_EQ(e2e::WalkRoute(term, at, "BB"), "");
    term.WaitFor([] { return false; }, 300);
    const std::string out = term.Output();

    const std::function<void(const char*, size_t)> no_reply = [](const char*, size_t) {};
    e2e::Screen plain;
    e2e::StartScreen(plain, term.Rows(), term.Cols(), &no_reply);
    e2e::DrawOnScreen(plain, out.data(), first_frame_end);
    e2e::TakeSnapshot(plain);
    ASSERT_EQ(BoardCellsDiff(plain), "") << ScreenText(plain);
    std::mt19937 random(7);
    size_t slices = 0;
    for (size_t from = first_frame_end; from < out.size(); slices++) {
        size_t len = std::min<size_t>(1 + random() % 6, out.size() - from);
        // Never inside a character: a terminal holds a part of one back
        // until the rest arrives, which libvterm does not.
        while (from + len < out.size() &&
               (static_cast<unsigned char>(out[from + len]) & 0xC0) == 0x80) {
            len++;
        }
        e2e::DrawOnScreen(plain, out.data() + from, len);
        from += len;
        e2e::TakeSnapshot(plain);
        ASSERT_EQ(BoardCellsDiff(plain), "")
            << "after byte " << from << " of " << out.size() << ":\n"
            << ScreenText(plain);
    }
    EXPECT_GT(slices, 10u);
    e2e::StopScreen(plain);
}

// --- Repaints ----------------------------------------------------------------------

struct Disturbance {
    const char* name;
    int rows, cols; // the window's size afterwards
    bool suspend;   // stopped and resumed, the shell writing meanwhile
};

void PrintTo(const Disturbance& d, std::ostream* out) {
    *out << d.name;
}

class Repaint : public testing::TestWithParam<Disturbance> {};

// The terminal loses what it showed (here it is wiped on purpose, as a
// terminal may on a resize and as the shell does while the game is
// stopped): the game, idle, draws the whole board again by itself.
TEST_P(Repaint, BringsTheWholeBoardBack) {
    const Disturbance& d = GetParam();
    Terminal term(Options(TerminalKind::PLAIN));
    ASSERT_TRUE(e2e::StartGame(term));
    ASSERT_TRUE(e2e::Step(term, 'B', {2, 2}));
    term.WaitFor([] { return false; }, 200);
    if (d.suspend) {
        term.Press(e2e::Ctrl('z'));
        ASSERT_TRUE(term.WaitForStop());
        e2e::WaitForRestore(term);
        EXPECT_EQ(e2e::TerminalChanges(term), "");
        term.DrawLocally("\x1b[H\x1b[2J$ jobs\r\n[1]+  Stopped  maze\r\n$ fg\r\n");
        term.Signal(SIGCONT);
        ASSERT_TRUE(term.WaitForContinue());
    } else {
        term.Resize(d.rows, d.cols);
        term.DrawLocally("\x1b[H\x1b[2J");
    }
    EXPECT_TRUE(WaitForBoard(term, {2, 2})) << e2e::BoardDiff(term, {2, 2});
    // Once, then nothing more while nothing changes.
    term.WaitFor([] { return false; }, 200);
    EXPECT_EQ(BytesWrittenIn(term, 500), 0u);
    EXPECT_TRUE(e2e::Step(term, 'B', {2, 3})) << term.ScreenText();
    EXPECT_EQ(e2e::BoardDiff(term, {2, 3}), "");
}

INSTANTIATE_TEST_SUITE_P(Disturbances, Repaint,
                         testing::Values(Disturbance{"larger", 40, 120, false},
                                         Disturbance{"least_that_fits", 23, 44, false},
                                         Disturbance{"suspend_and_resume", 30, 100, true}),
                         [](const testing::TestParamInfo<Disturbance>& param) {
                             return std::string(param.param.name);
                         });

// --- Too small -----------------------------------------------------------------------

struct SmallCase {
    int rows, cols;
    bool fits; // the board and the row below it
};

void PrintTo(const SmallCase& c, std::ostream* out) {
    *out << c.cols << "x" << c.rows;
}

class SmallTerminal : public testing::TestWithParam<SmallCase> {};

// Shrunk during play: below 44 x 23 the notice replaces the board and keys
// do nothing; grown again, the board comes back with the heart where it was.
TEST_P(SmallTerminal, ShowsTheNoticeUntilTheBoardFits) {
    const SmallCase& c = GetParam();
    Terminal term(Options(TerminalKind::PLAIN));
    ASSERT_TRUE(e2e::StartGame(term));
    term.Resize(c.rows, c.cols);
    if (c.fits) {
        EXPECT_TRUE(WaitForBoard(term, e2e::START)) << e2e::BoardDiff(term, e2e::START);
        EXPECT_TRUE(e2e::Step(term, 'B', {2, 2})) << term.ScreenText();
        return;
    }
    ASSERT_TRUE(WaitForNotice(term)) << term.ScreenText();
    // Keys pressed meanwhile are dropped, and the notice is not sent again.
    term.WaitFor([] { return false; }, 200);
    const size_t before = term.Output().size();
    e2e::Tap(term, e2e::Down());
    e2e::Tap(term, e2e::Down());
    term.WaitFor([] { return false; }, 400);
    EXPECT_EQ(term.Output().size(), before);
    term.Resize(30, 100);
    EXPECT_TRUE(WaitForBoard(term, e2e::START)) << e2e::BoardDiff(term, e2e::START);
    EXPECT_TRUE(e2e::Step(term, 'B', {2, 2})) << term.ScreenText();
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmallTerminal,
                         testing::Values(SmallCase{30, 43, false}, SmallCase{22, 44, false},
                                         SmallCase{15, 50, false}, SmallCase{10, 20, false},
                                         SmallCase{23, 44, true}),
                         [](const testing::TestParamInfo<SmallCase>& param) {
                             return std::to_string(param.param.cols) + "x" +
                                    std::to_string(param.param.rows);
                         });

// The notice's known layout at 30 x 12: two centred lines, broken between
// words (never inside "키워"), in the middle rows.
TEST(SmallTerminalNotice, BreaksBetweenWordsAndIsCentred) {
    Terminal term(Options(TerminalKind::PLAIN));
    ASSERT_TRUE(e2e::StartGame(term));
    term.Resize(12, 30);
    ASSERT_TRUE(WaitForNotice(term)) << term.ScreenText();
    EXPECT_EQ(term.Row(5), "  터미널 창을 44x23 이상으로");
    EXPECT_EQ(term.Row(6), "         키워 주세요");
}

// A game begun in a small terminal shows the notice from its first frame,
// follows resizes that are still too small, and can be left with Ctrl+C
// from there with the terminal as it was found.
TEST(SmallTerminalAtStart, NoticeFollowsResizesAndCtrlCLeavesCleanly) {
    for (TerminalKind kind : {TerminalKind::PLAIN, TerminalKind::KITTY}) {
        Terminal term(Options(kind, 20, 60));
        e2e::EnterName(term, "player");
        ASSERT_TRUE(term.WaitForText(e2e::TITLE_LAST_LINE)) << term.ScreenText();
        e2e::Tap(term, e2e::Enter());
        e2e::Tap(term, e2e::Enter());
        ASSERT_TRUE(WaitForNotice(term)) << term.ScreenText();
        term.Resize(22, 40);
        term.DrawLocally("\x1b[H\x1b[2J");
        EXPECT_TRUE(WaitForNotice(term)) << term.ScreenText();
        term.Resize(24, 80);
        ASSERT_TRUE(WaitForBoard(term, e2e::START)) << e2e::BoardDiff(term, e2e::START);
        term.Resize(12, 80);
        ASSERT_TRUE(WaitForNotice(term)) << term.ScreenText();
        term.Press(e2e::Ctrl('c'));
        auto status = term.WaitForExit();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->signal, SIGINT) << e2e::Describe(*status);
        EXPECT_EQ(e2e::TerminalChanges(term), "");
    }
}

// --- After the maze ---------------------------------------------------------------

struct LongBoardCase {
    int rows;
    char key; // on the goal
    // The message's line among those in the scrollback and on the screen:
    // row 50 of a screen that scrolled until that row was on it.
    int message_line;
};

void PrintTo(const LongBoardCase& c, std::ostream* out) {
    *out << c.rows << " rows, key " << c.key;
}

class LongScoreBoard : public testing::TestWithParam<LongBoardCase> {};

// The win message and a score board longer than the screen scroll through
// the terminal itself: every line is in its scrollback or on its screen,
// in order, so a player can scroll back to the first records.
TEST_P(LongScoreBoard, ScrollsThroughTheTerminal) {
    const LongBoardCase& c = GetParam();
    // Wide enough that the heading stays on the message's row.
    Terminal term(Options(TerminalKind::PLAIN, c.rows, 140));
    std::string records;
    std::vector<std::string> board = {"        점수:"};
    for (int i = 1; i <= 60; i++) {
        GCC_BUG_105329_BEGIN
        const std::string name = "p" + std::to_string(i);
        GCC_BUG_105329_END
        records += name + "   " + std::to_string(i) + "\n";
        board.push_back(name + "    " + std::to_string(i));
    }
    board.push_back("player    10");
    WriteWholeFile(term.Dir() + "/score.txt", records);
    ASSERT_TRUE(e2e::StartGame(term));
    std::pair<int, int> at = e2e::START;
    ASSERT_EQ(e2e::WalkRoute(term, at, e2e::ShortestRoute()), "");
    e2e::Tap(term, e2e::ArrowKey(c.key));
    auto status = term.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0) << e2e::Describe(*status);
    EXPECT_EQ(e2e::TerminalChanges(term), "");

    std::vector<std::string> lines = term.Scrollback();
    for (int row = 0; row < term.Rows(); row++) {
        lines.push_back(term.Row(row));
    }
    size_t message = 0;
    while (message < lines.size() && lines[message].find(e2e::WIN_TEXT) == std::string::npos) {
        message++;
    }
    ASSERT_LT(message, lines.size()) << term.ScreenText();
    EXPECT_EQ(message, static_cast<size_t>(c.message_line)) << "lines above the message";
    EXPECT_EQ(lines[message].find(std::string(e2e::WIN_TEXT) + "********** 스코어 **********"),
              static_cast<size_t>(c.key == 'D' ? 0 : 50));
    for (size_t i = 0; i < board.size(); i++) {
        ASSERT_LT(message + 1 + i, lines.size());
        EXPECT_EQ(lines[message + 1 + i], board[i]) << "board line " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Wins, LongScoreBoard,
                         testing::Values(LongBoardCase{30, 'D', 0}, LongBoardCase{30, 'B', 50},
                                         LongBoardCase{60, 'B', 50}),
                         [](const testing::TestParamInfo<LongBoardCase>& param) {
                             return std::to_string(param.param.rows) + "_rows_" +
                                    std::string(1, param.param.key);
                         });

} // namespace
