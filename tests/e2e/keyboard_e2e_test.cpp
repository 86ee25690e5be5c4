// Held keys, key waits, control keys, focus and suspend in the real game,
// with the harness playing a kitty-keyboard-protocol terminal, Windows
// Terminal in win32-input-mode (both report releases, and play alike), a
// plain one and one that never answers.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

using e2e::Terminal;
using e2e::TerminalKind;
using Position = std::pair<int, int>;

e2e::SpawnOptions Kind(TerminalKind kind) {
    e2e::SpawnOptions options;
    options.kind = kind;
    return options;
}

const std::vector<int> PUSHED = {11}; // disambiguate + event types + all keys

// The terminals that report releases.
const TerminalKind RELEASING[] = {TerminalKind::KITTY, TerminalKind::WIN32_INPUT};

std::string KindName(TerminalKind kind) {
    return kind == TerminalKind::KITTY ? "kitty" : "win32";
}

// Its keyboard mode is on: the kitty flags pushed, or win32-input-mode.
bool ReportsReleases(const Terminal& term, TerminalKind kind) {
    return kind == TerminalKind::KITTY ? term.KittyStack() == PUSHED
                                       : term.ModeOn(e2e::MODE_WIN32_INPUT);
}

class Releasing : public testing::TestWithParam<TerminalKind> {};

// The game's frame period, as built.
constexpr std::chrono::milliseconds FRAME_PERIOD{MAZE_TEST_FRAME_MS};
// A frame that changes nothing sends nothing: this long without an update
// counts as one more frame with the heart where it stood. Three periods, so
// that a frame late on a loaded machine is not taken for a still one.
constexpr std::chrono::milliseconds STILL_FRAME = 3 * FRAME_PERIOD;

// Where the heart stood at the end of each frame from now on.
struct HeartTrail {
    explicit HeartTrail(Terminal& t) : term(t) {
        term.OnFrame([this] { Record(); });
    }
    ~HeartTrail() { term.OnFrame(nullptr); }
    void Record() {
        frames.push_back(e2e::FindHeart(term));
        recorded = std::chrono::steady_clock::now();
    }
    bool WaitFrames(size_t count) {
        const size_t target = frames.size() + count;
        return term.WaitFor([&] {
            if (std::chrono::steady_clock::now() - recorded >= STILL_FRAME) {
                Record();
            }
            return frames.size() >= target;
        });
    }
    bool Saw(Position at) const {
        for (const auto& frame : frames) {
            if (frame == at) {
                return true;
            }
        }
        return false;
    }
    // The last `count` frames all show the heart at `at`.
    bool EndsAt(Position at, size_t count) const {
        if (frames.size() < count) {
            return false;
        }
        for (size_t i = frames.size() - count; i < frames.size(); i++) {
            if (frames[i] != at) {
                return false;
            }
        }
        return true;
    }
    std::string Describe() const {
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a
        // chain of concatenations that starts at a literal.
        std::string text;
        for (const auto& frame : frames) {
            if (!frame) {
                text += "- ";
                continue;
            }
            text += '(';
            text += std::to_string(frame->first);
            text += ',';
            text += std::to_string(frame->second);
            text += ") ";
        }
        return text;
    }

    Terminal& term;
    std::vector<std::optional<Position>> frames;
    std::chrono::steady_clock::time_point recorded = std::chrono::steady_clock::now();
};

// No screen change for a while: a key wait that should still be waiting.
void Idle(Terminal& term) {
    term.WaitFor([] { return false; }, 400);
}

