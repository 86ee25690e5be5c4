// Every way out of the game in a terminal: the terminal going away with no
// SIGHUP sent, each signal whose default action ends a process (in the maze,
// at the title and on the score board), a terminal that reads nothing, a
// kitty terminal's late key reports, and where the shell's prompt lands. The bound on the time to
// exit only fails a game that hangs; bench/exits_bench measures the time.
#include <signal.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gcc_restrict.h"
#include "harness.h"
#include "test_files.h"

namespace {

using e2e::Terminal;
using e2e::TerminalKind;

// Far above any sound bound: a game that does not end by then never will.
constexpr int HANG_MS = 5000;
// The longest a way out waits for a reply.
constexpr int REPLY_CAP_MS = 1500;

const char* KindName(TerminalKind kind) {
    switch (kind) {
    case TerminalKind::KITTY:
        return "Kitty";
    case TerminalKind::WIN32_INPUT:
        return "Win32";
    default:
        return "Plain";
    }
}

e2e::SpawnOptions Kind(TerminalKind kind) {
    e2e::SpawnOptions options;
    options.kind = kind;
    return options;
}

// --- Hang-up without SIGHUP -----------------------------------------------------

class HangUp : public testing::TestWithParam<std::tuple<TerminalKind, bool>> {};

// The shell ignores hang-ups, so closing the terminal signals no one; the
// game sees its keyboard gone, in the maze or in a key wait, and ends as a
// hang-up does, saving nothing.
TEST_P(HangUp, WithSighupIgnoredEndsTheGameBySighup) {
    const auto [kind, in_maze] = GetParam();
    e2e::SpawnOptions options = Kind(kind);
    options.ignore_hangup = true;
    Terminal term(options);
    if (in_maze) {
        ASSERT_TRUE(e2e::StartGame(term));
        ASSERT_TRUE(e2e::Step(term, 'B', {2, 2}));
    } else {
        e2e::EnterName(term, "player");
        ASSERT_TRUE(term.WaitForText(e2e::TITLE_LAST_LINE));
    }
    term.HangUp();
    auto status = term.WaitForExit(HANG_MS);
    ASSERT_TRUE(status) << "still playing with no terminal";
    EXPECT_FALSE(status->exited) << e2e::Describe(*status);
    EXPECT_EQ(status->signal, SIGHUP) << e2e::Describe(*status);
    EXPECT_FALSE(e2e::FileExists(term, "score.txt"));
    // The terminal is gone: no settings or modes are left to check.
}

INSTANTIATE_TEST_SUITE_P(Terminals, HangUp,
                         testing::Combine(testing::Values(TerminalKind::PLAIN, TerminalKind::KITTY),
                                          testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<TerminalKind, bool>>& param) {
                             return std::string(KindName(std::get<0>(param.param))) +
                                    (std::get<1>(param.param) ? "InTheMaze" : "AtTheTitle");
                         });

// --- Every fatal signal -------------------------------------------------------------

const int CLASSIC_SIGNALS[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT,  SIGPIPE, SIGUSR1,
                               SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,  SIGXCPU, SIGXFSZ,
                               SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,   SIGABRT, SIGSYS,
                               SIGTRAP, SIGIO,   SIGPWR,    SIGSTKFLT};

// Every real-time signal the C library leaves to programs, after `signals`.
std::vector<int> WithRealTime(std::vector<int> signals) {
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++) {
        signals.push_back(sig);
    }
    return signals;
}

std::vector<int> FatalSignals() {
    return WithRealTime({std::begin(CLASSIC_SIGNALS), std::end(CLASSIC_SIGNALS)});
}

std::string SignalName(int sig) {
    if (sig >= SIGRTMIN && sig <= SIGRTMAX) {
        return "RT" + std::to_string(sig);
    }
    return sigabbrev_np(sig);
}

enum class Stage { MAZE, TITLE, SCORE_BOARD };

const char* StageName(Stage stage) {
    switch (stage) {
    case Stage::MAZE:
        return "InTheMaze";
    case Stage::TITLE:
        return "AtTheTitle";
    default:
        return "OnTheScoreBoard";
    }
}

// Enough records that the board's output fills the game's buffer and the
// terminal's, so the game is still writing it when the terminal stops reading.
constexpr int BOARD_RECORDS = 20000;

