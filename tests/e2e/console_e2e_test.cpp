// What the console does around the game's own screens, as a player sees it:
// where the win message lands on narrow terminals, the cursor on each
// screen, a terminal that cannot place the cursor, Ctrl+L, and a resize at
// the title and on the blank screen before the maze.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "harness.h"

namespace {

using e2e::Options;
using e2e::Terminal;
using e2e::TerminalKind;

constexpr char BANNER_FIRST[] = "##             ##           #           # # # # ##  # # # # # #";
constexpr char BANNER_LAST[] = "#               #  #                 #  ## # # # #  # # # # # #";
constexpr char RULES_FIRST[] = "아이템을 빨리 먹으면 먹을수록 점수가 높아집니다";

std::string KindName(TerminalKind kind) {
    return kind == TerminalKind::KITTY ? "kitty" : "plain";
}

const auto KEYBOARDS = testing::Values(TerminalKind::PLAIN, TerminalKind::KITTY);

std::string KeyboardName(const testing::TestParamInfo<TerminalKind>& param) {
    return KindName(param.param);
}

void Idle(Terminal& term, int ms) {
    term.WaitFor([] { return false; }, ms);
}

bool Blank(const Terminal& term) {
    for (int row = 0; row < term.Rows(); row++) {
        if (!term.Row(row).empty()) {
            return false;
        }
    }
    return true;
}

// From the prompt to the title, then to the blank screen before the maze.
bool ToTitle(Terminal& term) {
    e2e::EnterName(term, "player");
    return term.WaitForText(e2e::TITLE_LAST_LINE);
}

bool ToBlankScreen(Terminal& term) {
    if (!ToTitle(term)) {
        return false;
    }
    e2e::Tap(term, e2e::Enter());
    return term.WaitFor([&] { return Blank(term); });
}

// Enter on the blank screen: the maze, whole.
void ExpectMazeAfterEnter(Terminal& term) {
    e2e::Tap(term, e2e::Enter());
    EXPECT_TRUE(e2e::WaitForHeart(term, e2e::START)) << term.ScreenText();
    EXPECT_EQ(e2e::BoardDiff(term, e2e::START), "");
}

// --- The column rule -------------------------------------------------------------

struct ColumnCase {
    int rows, cols;
    char key;                     // pressed on the goal
    int message_col, message_row; // where "게" of the message is
    bool cursor_to_col_50;
};

void PrintTo(const ColumnCase& c, std::ostream* out) {
    *out << c.cols << "x" << c.rows << " key " << c.key;
}

class ColumnRule : public testing::TestWithParam<ColumnCase> {};

// The win message goes to column 50, row 50, straight after the screen is
// cleared. On a terminal narrower than 51 columns that column is past the
// right edge: the cursor stays at the top-left and the message prints
// there. On 51 columns the cursor goes to column 50 of the last row, the
// screen scrolling to it, and the message's first syllable, two columns
// wide, does not fit in the last column: the terminal starts it on the next
// row (which scrolls again), the row above left blank. Left wins at the
// top-left everywhere.
TEST_P(ColumnRule, WinMessageWhereTheCursorCouldGo) {
    const ColumnCase& c = GetParam();
    Terminal term(Options(TerminalKind::PLAIN, c.rows, c.cols));
    ASSERT_TRUE(e2e::StartGame(term)) << term.ScreenText();
    std::pair<int, int> at = e2e::START;
    ASSERT_EQ(e2e::WalkRoute(term, at, e2e::ShortestRoute()), "");
    e2e::Tap(term, e2e::ArrowKey(c.key));
    auto status = term.WaitForExit();
    ASSERT_TRUE(status) << term.ScreenText();
    EXPECT_TRUE(status->exited && status->code == 0) << e2e::Describe(*status);
    EXPECT_EQ(term.CellAt(c.message_col, c.message_row).text, "게") << term.ScreenText();
    if (c.cursor_to_col_50) {
        EXPECT_EQ(term.Row(c.message_row - 1), "") << term.ScreenText();
        EXPECT_NE(term.Output().find("\x1b[30;51H"), std::string::npos);
    } else {
        EXPECT_EQ(term.Output().find(";51H"), std::string::npos);
    }
    EXPECT_NE(e2e::Joined(term).find(e2e::WIN_TEXT), std::string::npos) << term.ScreenText();
    EXPECT_EQ(e2e::ReadFile(term, "score.txt"), "player   10\n");
    EXPECT_EQ(e2e::TerminalChanges(term), "");
}

INSTANTIATE_TEST_SUITE_P(
    Wins, ColumnRule,
    testing::Values(ColumnCase{23, 44, 'C', 0, 0, false}, ColumnCase{23, 44, 'A', 0, 0, false},
                    ColumnCase{23, 44, 'B', 0, 0, false}, ColumnCase{23, 44, 'D', 0, 0, false},
                    ColumnCase{30, 50, 'C', 0, 0, false}, ColumnCase{30, 50, 'A', 0, 0, false},
                    ColumnCase{30, 50, 'B', 0, 0, false}, ColumnCase{30, 50, 'D', 0, 0, false},
                    ColumnCase{30, 51, 'C', 0, 25, true}, ColumnCase{30, 51, 'A', 0, 25, true},
                    ColumnCase{30, 51, 'B', 0, 25, true}, ColumnCase{30, 51, 'D', 0, 0, false}),
    [](const testing::TestParamInfo<ColumnCase>& param) {
        return std::to_string(param.param.cols) + "x" + std::to_string(param.param.rows) + "_" +
               std::string(1, param.param.key);
    });

// --- The cursor ------------------------------------------------------------------

// Shown where the player types or reads: the name prompt, the title, the
// blank screen before the maze; hidden over the maze.
TEST(Cursor, ShownAtPromptTitleAndBlankScreenHiddenInTheMaze) {
    for (TerminalKind kind : {TerminalKind::PLAIN, TerminalKind::KITTY}) {
        SCOPED_TRACE(KindName(kind));
        Terminal term(Options(kind));
        ASSERT_TRUE(term.WaitForText(e2e::NAME_PROMPT));
        Idle(term, 100);
        EXPECT_TRUE(term.CursorVisible()) << "at the prompt";
        ASSERT_TRUE(ToTitle(term));
        Idle(term, 100);
        EXPECT_TRUE(term.CursorVisible()) << "at the title";
        e2e::Tap(term, e2e::Enter());
        ASSERT_TRUE(term.WaitFor([&] { return Blank(term); })) << term.ScreenText();
        Idle(term, 100);
        EXPECT_TRUE(term.CursorVisible()) << "on the blank screen";
        e2e::Tap(term, e2e::Enter());
        ASSERT_TRUE(e2e::WaitForHeart(term, e2e::START)) << term.ScreenText();
        EXPECT_FALSE(term.CursorVisible()) << "in the maze";
        ASSERT_TRUE(e2e::Step(term, 'B', {2, 2}));
        EXPECT_FALSE(term.CursorVisible()) << "in the maze after a move";
    }
}

// --- A terminal that cannot place the cursor ----------------------------------------

// Refused before the prompt: one line on standard error (the terminal
// here), exit status 1, the terminal as it was.
TEST(DumbTerminal, RefusedBeforeThePromptWithOneLine) {
    e2e::SpawnOptions options = Options(TerminalKind::PLAIN);
    options.env = {"TERM=dumb"};
    Terminal term(options);
    auto status = term.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 1) << e2e::Describe(*status);
    EXPECT_EQ(term.Output(), "maze: 커서를 옮길 수 없는 터미널입니다 (TERM=dumb)\r\n");
    EXPECT_EQ(term.Row(0), "maze: 커서를 옮길 수 없는 터미널입니다 (TERM=dumb)");
    EXPECT_EQ(term.Row(1), "");
    EXPECT_EQ(e2e::TerminalChanges(term), "");
}