TEST_P(Releasing, HoldingDownMovesOneCellAFrameAndStopsOnRelease) {
    Terminal term(Kind(GetParam()));
    ASSERT_TRUE(e2e::StartGame(term)) << term.ScreenText();
    ASSERT_TRUE(ReportsReleases(term, GetParam()));
    HeartTrail trail(term);
    term.Press(e2e::Down());
    ASSERT_TRUE(term.WaitFor([&] { return e2e::FindHeart(term) >= Position{2, 4}; }));
    term.Release(e2e::Down());
    ASSERT_TRUE(trail.WaitFrames(6));
    // Column 1 is open down to row 10: the heart goes straight down, one row
    // in every frame while the key is held, then stands still.
    int row = 1;
    bool stopped = false;
    for (const auto& frame : trail.frames) {
        ASSERT_TRUE(frame && frame->first == 2) << trail.Describe();
        int step = frame->second - row;
        ASSERT_TRUE(step == 0 || step == 1) << trail.Describe();
        if (step == 0 && row > 1) {
            stopped = true;
        }
        ASSERT_FALSE(stopped && step == 1) << "moved again after stopping: " << trail.Describe();
        row = frame->second;
    }
    EXPECT_TRUE(trail.EndsAt({2, row}, 4)) << trail.Describe();
    EXPECT_LE(row, 9) << trail.Describe();
}

// A hold of Down from an idle maze, and the cells it moves: the key wakes
// the game, whose frame samples it at once and starts the period anew, so
// the heart moves at the press and then once a period while the key is
// held (frames at about 15, 80, 160, ... ms after the press at 80 ms). The
// holds are in eighths of a period: 10, 30, 70, 100, 200 and 450 ms at 80.
struct HoldCase {
    int hold_eighths;
    int cells;
};

std::chrono::milliseconds HoldTime(const HoldCase& c) {
    return FRAME_PERIOD * c.hold_eighths / 8;
}

class HoldFromIdle : public testing::TestWithParam<std::tuple<TerminalKind, HoldCase>> {};

// A hold that a loaded machine stretched by more than this, from before the
// press was written to after the release was, is not the hold the case
// means: it is played again, in a new game, a few times at most.
constexpr std::chrono::milliseconds HOLD_LATE{5};
constexpr int HOLD_ATTEMPTS = 5;

TEST_P(HoldFromIdle, MovesItsKnownNumberOfCells) {
    const auto [kind, c] = GetParam();
    for (int attempt = 1; attempt <= HOLD_ATTEMPTS; attempt++) {
        Terminal term(Kind(kind));
        ASSERT_TRUE(e2e::StartGame(term)) << term.ScreenText();
        Idle(term); // the game sleeps until input
        const auto pressed = std::chrono::steady_clock::now();
        term.Press(e2e::Down());
        term.WaitFor([] { return false; }, static_cast<int>(HoldTime(c).count()));
        term.Release(e2e::Down());
        const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - pressed);
        Idle(term);
        if (held > HoldTime(c) + HOLD_LATE && attempt < HOLD_ATTEMPTS) {
            continue;
        }
        EXPECT_EQ(e2e::FindHeart(term), (Position{2, 1 + c.cells}))
            << HoldTime(c).count() << " ms meant, " << held.count() << " ms held, attempt "
            << attempt;
        return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Holds, HoldFromIdle,
    testing::Combine(testing::ValuesIn(RELEASING),
                     testing::Values(HoldCase{1, 1}, HoldCase{3, 1}, HoldCase{7, 1},
                                     HoldCase{10, 2}, HoldCase{20, 3}, HoldCase{45, 6})),
    [](const testing::TestParamInfo<std::tuple<TerminalKind, HoldCase>>& param) {
        return KindName(std::get<0>(param.param)) +
               std::to_string(HoldTime(std::get<1>(param.param)).count()) + "ms";
    });

// Two arrows pressed a few milliseconds apart from rest make one diagonal
// move: the woken frame waits for the rest of the chord.
// Presses a loaded machine wrote further apart than this are not the chord
// the case means (the woken frame waits 15 ms for the rest of it): the game
// is played again, a few times at most.
constexpr std::chrono::milliseconds CHORD_GAP_MOST{10};