// Brings the game to `stage` and holds it there: the maze and the title wait
// for keys; the score board is caught in a write to a terminal that has
// stopped reading, until `Resume`.
bool ReachStage(Terminal& term, Stage stage) {
    if (stage == Stage::TITLE) {
        e2e::EnterName(term, "player");
        return term.WaitForText(e2e::TITLE_LAST_LINE);
    }
    if (stage == Stage::SCORE_BOARD) {
        std::string records;
        for (int i = 0; i < BOARD_RECORDS; i++) {
            records += "lee   20\n";
        }
        WriteWholeFile(term.Dir() + "/score.txt", records);
    }
    if (!e2e::StartGame(term) || !term.RawMode()) {
        return false;
    }
    if (stage == Stage::SCORE_BOARD) {
        std::pair<int, int> at = e2e::START;
        if (!e2e::WalkRoute(term, at, e2e::ShortestRoute()).empty()) {
            return false;
        }
        term.StopReading(true);
        e2e::Tap(term, e2e::Down()); // the win
        return term.WaitUntilOutputBlocked();
    }
    return true;
}

using SignalCase = std::tuple<int, TerminalKind, Stage>;

class FatalSignal : public testing::TestWithParam<SignalCase> {};

// The terminal is handed back as found, and the game dies of the very
// signal, so that the shell (and a core dump) sees it.
TEST_P(FatalSignal, RestoresTheTerminalAndDiesOfIt) {
    const auto [sig, kind, stage] = GetParam();
    Terminal term(Kind(kind));
    ASSERT_TRUE(ReachStage(term, stage)) << term.ScreenText();
    term.Signal(sig);
    term.StopReading(false); // at once: the way out's writes wait only briefly
    auto status = term.WaitForExit(HANG_MS);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->exited) << e2e::Describe(*status);
    EXPECT_EQ(status->signal, sig) << e2e::Describe(*status);
    if (stage != Stage::SCORE_BOARD) {
        EXPECT_FALSE(e2e::FileExists(term, "score.txt"));
    }
    EXPECT_EQ(e2e::TerminalChanges(term), "");
}

std::string SignalCaseName(const testing::TestParamInfo<SignalCase>& param) {
    return SignalName(std::get<0>(param.param)) + KindName(std::get<1>(param.param)) +
           StageName(std::get<2>(param.param));
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSignal,
                         testing::Combine(testing::ValuesIn(FatalSignals()),
                                          testing::Values(TerminalKind::PLAIN, TerminalKind::KITTY,
                                                          TerminalKind::WIN32_INPUT),
                                          testing::Values(Stage::MAZE, Stage::TITLE)),
                         SignalCaseName);

// A win takes seconds to play, so the board has the signals a user sends
// and every real-time one in one kind of terminal, and a few in the others.
std::vector<int> BoardSignals() {
    return WithRealTime({SIGINT, SIGTERM, SIGHUP, SIGQUIT});
}

INSTANTIATE_TEST_SUITE_P(Board, FatalSignal,
                         testing::Combine(testing::ValuesIn(BoardSignals()),
                                          testing::Values(TerminalKind::PLAIN),
                                          testing::Values(Stage::SCORE_BOARD)),
                         SignalCaseName);
INSTANTIATE_TEST_SUITE_P(KittyBoard, FatalSignal,
                         testing::Combine(testing::Values(SIGTERM, SIGRTMIN, SIGRTMAX),
                                          testing::Values(TerminalKind::KITTY,
                                                          TerminalKind::WIN32_INPUT),
                                          testing::Values(Stage::SCORE_BOARD)),
                         SignalCaseName);

// `maze | head -c 10`: the reader of the game's output goes away after the
// prompt; the next output ends the game by SIGPIPE, terminal restored.
TEST(ClosedOutput, PipeReaderGoneEndsTheGameBySigpipe) {
    e2e::SpawnOptions options;
    GCC_BUG_105329_BEGIN
    options.argv = {"/bin/bash", "-c",
                    "'" + e2e::MazeBinary() + "' | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}"};
    GCC_BUG_105329_END
    Terminal term(options);
    term.Pump(300);
    term.Type("player");
    term.PressEnter();
    auto status = term.WaitForExit(HANG_MS);
    ASSERT_TRUE(status) << term.ScreenText();
    EXPECT_TRUE(status->exited) << e2e::Describe(*status);
    EXPECT_EQ(status->code, 128 + SIGPIPE) << e2e::Describe(*status);
    EXPECT_EQ(e2e::TerminalChanges(term), "");
}

// --- A terminal that refuses raw mode ------------------------------------------------

struct RefusalCase {
    const char* label;
    const char* mode; // of refuse_raw_mode
    const char* reason;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.label;
}