// --- Ctrl+L --------------------------------------------------------------------------

// Output of another program over the screen, which the game is not told of.
constexpr char DAMAGE[] = "\x1b[H\x1b[2J\x1b[5;10Hsomeone else's output\r\n$ ";

class CtrlL : public testing::TestWithParam<TerminalKind> {};

// In the maze the damage stays until Ctrl+L, which brings the whole board
// back; the game plays on.
TEST_P(CtrlL, InTheMazeBringsTheBoardBack) {
    Terminal term(Options(GetParam()));
    ASSERT_TRUE(e2e::StartGame(term));
    ASSERT_TRUE(e2e::Step(term, 'B', {2, 2}));
    Idle(term, 200);
    term.DrawLocally(DAMAGE);
    Idle(term, 300);
    ASSERT_NE(term.ScreenText().find("someone else's output"), std::string::npos);
    e2e::Tap(term, e2e::Ctrl('l'));
    EXPECT_TRUE(term.WaitFor([&] {
        return e2e::BoardDiff(term, {2, 2}).empty();
    })) << e2e::BoardDiff(term, {2, 2});
    EXPECT_TRUE(e2e::Step(term, 'B', {2, 3}));
    EXPECT_EQ(e2e::BoardDiff(term, {2, 3}), "");
}

// On the blank screen before the maze Ctrl+L repaints it and is no key: the
// wait goes on until a key.
TEST_P(CtrlL, OnTheBlankScreenRepaintsAndDoesNotPassTheWait) {
    Terminal term(Options(GetParam()));
    ASSERT_TRUE(ToBlankScreen(term)) << term.ScreenText();
    Idle(term, 200);
    term.DrawLocally(DAMAGE);
    e2e::Tap(term, e2e::Ctrl('l'));
    EXPECT_TRUE(term.WaitFor([&] { return Blank(term); })) << term.ScreenText();
    Idle(term, 500);
    EXPECT_TRUE(Blank(term)) << "the maze began:\n" << term.ScreenText();
    ExpectMazeAfterEnter(term);
}

