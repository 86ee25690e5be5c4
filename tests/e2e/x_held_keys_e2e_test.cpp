// Held arrows in a real xterm on Xvfb, keys pressed and released through
// the X server by xdotool: the game reads an arrow's press from the
// terminal and its release from the X server, so a hold moves once a
// period from the press to the release, as in a terminal that reports
// releases. Skipped where Xvfb, xdotool, xset or xterm is missing
// (tools/install-deps --test installs them).
#include <string>

#include <gtest/gtest.h>

#include "harness.h"
#include "x_terminal.h"

namespace {

using Position = std::pair<int, int>;

class XHeldKeys : public testing::Test {
  protected:
    void SetUp() override {
        if (!e2e::XToolsPresent(e2e::XTerminalKind::XTERM)) {
            GTEST_SKIP() << "Xvfb, xdotool, xset or xterm is not installed";
        }
        ASSERT_TRUE(e2e::StartXSession(session, e2e::XTerminalKind::XTERM))
            << "no xterm window on Xvfb";
        ASSERT_TRUE(e2e::XStartGame(session)) << Heart();
    }
    void TearDown() override { e2e::StopXSession(session); }

    // xdotool's commands in one run, so that the hold is timed by it alone.
    void Keys(const std::vector<std::string>& commands) {
        e2e::DetachedRun run = e2e::Xdo(session, commands);
        ASSERT_TRUE(run.status.exited && run.status.code == 0) << run.err;
    }

    // Waits for the heart to stand still at `at`: seen there, and still
    // there half a second later.
    bool SettlesAt(Position at) {
        if (!e2e::XWaitFor(
                session, [&] { return e2e::XHeart(session) == at; }, 10000)) {
            return false;
        }
        e2e::XWaitFor(
            session, [] { return false; }, 500);
        return e2e::XHeart(session) == at;
    }

    // Where the heart is, for a failure's message.
    std::string Heart() {
        const auto at = e2e::XHeart(session);
        return at ? "heart at " + std::to_string(at->first) + "," + std::to_string(at->second)
                  : "no heart";
    }

    e2e::XSession session;
};

// A hold of Down from rest, and the cells it moves: at the press, then once
// a period (80 ms) until the release. The holds end in the middle of a
// period, so that a frame late on a busy machine counts the same.
struct HoldCase {
    const char* hold; // seconds, as xdotool sleeps
    int cells;
};

TEST_F(XHeldKeys, HoldsOfDownMoveOneCellAPeriodAndTapsOne) {
    Keys({"key", "Down"});
    ASSERT_TRUE(SettlesAt({2, 2})) << "a tap: " << Heart();
    Position at = {2, 2};
    for (HoldCase c : {HoldCase{"0.055", 1}, HoldCase{"0.135", 2}, HoldCase{"0.295", 4}}) {
        // Up the column, back to the start, then the hold down from rest.
        Keys({"key", "--delay", "150", "Up"});
        ASSERT_TRUE(SettlesAt({2, 1})) << Heart();
        Keys({"keydown", "--delay", "0", "Down", "sleep", c.hold, "keyup", "--delay", "0", "Down"});
        at = {2, 1 + c.cells};
        EXPECT_TRUE(SettlesAt(at)) << c.hold << " s: " << Heart();
        // Back up one cell at a time.
        for (int row = at.second - 1; row >= 2; row--) {
            Keys({"key", "Up"});
            ASSERT_TRUE(SettlesAt({2, row})) << Heart();
        }
    }
}

// Past the first auto-repeat: a hold of 935 ms moves 12 times, through
// the wall below row 10, back to the start and down again to row 2; the
// repeats add nothing.
TEST_F(XHeldKeys, ALongHoldMovesOnceAPeriodAndTheRepeatsAddNothing) {
    Keys({"keydown", "--delay", "0", "Down", "sleep", "0.935", "keyup", "--delay", "0", "Down"});
    EXPECT_TRUE(SettlesAt({2, 2})) << Heart();
}

// Two arrows pressed together from rest move one diagonal step.
TEST_F(XHeldKeys, TwoArrowsHeldFromRestMoveDiagonally) {
    const size_t before = session.frames.size();
    Keys({"keydown", "--delay", "0", "Right", "keydown", "--delay", "0", "Down", "sleep", "0.055",
          "keyup", "--delay", "0", "Right", "keyup", "Down"});
    EXPECT_TRUE(SettlesAt({4, 2})) << Heart();
    for (size_t i = before; i < session.frames.size(); i++) {
        EXPECT_NE(session.frames[i], (Position{4, 1})) << "right alone first";
    }
}

// An arrow held while another window has the focus moves nothing, then
// and after the focus comes back.
TEST_F(XHeldKeys, AnArrowHeldInAnotherWindowMovesNothing) {
    ASSERT_TRUE(e2e::OpenOtherWindow(session));
    Keys({"windowfocus", "--sync", session.other_window});
    Keys({"keydown", "--delay", "0", "Down", "sleep", "0.45", "keyup", "--delay", "0", "Down"});
    Keys({"windowfocus", "--sync", session.window});
    EXPECT_TRUE(SettlesAt(e2e::START)) << Heart();
    Keys({"key", "Down"});
    EXPECT_TRUE(SettlesAt({2, 2})) << Heart();
}

// The focus leaving for another window while an arrow is held lets go of
// it: held 215 ms, it has moved at the press and twice more (at 80 and
// 160 ms), and no more in the 300 ms it is held after the focus left.
TEST_F(XHeldKeys, TheFocusLeavingLetsGoOfAHeldArrow) {
    ASSERT_TRUE(e2e::OpenOtherWindow(session));
    Keys({"windowfocus", "--sync", session.window});
    Keys({"keydown", "--delay", "0", "Down", "sleep", "0.215", "windowfocus", "--sync",
          session.other_window, "sleep", "0.3", "keyup", "--delay", "0", "Down"});
    Keys({"windowfocus", "--sync", session.window});
    EXPECT_TRUE(SettlesAt({2, 4})) << Heart();
}

} // namespace