class RawModeRefused : public testing::TestWithParam<RefusalCase> {};

// The game cannot play with echo on and lines cooked: it ends before the
// title with one line on standard error and status 1, the terminal as found.
TEST_P(RawModeRefused, EndsBeforeTheTitleWithOneLineOnStandardError) {
    e2e::SpawnOptions options;
    options.argv = {"/bin/sh", "-c", "exec \"$0\" 2>stderr.txt", e2e::MazeBinary()};
    // The preloaded library comes before the sanitizer's runtime, if any.
    options.env = {std::string("LD_PRELOAD=") + MAZE_REFUSE_RAW_MODE_LIB,
                   std::string("MAZE_REFUSE_RAW_MODE=") + GetParam().mode,
                   "ASAN_OPTIONS=verify_asan_link_order=0"};
    Terminal term(options);
    e2e::EnterName(term, "player");
    auto status = term.WaitForExit(HANG_MS);
    ASSERT_TRUE(status) << term.ScreenText();
    EXPECT_TRUE(status->exited && status->code == 1) << e2e::Describe(*status);
    EXPECT_EQ(e2e::ReadFile(term, "stderr.txt"),
              std::string("maze: 터미널을 설정할 수 없습니다 (/dev/tty): ") + GetParam().reason +
                  "\n");
    EXPECT_EQ(term.ScreenText().find(e2e::TITLE_LAST_LINE), std::string::npos) << term.ScreenText();
    EXPECT_EQ(e2e::TerminalChanges(term), "");
}

const RefusalCase REFUSALS[] = {
    {"Failed", "fail", "Input/output error"},
    {"OnlyPartlyTaken", "partial", "Invalid argument"},
};

INSTANTIATE_TEST_SUITE_P(Refusals, RawModeRefused, testing::ValuesIn(REFUSALS),
                         [](const testing::TestParamInfo<RefusalCase>& param) {
                             return std::string(param.param.label);
                         });

// --- A terminal that reads nothing ----------------------------------------------------

class Stalled : public testing::TestWithParam<std::tuple<int, TerminalKind>> {};

// The restore's writes cannot reach a terminal that reads nothing; they are
// given up on, and the game still ends by the signal, its terminal settings
// back.
TEST_P(Stalled, SignalEndsTheGameThoughTheTerminalReadsNothing) {
    const auto [sig, kind] = GetParam();
    Terminal term(Kind(kind));
    ASSERT_TRUE(e2e::StartGame(term));
    ASSERT_TRUE(e2e::StallOutput(term)) << "the game's output never filled up";
    term.Signal(sig);
    auto status = term.WaitForExit(HANG_MS);
    term.StopReading(false);
    ASSERT_TRUE(status) << "the way out waits for the stalled terminal";
    EXPECT_FALSE(status->exited) << e2e::Describe(*status);
    EXPECT_EQ(status->signal, sig) << e2e::Describe(*status);
    // What the terminal never read is lost with the game's output; its
    // settings are the kernel's and are back.
    EXPECT_EQ(e2e::TermiosDiff(term.InitialTermios(), term.CurrentTermios()), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, Stalled,
                         testing::Combine(testing::Values(SIGTERM, SIGHUP),
                                          testing::Values(TerminalKind::PLAIN,
                                                          TerminalKind::KITTY)),
                         [](const testing::TestParamInfo<std::tuple<int, TerminalKind>>& param) {
                             return std::string(sigabbrev_np(std::get<0>(param.param))) +
                                    KindName(std::get<1>(param.param));
                         });

// --- kitty: key reports sent late ---------------------------------------------------------

struct LateReportCase {
    const char* name;
    TerminalKind kind;
    bool ctrl_c; // else the signal from outside
    int signal;
};

// What the way out sends to end the key reports.
const char* ReportsOff(TerminalKind kind) {
    return kind == TerminalKind::KITTY ? "\x1b[<u" : "\x1b[?9001l";
}

void PrintTo(const LateReportCase& c, std::ostream* out) {
    *out << c.name;
}

class LateReports : public testing::TestWithParam<LateReportCase> {};

// The releases of the keys held when the game ended were sent by the
// terminal before it saw the flags popped (or win32-input-mode turned off);
// they arrive after the game has begun its way out. They must be read
// there, not left for the shell to run as a command.
TEST_P(LateReports, SignalExitLeavesNoKeyReportsForTheShell) {
    const LateReportCase& c = GetParam();
    e2e::SpawnOptions options = Kind(c.kind);
    options.shell_reads_input = true;
    Terminal term(options);
    ASSERT_TRUE(e2e::StartGame(term));
    ASSERT_TRUE(e2e::Step(term, 'B', {2, 2}));
    term.Press(e2e::Down());
    term.HoldOutput(true);
    if (c.ctrl_c) {
        term.Press(e2e::Ctrl('c'));
    } else {
        term.Signal(c.signal);
    }
    // The game has begun its way out; the terminal has not seen the pop yet.
    ASSERT_TRUE(term.WaitFor(
        [&] { return term.HeldOutput().find(ReportsOff(c.kind)) != std::string::npos; }, HANG_MS));
    term.Batch([&] {
        if (c.ctrl_c) {
            term.Release(e2e::Ctrl('c'));
            term.Release({57442, 'u', "", 4}); // left Ctrl
        }
        term.Release(e2e::Down());
    });
    term.HoldOutput(false);
    auto status = term.WaitForExit(HANG_MS);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, c.signal) << e2e::Describe(*status);
    EXPECT_EQ(term.LeftoverInput(), "");
    EXPECT_EQ(e2e::TerminalChanges(term), "");
}