// At the title Ctrl+L is a key like any other: it passes the wait.
TEST_P(CtrlL, AtTheTitleIsAKey) {
    Terminal term(Options(GetParam()));
    ASSERT_TRUE(ToTitle(term));
    e2e::Tap(term, e2e::Ctrl('l'));
    EXPECT_TRUE(term.WaitFor([&] { return Blank(term); })) << term.ScreenText();
    e2e::Tap(term, e2e::Enter());
    EXPECT_TRUE(e2e::WaitForHeart(term, e2e::START)) << term.ScreenText();
}

INSTANTIATE_TEST_SUITE_P(Keyboards, CtrlL, KEYBOARDS, KeyboardName);

// --- Resizes before the maze -----------------------------------------------------

class ResizeBeforeTheMaze : public testing::TestWithParam<TerminalKind> {};

// Lines the shell printed before the game, then the game, so that the test
// sees what happens to the lines above the prompt.
e2e::SpawnOptions AfterEarlierLines(TerminalKind kind) {
    e2e::SpawnOptions options = Options(kind, 40, 100);
    options.argv = {"/bin/sh", "-c", "printf 'earlier line 1\\nearlier line 2\\n'; exec \"$0\"",
                    e2e::MazeBinary()};
    return options;
}

// 100x40, 30x20, 100x40 at the title: the prompt with the name, the banner
// and the rules come back whole from the row where they began; the lines
// above are left as the terminal kept them (it cut them at 30 columns);
// then the game goes on.
TEST_P(ResizeBeforeTheMaze, AtTheTitleLeavesTheTitleWholeAndTheLinesAbove) {
    Terminal term(AfterEarlierLines(GetParam()));
    ASSERT_TRUE(ToTitle(term));
    Idle(term, 200);
    ASSERT_EQ(term.Row(3), BANNER_FIRST) << term.ScreenText();
    term.Resize(20, 30);
    Idle(term, 300);
    term.Resize(40, 100);
    EXPECT_TRUE(term.WaitFor([&] { return term.Row(15) == e2e::TITLE_LAST_LINE; }))
        << term.ScreenText();
    EXPECT_EQ(term.Row(0), "earlier line 1") << term.ScreenText();
    EXPECT_EQ(term.Row(1), "earlier line 2");
    EXPECT_EQ(term.Row(2), "플레이어의 이름을 입력해주세요: player");
    EXPECT_EQ(term.Row(3), BANNER_FIRST);
    EXPECT_EQ(term.Row(12), BANNER_LAST);
    EXPECT_EQ(term.Row(13), RULES_FIRST);
    EXPECT_EQ(term.Row(16), "");
    e2e::Tap(term, e2e::Enter());
    ExpectMazeAfterEnter(term);
}

// On the blank screen: still blank at each size, and the board whole once
// the wait is passed.
TEST_P(ResizeBeforeTheMaze, OnTheBlankScreenLosesNothing) {
    Terminal term(AfterEarlierLines(GetParam()));
    ASSERT_TRUE(ToBlankScreen(term)) << term.ScreenText();
    term.Resize(20, 30);
    Idle(term, 300);
    EXPECT_TRUE(Blank(term)) << term.ScreenText();
    term.Resize(40, 100);
    Idle(term, 300);
    EXPECT_TRUE(Blank(term)) << term.ScreenText();
    ExpectMazeAfterEnter(term);
}

INSTANTIATE_TEST_SUITE_P(Keyboards, ResizeBeforeTheMaze, KEYBOARDS, KeyboardName);

} // namespace
