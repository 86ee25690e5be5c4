// The start-up queries on slow and odd terminals: answers that come long
// after the game has stopped waiting for them, whole or a byte at a time,
// and a terminal that takes the keyboard flags query for "restore cursor".
// Neither may press a key, move the cursor or wipe what the screen shows.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

using e2e::Terminal;
using e2e::TerminalKind;

const char* const BANNER_FIRST = "##             ##           #           # # # # ##  # # # # # #";
const char* const BANNER_SECOND = "# #           # #          # #                  #   #";

// No screen change for a while: a key wait that should still be waiting.
void Idle(Terminal& term) {
    term.WaitFor([] { return false; }, 400);
}

bool ShowsTitle(Terminal& term) {
    return term.WaitForText(e2e::TITLE_LAST_LINE, 0);
}

// Ctrl+C ends the game as the terminal sends it, by SIGINT, and the
// terminal is left as it was found.
void Interrupt(Terminal& term) {
    term.Press(e2e::Ctrl('c'));
    auto status = term.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGINT) << e2e::Describe(*status);
    EXPECT_EQ(e2e::TerminalChanges(term), "");
}

struct SlowCase {
    const char* name;
    TerminalKind kind;
    int byte_gap_ms;          // 0: each answer whole
    std::vector<int> playing; // kitty flags pushed in the maze
};

void PrintTo(const SlowCase& c, std::ostream* out) {
    *out << c.name;
}

class SlowTerminal : public testing::TestWithParam<SlowCase> {};

// Answers 0.7 s late, long after the probe has given up on them: the title
// and the blank screen each still wait for a real key, the board is drawn
// as wide as the terminal measured, and a kitty terminal's late flags still
// bring its keyboard protocol before the maze.
TEST_P(SlowTerminal, LateAnswersPressNoKeyAndStillCount) {
    const SlowCase& c = GetParam();
    e2e::SpawnOptions options;
    options.kind = c.kind;
    options.reply_delay_ms = 700;
    options.reply_byte_gap_ms = c.byte_gap_ms;
    Terminal term(options);
    e2e::EnterName(term, "player");
    ASSERT_TRUE(term.WaitForText(e2e::TITLE_LAST_LINE)) << term.ScreenText();
    ASSERT_TRUE(term.WaitFor([&] { return !term.RepliesPending(); }, 20000));
    Idle(term);
    ASSERT_TRUE(ShowsTitle(term)) << "title left without a key:\n" << term.ScreenText();
    EXPECT_EQ(term.KittyStack(), c.playing);

    e2e::Tap(term, e2e::Enter());
    ASSERT_TRUE(term.WaitFor([&] { return !ShowsTitle(term); })) << term.ScreenText();
    Idle(term);
    EXPECT_FALSE(e2e::FindHeart(term)) << "the maze started by itself";
    e2e::Tap(term, e2e::Enter());
    ASSERT_TRUE(e2e::WaitForHeart(term, e2e::START)) << term.ScreenText();
    EXPECT_EQ(e2e::BoardDiff(term, e2e::START), "");
    EXPECT_TRUE(e2e::Step(term, 'B', {2, 2})) << term.ScreenText();
    Interrupt(term);
}

INSTANTIATE_TEST_SUITE_P(Links, SlowTerminal,
                         testing::Values(SlowCase{"PlainWhole", TerminalKind::PLAIN, 0, {}},
                                         SlowCase{"PlainBytewise", TerminalKind::PLAIN, 100, {}},
                                         SlowCase{"KittyWhole", TerminalKind::KITTY, 0, {11}},
                                         SlowCase{"KittyBytewise", TerminalKind::KITTY, 100, {11}}),
                         [](const testing::TestParamInfo<SlowCase>& param) {
                             return std::string(param.param.name);
                         });

// A terminal that restores the cursor on the flags query (st): the prompt
// and the name stay, and the title starts on the line below them.
TEST(OddTerminal, FlagsQueryAsCursorRestoreMovesNothing) {
    e2e::SpawnOptions options;
    options.query_restores_cursor = true;
    Terminal term(options);
    e2e::EnterName(term, "player");
    ASSERT_TRUE(term.WaitForText(e2e::TITLE_LAST_LINE)) << term.ScreenText();
    EXPECT_GE(term.KittyQueries(), 1);
    EXPECT_EQ(term.Row(0), std::string(e2e::NAME_PROMPT) + " player") << term.ScreenText();
    EXPECT_EQ(term.Row(1), BANNER_FIRST) << term.ScreenText();
    EXPECT_EQ(term.Row(2), BANNER_SECOND);
    Interrupt(term);
}

struct NoNewlineCase {
    const char* name;
    bool piped; // the name comes from a pipe, else Ctrl+D ends the input
};

void PrintTo(const NoNewlineCase& c, std::ostream* out) {
    *out << c.name;
}

class NoNewline : public testing::TestWithParam<NoNewlineCase> {};

// When no newline follows the name, the cursor is still on the prompt's
// line: the prompt stays whole and the title starts right after it.
TEST_P(NoNewline, PromptStaysAndTheTitleFollowsIt) {
    const NoNewlineCase& c = GetParam();
    e2e::SpawnOptions options;
    if (c.piped) {
        options.argv = {"/bin/sh", "-c", "printf player | exec \"$0\"", e2e::MazeBinary()};
    }
    Terminal term(options);
    if (!c.piped) {
        ASSERT_TRUE(term.WaitForText(e2e::NAME_PROMPT)) << term.ScreenText();
        term.Type("\x04");
    }
    ASSERT_TRUE(term.WaitForText(e2e::TITLE_LAST_LINE)) << term.ScreenText();
    EXPECT_EQ(term.Row(0), std::string(e2e::NAME_PROMPT) + " " + BANNER_FIRST) << term.ScreenText();
    EXPECT_EQ(term.Row(1), BANNER_SECOND);
    Interrupt(term);
}

INSTANTIATE_TEST_SUITE_P(Inputs, NoNewline,
                         testing::Values(NoNewlineCase{"CtrlD", false},
                                         NoNewlineCase{"Piped", true}),
                         [](const testing::TestParamInfo<NoNewlineCase>& param) {
                             return std::string(param.param.name);
                         });

// A prompt that fills the bottom row leaves the cursor at the right margin:
// the probe's glyph must neither wrap nor scroll there, nothing of it stays
// on screen, and the prompt does.
TEST(NoNewlineAtTheMargin, GlyphLeavesNoTrace) {
    constexpr int PROMPT_COLUMNS = 32;
    e2e::SpawnOptions options;
    options.cols = PROMPT_COLUMNS;
    options.argv = {"/bin/sh", "-c",
                    "i=1; while [ $i -lt $1 ]; do echo; i=$((i+1)); done; exec \"$0\"",
                    e2e::MazeBinary(), std::to_string(options.rows)};
    Terminal term(options);
    ASSERT_TRUE(term.WaitForRow(options.rows - 1, e2e::NAME_PROMPT)) << term.ScreenText();
    term.Type("\x04");
    // The title wraps on this narrow screen: its last two characters.
    ASSERT_TRUE(term.WaitForText("요.")) << term.ScreenText();
    EXPECT_EQ(term.ScreenText().find("■"), std::string::npos) << term.ScreenText();
    EXPECT_NE(term.ScreenText().find(e2e::NAME_PROMPT), std::string::npos) << term.ScreenText();
    Interrupt(term);
}

} // namespace