INSTANTIATE_TEST_SUITE_P(
    Exits, LateReports,
    testing::Values(LateReportCase{"KittyCtrlC", TerminalKind::KITTY, true, SIGINT},
                    LateReportCase{"KittySigterm", TerminalKind::KITTY, false, SIGTERM},
                    LateReportCase{"KittySighup", TerminalKind::KITTY, false, SIGHUP},
                    LateReportCase{"Win32CtrlC", TerminalKind::WIN32_INPUT, true, SIGINT},
                    LateReportCase{"Win32Sigterm", TerminalKind::WIN32_INPUT, false, SIGTERM}),
    [](const testing::TestParamInfo<LateReportCase>& param) {
        return std::string(param.param.name);
    });

// --- A slow link -------------------------------------------------------------------

enum class SlowExit {
    WIN,
    TERM_IN_MAZE,  // SIGTERM in the maze, the probe answered
    TERM_AT_TITLE, // SIGTERM at the title, the probe's answer perhaps still on its way
};

const char* SlowExitName(SlowExit way_out) {
    switch (way_out) {
    case SlowExit::WIN:
        return "Win";
    case SlowExit::TERM_IN_MAZE:
        return "SigtermInTheMaze";
    default:
        return "SigtermAtTheTitle";
    }
}

// The terminal, how late it answers, and the way out.
using SlowCase = std::tuple<TerminalKind, int, SlowExit>;

class SlowLink : public testing::TestWithParam<SlowCase> {};

// The way out asks the terminal for its attributes, to take the key reports
// it sent before the key modes went off; over a slow link the reply comes
// late, and the way out waits for it as long as the start-up probe's round
// trip says, so that it does not land on the shell's line.
TEST_P(SlowLink, ExitLeavesNoReplyForTheShell) {
    const auto [kind, reply_delay_ms, way_out] = GetParam();
    e2e::SpawnOptions options = Kind(kind);
    options.shell_reads_input = true;
    options.reply_delay_ms = reply_delay_ms;
    Terminal term(options);
    if (way_out == SlowExit::TERM_AT_TITLE) {
        e2e::EnterName(term, "player");
        ASSERT_TRUE(term.WaitForText(e2e::TITLE_LAST_LINE));
        term.Signal(SIGTERM);
    } else {
        ASSERT_TRUE(e2e::StartGame(term)) << term.ScreenText();
        ASSERT_TRUE(term.WaitFor([&] { return !term.RepliesPending(); }));
        ASSERT_TRUE(e2e::Step(term, 'B', {2, 2}));
        if (reply_delay_ms > REPLY_CAP_MS) {
            // A kitty terminal found by the probe's late reply is asked
            // whether its flags took; over a link slower than any way out
            // waits, that answer is let come first.
            ASSERT_TRUE(term.WaitFor([&] { return !term.RepliesPending(); }, HANG_MS));
        }
    }
    if (way_out == SlowExit::WIN) {
        std::pair<int, int> at = {2, 2};
        ASSERT_EQ(e2e::WalkRoute(term, at, e2e::ShortestRoute().substr(1)), "");
        e2e::Tap(term, e2e::Down());
    } else if (way_out == SlowExit::TERM_IN_MAZE) {
        term.Signal(SIGTERM);
    }
    auto status = term.WaitForExit(HANG_MS);
    ASSERT_TRUE(status);
    if (way_out == SlowExit::WIN) {
        EXPECT_TRUE(status->exited && status->code == 0) << e2e::Describe(*status);
    } else {
        EXPECT_EQ(status->signal, SIGTERM) << e2e::Describe(*status);
    }
    EXPECT_FALSE(term.RepliesPendingAtExit()) << "the game ended before the reply came";
    EXPECT_EQ(term.LeftoverInput(), "");
    EXPECT_EQ(e2e::TerminalChanges(term), "");
}