TEST_P(Releasing, TwoArrowsPressedApartFromRestMoveDiagonally) {
    for (int attempt = 1; attempt <= HOLD_ATTEMPTS; attempt++) {
        Terminal term(Kind(GetParam()));
        ASSERT_TRUE(e2e::StartGame(term));
        Idle(term);
        HeartTrail trail(term);
        const auto first = std::chrono::steady_clock::now();
        term.Press(e2e::Right());
        term.WaitFor([] { return false; }, 5);
        term.Press(e2e::Down());
        const auto gap = std::chrono::steady_clock::now() - first;
        term.WaitFor([] { return false; }, 20);
        term.Batch([&] {
            term.Release(e2e::Right());
            term.Release(e2e::Down());
        });
        if (gap > CHORD_GAP_MOST && attempt < HOLD_ATTEMPTS) {
            continue;
        }
        ASSERT_TRUE(e2e::WaitForHeart(term, {4, 2})) << trail.Describe();
        ASSERT_TRUE(trail.WaitFrames(3));
        EXPECT_FALSE(trail.Saw({4, 1})) << "right alone first: " << trail.Describe();
        EXPECT_TRUE(trail.EndsAt({4, 2}, 3)) << trail.Describe();
        return;
    }
}

TEST_P(Releasing, RightAndDownInOneFrameMoveDiagonallyWithoutRestart) {
    Terminal term(Kind(GetParam()));
    ASSERT_TRUE(e2e::StartGame(term));
    HeartTrail trail(term);
    term.Batch([&] {
        term.Press(e2e::Right());
        term.Press(e2e::Down());
        term.Release(e2e::Right());
        term.Release(e2e::Down());
    });
    ASSERT_TRUE(e2e::WaitForHeart(term, {4, 2})) << trail.Describe();
    ASSERT_TRUE(trail.WaitFrames(4));
    EXPECT_FALSE(trail.Saw({4, 1})) << "right alone first: " << trail.Describe();
    EXPECT_TRUE(trail.EndsAt({4, 2}, 4)) << trail.Describe();
}

TEST_P(Releasing, LeftAndRightTogetherCancel) {
    Terminal term(Kind(GetParam()));
    ASSERT_TRUE(e2e::StartGame(term));
    HeartTrail trail(term);
    term.Batch([&] {
        term.Press(e2e::Left());
        term.Press(e2e::Right());
    });
    ASSERT_TRUE(trail.WaitFrames(5));
    term.Batch([&] {
        term.Release(e2e::Left());
        term.Release(e2e::Right());
    });
    ASSERT_TRUE(trail.WaitFrames(2));
    EXPECT_TRUE(trail.EndsAt(e2e::START, trail.frames.size())) << trail.Describe();
    // Left alone does move.
    EXPECT_TRUE(e2e::Step(term, 'D', {0, 1}));
}

TEST_P(Releasing, OneEnterPassesExactlyOneKeyWait) {
    Terminal term(Kind(GetParam()));
    e2e::EnterName(term, "player");
    ASSERT_TRUE(term.WaitForText(e2e::TITLE_LAST_LINE));
    e2e::Tap(term, e2e::Enter());
    ASSERT_TRUE(term.WaitFor([&] { return term.ScreenText().find("enter") == std::string::npos; }))
        << term.ScreenText();
    Idle(term);
    EXPECT_FALSE(e2e::FindHeart(term)) << "the release passed the second wait too";
    e2e::Tap(term, e2e::Enter());
    EXPECT_TRUE(e2e::WaitForHeart(term, e2e::START));
}

TEST_P(Releasing, ModifiersReleasesAndRepeatsPassNoKeyWait) {
    Terminal term(Kind(GetParam()));
    e2e::EnterName(term, "player");
    ASSERT_TRUE(term.WaitForText(e2e::TITLE_LAST_LINE));
    e2e::Tap(term, e2e::LeftShift());
    term.Release(e2e::Letter('x'));
    term.Repeat(e2e::Letter('y'));
    Idle(term);
    EXPECT_TRUE(term.WaitForText(e2e::TITLE_LAST_LINE, 0)) << "title left without a key press";
    e2e::Tap(term, e2e::Letter('x'));
    EXPECT_TRUE(term.WaitFor([&] { return term.ScreenText().find("enter") == std::string::npos; }));
}