INSTANTIATE_TEST_SUITE_P(Delays, SlowLink,
                         testing::Combine(testing::Values(TerminalKind::PLAIN, TerminalKind::KITTY,
                                                          TerminalKind::WIN32_INPUT),
                                          testing::Values(300, 700),
                                          testing::Values(SlowExit::WIN, SlowExit::TERM_IN_MAZE,
                                                          SlowExit::TERM_AT_TITLE)),
                         [](const testing::TestParamInfo<SlowCase>& param) {
                             return std::string(KindName(std::get<0>(param.param))) +
                                    std::to_string(std::get<1>(param.param)) + "ms" +
                                    SlowExitName(std::get<2>(param.param));
                         });

// A link slower than the way out's longest wait (1.5 s): the probe's round
// trip says the reply to a new question would come after the game has
// ended, so the way out asks none, and nothing reaches the shell.
INSTANTIATE_TEST_SUITE_P(LongerThanTheCap, SlowLink,
                         testing::Combine(testing::Values(TerminalKind::PLAIN, TerminalKind::KITTY,
                                                          TerminalKind::WIN32_INPUT),
                                          testing::Values(REPLY_CAP_MS + 500),
                                          testing::Values(SlowExit::WIN, SlowExit::TERM_IN_MAZE)),
                         [](const testing::TestParamInfo<SlowCase>& param) {
                             return std::string(KindName(std::get<0>(param.param))) +
                                    std::to_string(std::get<1>(param.param)) + "ms" +
                                    SlowExitName(std::get<2>(param.param));
                         });

// --- Where the shell's prompt lands ---------------------------------------------------------

struct PromptCase {
    const char* name;
    const char* moves;            // arrows after the start; "" for none
    bool in_maze;                 // else at the title
    std::pair<int, int> expected; // the cursor when the shell gets the terminal
};

void PrintTo(const PromptCase& c, std::ostream* out) {
    *out << c.name;
}

class PromptPlace : public testing::TestWithParam<PromptCase> {};

// The cursor goes to the start of the line below everything the game drew,
// so the board stays whole above the shell's prompt.
TEST_P(PromptPlace, CtrlCLeavesTheCursorBelowTheDrawing) {
    const PromptCase& c = GetParam();
    Terminal term;
    if (c.in_maze) {
        ASSERT_TRUE(e2e::StartGame(term));
        std::pair<int, int> at = e2e::START;
        for (const char* m = c.moves; *m != '\0'; m++) {
            at = e2e::Moved(at, *m);
            if (at.second < 0) {
                at = {0, e2e::BOARD_SIZE}; // off the grid: shown below the board
            }
            ASSERT_TRUE(e2e::Step(term, *m, at)) << term.ScreenText();
        }
    } else {
        e2e::EnterName(term, "player");
        ASSERT_TRUE(term.WaitForText(e2e::TITLE_LAST_LINE));
    }
    const std::string before = term.ScreenText();
    term.Type("\x03");
    auto status = term.WaitForExit(HANG_MS);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGINT) << e2e::Describe(*status);
    std::pair<int, int> expected = c.expected;
    if (!c.in_maze) {
        // The title's last line, wherever the prompt put it.
        for (int row = 0; row < term.Rows(); row++) {
            if (term.Row(row).find(e2e::TITLE_LAST_LINE) != std::string::npos) {
                expected = {0, row + 1};
            }
        }
    }
    EXPECT_EQ(term.Cursor(), expected) << term.ScreenText();
    EXPECT_EQ(term.ScreenText(), before) << "the way out changed what the screen shows";
    EXPECT_EQ(e2e::TerminalChanges(term), "");
}

INSTANTIATE_TEST_SUITE_P(Stages, PromptPlace,
                         testing::Values(PromptCase{"HeartOnTheBoard", "B", true, {0, 22}},
                                         PromptCase{"HeartBelowTheBoard", "AA", true, {0, 23}},
                                         PromptCase{"Title", "", false, {0, 0}}),
                         [](const testing::TestParamInfo<PromptCase>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