// Repeats while a key is held keep it down and add no move: a hold of two
// and a half periods (200 ms at 80) with repeats every 33 ms moves as that
// hold does, three cells.
TEST_P(Releasing, RepeatsWhileHeldAddNoMoves) {
    Terminal term(Kind(GetParam()));
    ASSERT_TRUE(e2e::StartGame(term));
    Idle(term);
    using std::chrono::milliseconds;
    const auto start = std::chrono::steady_clock::now();
    const auto release = start + FRAME_PERIOD * 5 / 2;
    // Until the moment given, not a fixed time after the last write, so that
    // the hold does not outlast its length.
    auto wait_until = [&](std::chrono::steady_clock::time_point until) {
        const auto left = std::chrono::ceil<milliseconds>(until - std::chrono::steady_clock::now());
        term.WaitFor([] { return false; }, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    };
    term.Press(e2e::Down());
    for (auto repeat = start + milliseconds(33); repeat < release; repeat += milliseconds(33)) {
        wait_until(repeat);
        term.Repeat(e2e::Down());
    }
    wait_until(release);
    term.Release(e2e::Down());
    Idle(term);
    EXPECT_EQ(e2e::FindHeart(term), (Position{2, 4}));
}

// Of two keys held, the one let go stops and the other goes on alone.
TEST_P(Releasing, ReleasingOneOfTwoHeldKeysLeavesTheOther) {
    Terminal term(Kind(GetParam()));
    ASSERT_TRUE(e2e::StartGame(term));
    Idle(term);
    term.Batch([&] {
        term.Press(e2e::Right());
        term.Press(e2e::Down());
    });
    ASSERT_TRUE(e2e::WaitForHeart(term, {4, 2}));
    term.Release(e2e::Right());
    // Column 2 (console 4) is open from row 2 down to row 4.
    ASSERT_TRUE(e2e::WaitForHeart(term, {4, 3})) << term.ScreenText();
    term.Release(e2e::Down());
    Idle(term);
    const std::optional<Position> at = e2e::FindHeart(term);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->first, 4) << "moved right after its release";
    EXPECT_GE(at->second, 3);
}

// A tap from rest moves one cell, and so does each tap of a walk.
TEST_P(Releasing, TapsMoveOneCellEach) {
    Terminal term(Kind(GetParam()));
    ASSERT_TRUE(e2e::StartGame(term));
    Idle(term);
    e2e::Tap(term, e2e::Down());
    Idle(term);
    EXPECT_EQ(e2e::FindHeart(term), (Position{2, 2}));
    std::pair<int, int> at = {2, 2};
    EXPECT_EQ(e2e::WalkRoute(term, at, "BBC"), "");
}

// At the title an arrow, a key with a two-part code, passes both key waits.
TEST_P(Releasing, ArrowPassesBothKeyWaits) {
    Terminal term(Kind(GetParam()));
    e2e::EnterName(term, "player");
    ASSERT_TRUE(term.WaitForText(e2e::TITLE_LAST_LINE));
    e2e::Tap(term, e2e::Up());
    EXPECT_TRUE(e2e::WaitForHeart(term, e2e::START)) << term.ScreenText();
}

INSTANTIATE_TEST_SUITE_P(Terminals, Releasing, testing::ValuesIn(RELEASING),
                         [](const testing::TestParamInfo<TerminalKind>& param) {
                             return KindName(param.param);
                         });

// --- The kitty mode found late ---------------------------------------------------

// Over a slow link the probe's answer comes after the title is up, and the
// game pushes the kitty flags then. A key pressed before the terminal has
// seen the push comes as a plain terminal sends it, and no release follows:
// until the terminal answers the flags query sent after the push, a key
// counts once, as on a plain terminal. From that answer on, keys are held
// from press to release.
struct LatePushCase {
    const char* name;
    bool at_title; // the key is pressed at the title, else in the maze
};

void PrintTo(const LatePushCase& c, std::ostream* out) {
    *out << c.name;
}

class LatePush : public testing::TestWithParam<LatePushCase> {};

constexpr int LATE_REPLY_MS = 2000; // the probe's window is 300 ms

TEST_P(LatePush, AKeySentBeforeThePushTookCountsOnce) {
    const LatePushCase& c = GetParam();
    e2e::SpawnOptions options = Kind(TerminalKind::KITTY);
    options.reply_delay_ms = LATE_REPLY_MS;
    Terminal term(options);
    e2e::EnterName(term, "player");
    ASSERT_TRUE(term.WaitForText(e2e::TITLE_LAST_LINE));
    // The terminal reads what the game sends but has not acted on it: it
    // has not seen the push when the key goes.
    term.HoldOutput(true);
    ASSERT_TRUE(term.KittyStack().empty()) << "the probe's answer came before the title";
    if (!c.at_title) {
        e2e::Tap(term, e2e::Enter());
        e2e::Tap(term, e2e::Enter());
    }
    ASSERT_TRUE(term.WaitFor(
        [&] { return term.HeldOutput().find("\x1b[>11u") != std::string::npos; }, 10000));
    e2e::Tap(term, e2e::Down()); // the legacy bytes alone
    HeartTrail trail(term);
    term.HoldOutput(false);
    const Position moved = c.at_title ? e2e::START : Position{2, 2};
    ASSERT_TRUE(e2e::WaitForHeart(term, moved)) << term.ScreenText();
    // The answer to the flags query comes a slow round trip later; the
    // heart stands still meanwhile.
    ASSERT_TRUE(term.WaitFor([&] { return !term.RepliesPending(); }));
    ASSERT_TRUE(trail.WaitFrames(2));
    bool in_maze = false;
    for (const auto& frame : trail.frames) {
        // The blank screen between the title's key waits may come first.
        in_maze = in_maze || frame.has_value();
        ASSERT_TRUE(!in_maze || frame == e2e::START || frame == moved) << trail.Describe();
    }
    ASSERT_TRUE(trail.EndsAt(moved, 2)) << trail.Describe();
    // Then the terminal's keys are held from press to release.
    ASSERT_EQ(term.KittyStack(), PUSHED);
    term.Press(e2e::Down());
    ASSERT_TRUE(term.WaitFor([&] {
        return e2e::FindHeart(term) >= Position{moved.first, moved.second + 2};
    })) << trail.Describe();
    term.Release(e2e::Down());
    ASSERT_TRUE(trail.WaitFrames(4));
    const std::optional<Position> stopped = e2e::FindHeart(term);
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(trail.EndsAt(*stopped, 3)) << trail.Describe();
}

INSTANTIATE_TEST_SUITE_P(Keys, LatePush,
                         testing::Values(LatePushCase{"AtTheTitle", true},
                                         LatePushCase{"InTheMaze", false}),
                         [](const testing::TestParamInfo<LatePushCase>& param) {
                             return std::string(param.param.name);
                         });

struct AskCase {
    const char* name;
    TerminalKind kind;
    bool asked;
};

void PrintTo(const AskCase& c, std::ostream* out) {
    *out << c.name;
}

class Win32Ask : public testing::TestWithParam<AskCase> {};

// win32-input-mode is asked for after the name, so that the name is typed
// as text, and only where the kitty protocol is not there (a terminal
// without the mode ignores the request); it is off at the exit.
TEST_P(Win32Ask, OnlyWithoutKittyAfterTheNameAndOffAtTheExit) {
    const AskCase& c = GetParam();
    constexpr char MODE_ON[] = "\x1b[?9001h";
    Terminal term(Kind(c.kind));
    ASSERT_TRUE(term.WaitForText(e2e::NAME_PROMPT));
    term.Pump(100);
    EXPECT_EQ(term.Count(MODE_ON), 0u) << "asked for before the name";
    ASSERT_TRUE(e2e::StartGame(term, "kim")) << term.ScreenText();
    EXPECT_EQ(term.Count(MODE_ON), c.asked ? 1u : 0u);
    EXPECT_EQ(term.ModeOn(e2e::MODE_WIN32_INPUT), c.asked);
    ASSERT_TRUE(e2e::Step(term, 'B', {2, 2}));
    term.Type("\x03");
    auto status = term.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGINT) << e2e::Describe(*status);
    EXPECT_EQ(e2e::TerminalChanges(term), "");
}

INSTANTIATE_TEST_SUITE_P(Terminals, Win32Ask,
                         testing::Values(AskCase{"win32", TerminalKind::WIN32_INPUT, true},
                                         AskCase{"plain", TerminalKind::PLAIN, true},
                                         AskCase{"kitty", TerminalKind::KITTY, false}),
                         [](const testing::TestParamInfo<AskCase>& param) {
                             return std::string(param.param.name);
                         });

struct ControlCase {
    char key;
    int signal;
};

void PrintTo(const ControlCase& c, std::ostream* out) {
    // No backslash: test discovery would read it as an escape.
    *out << "Ctrl+" << (c.key == '\\' ? std::string("Backslash") : std::string(1, c.key));
}

class ControlKey : public testing::TestWithParam<std::tuple<TerminalKind, ControlCase>> {};

// Under the kitty protocol and in win32-input-mode control keys arrive as
// escape sequences and the tty raises nothing: the game raises the signal
// itself, after ending the key reports, and takes the reports sent meanwhile.
TEST_P(ControlKey, EndsTheRunByItsSignalWithTheKeyReportsEnded) {
    const auto [kind, c] = GetParam();
    e2e::SpawnOptions options = Kind(kind);
    options.shell_reads_input = true;
    Terminal term(options);
    ASSERT_TRUE(e2e::StartGame(term));
    ASSERT_TRUE(e2e::Step(term, 'B', {2, 2}));
    term.Press({57442, 'u', "", e2e::KITTY_CTRL}); // left Ctrl
    term.Press(e2e::Ctrl(c.key));
    auto status = term.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, c.signal) << e2e::Describe(*status);
    EXPECT_EQ(term.LeftoverInput(), "");
    EXPECT_EQ(e2e::TerminalChanges(term), "");
    EXPECT_FALSE(e2e::FileExists(term, "score.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ControlKey,
    testing::Combine(testing::ValuesIn(RELEASING),
                     testing::Values(ControlCase{'c', SIGINT}, ControlCase{'\\', SIGQUIT})),
    [](const testing::TestParamInfo<std::tuple<TerminalKind, ControlCase>>& param) {
        return KindName(std::get<0>(param.param)) +
               std::string(sigabbrev_np(std::get<1>(param.param).signal));
    });

TEST_P(Releasing, FocusOutReleasesHeldKeys) {
    Terminal term(Kind(GetParam()));
    ASSERT_TRUE(e2e::StartGame(term));
    ASSERT_GE(term.Count("\x1b[?1004h"), 1u) << "focus reporting not enabled";
    HeartTrail trail(term);
    term.Press(e2e::Down());
    ASSERT_TRUE(term.WaitFor([&] { return e2e::FindHeart(term) >= Position{2, 3}; }));
    term.FocusOut();
    ASSERT_TRUE(trail.WaitFrames(6));
    ASSERT_TRUE(trail.frames.back()) << trail.Describe();
    EXPECT_TRUE(trail.EndsAt(*trail.frames.back(), 4)) << "still moving: " << trail.Describe();
    EXPECT_LE(trail.frames.back()->second, 6) << trail.Describe();
    term.FocusIn();
    term.Release(e2e::Down());
}

struct SuspendCase {
    const char* name;
    TerminalKind kind;
    std::vector<int> stack; // pushed flags while playing
};

void PrintTo(const SuspendCase& c, std::ostream* out) {
    *out << c.name;
}

class Suspend : public testing::TestWithParam<SuspendCase> {};

// Ctrl+Z gives the shell its terminal back as found; fg (SIGCONT) resumes
// the game with the keyboard mode set up once again, not twice.
TEST_P(Suspend, CtrlZRestoresTheTerminalAndContinueResumesPlay) {
    const SuspendCase& c = GetParam();
    Terminal term(Kind(c.kind));
    ASSERT_TRUE(e2e::StartGame(term));
    ASSERT_EQ(term.KittyStack(), c.stack);
    ASSERT_TRUE(e2e::Step(term, 'B', {2, 2}));
    term.Press(e2e::Ctrl('z'));
    ASSERT_TRUE(term.WaitForStop()) << term.ScreenText();
    e2e::WaitForRestore(term);
    EXPECT_EQ(e2e::TerminalChanges(term), "");
    EXPECT_TRUE(term.KittyStack().empty());

    term.Signal(SIGCONT);
    ASSERT_TRUE(term.WaitForContinue());
    ASSERT_TRUE(term.WaitFor([&] { return term.RawMode() && term.KittyStack() == c.stack; }))
        << "stack size " << term.KittyStack().size();
    EXPECT_TRUE(e2e::Step(term, 'B', {2, 3})) << term.ScreenText();
    EXPECT_EQ(term.KittyStack(), c.stack);
    // win32-input-mode is asked for again wherever the kitty protocol is not.
    EXPECT_EQ(term.ModeOn(e2e::MODE_WIN32_INPUT), c.kind != TerminalKind::KITTY);
    EXPECT_FALSE(term.CursorVisible());
}

// With nothing to resume it (the game leads its own session, as under a
// terminal emulator that runs it directly) the kernel discards the stop, so
// Ctrl+Z must leave the game playing in its own keyboard mode.
TEST_P(Suspend, CtrlZWithoutJobControlKeepsPlaying) {
    const SuspendCase& c = GetParam();
    e2e::SpawnOptions options = Kind(c.kind);
    options.session_leader = true;
    Terminal term(options);
    ASSERT_TRUE(e2e::StartGame(term));
    term.Press(e2e::Ctrl('z'));
    // Five frames' time: a frame that changes nothing sends nothing.
    term.WaitFor([] { return false; }, static_cast<int>(5 * FRAME_PERIOD.count()));
    EXPECT_FALSE(term.Stopped());
    EXPECT_TRUE(term.RawMode());
    EXPECT_EQ(term.KittyStack(), c.stack);
    EXPECT_TRUE(e2e::Step(term, 'B', {2, 2})) << term.ScreenText();
}

INSTANTIATE_TEST_SUITE_P(Keyboards, Suspend,
                         testing::Values(SuspendCase{"plain", TerminalKind::PLAIN, {}},
                                         SuspendCase{"kitty", TerminalKind::KITTY, PUSHED},
                                         SuspendCase{"win32", TerminalKind::WIN32_INPUT, {}}),
                         [](const testing::TestParamInfo<SuspendCase>& param) {
                             return std::string(param.param.name);
                         });

struct DetectCase {
    const char* name;
    TerminalKind kind;
    size_t pushes;
};

void PrintTo(const DetectCase& c, std::ostream* out) {
    *out << c.name;
}

class Detect : public testing::TestWithParam<DetectCase> {};

// The keyboard protocol is used only where the terminal says it has it; a
// terminal that answers nothing still gets a board two columns a cell and
// plays with press-only keys.
TEST_P(Detect, ProtocolOnlyWhereAnsweredAndTheGamePlaysEither) {
    const DetectCase& c = GetParam();
    Terminal term(Kind(c.kind));
    ASSERT_TRUE(e2e::StartGame(term)) << term.ScreenText();
    EXPECT_GE(term.KittyQueries(), 1);
    EXPECT_EQ(term.Count("\x1b[>11u"), c.pushes);
    EXPECT_EQ(e2e::BoardDiff(term, e2e::START), "");
    EXPECT_TRUE(e2e::Step(term, 'B', {2, 2}));
    EXPECT_TRUE(e2e::Step(term, 'B', {2, 3}));
}

INSTANTIATE_TEST_SUITE_P(Terminals, Detect,
                         testing::Values(DetectCase{"plain", TerminalKind::PLAIN, 0},
                                         DetectCase{"kitty", TerminalKind::KITTY, 1},
                                         DetectCase{"win32", TerminalKind::WIN32_INPUT, 0},
                                         DetectCase{"mute", TerminalKind::MUTE, 0}),
                         [](const testing::TestParamInfo<DetectCase>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
