// The harness itself, against small shell programs: what the screen shows,
// the answers it gives in each terminal kind, the keys it sends, and how it
// reports the end of a program.
#include <signal.h>

#include <cstring>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

using e2e::Terminal;
using e2e::TerminalKind;

// The script's shell is the program under test, so `$$` in a script names the process whose end,
// stop or signals the harness reports. Everything but the kind and the command keeps its default;
// a test that needs more changes the returned options before it builds the Terminal.
e2e::SpawnOptions Shell(const std::string& script, TerminalKind kind = TerminalKind::PLAIN) {
    e2e::SpawnOptions options;
    options.kind = kind;
    options.argv = {"/bin/sh", "-c", script};
    return options;
}

// Reads `count` bytes in raw mode and prints them with ESC as E, CR as R
// and Ctrl+C as C.
std::string EchoBytes(int count) {
    // `head` waits for exactly `count` bytes, so "got:" shows up only once all of them have come:
    // one byte too few and the caller's wait times out. Scripts set raw mode first, or the line
    // discipline would hold the bytes back until a newline and act on Ctrl+C itself.
    return "r=$(head -c " + std::to_string(count) +
           " | tr '\\033\\r\\003' ERC); printf 'got:%s' \"$r\"";
}

TEST(Harness, RowsHoldWideCharactersOnceAndKnowTheirWidth) {
    // The octal bytes are the UTF-8 of ■ and 한. The sleep keeps the program alive while the screen
    // is examined.
    Terminal term(Shell("printf 'ab\\342\\226\\240c\\355\\225\\234d'; sleep 5"));
    // The last character printed, so the rest of the row is there once it shows.
    ASSERT_TRUE(term.WaitForRow(0, "d")) << term.ScreenText();
    EXPECT_EQ(term.Row(0), "ab■c한d");
    EXPECT_EQ(term.CellAt(2, 0).text, "■");
    EXPECT_EQ(term.CellAt(2, 0).width, 1); // ambiguous width: one column here
    EXPECT_EQ(term.CellAt(4, 0).text, "한");
    EXPECT_EQ(term.CellAt(4, 0).width, 2);
    // The second column of 한 is a cell of its own with width 0. Columns run a 0, b 1, ■ 2, c 3, 한
    // 4 and 5, d 6, which leaves the cursor at 7.
    EXPECT_EQ(term.CellAt(5, 0).width, 0);
    EXPECT_EQ(term.Cursor(), std::make_pair(7, 0));
}

// `reply_bytes` must equal the length of `seen`, since each ESC byte is shown as one letter: 6 for
// the cursor report and 7 for DA1 make 13, and the 5 of the kitty flags make 18.
struct QueryCase {
    TerminalKind kind;
    int reply_bytes;
    const char* seen;
};

// gtest finds this by argument-dependent lookup and names the case by it instead of dumping its
// bytes.
void PrintTo(const QueryCase& c, std::ostream* out) {
    *out << c.seen;
}

class HarnessQueries : public testing::TestWithParam<QueryCase> {};

TEST_P(HarnessQueries, AnswerInOrderOrNotAtAll) {
    const QueryCase& c = GetParam();
    Terminal term(Shell("stty raw -echo; printf '\\033[6n\\033[?u\\033[c'; " +
                            EchoBytes(c.reply_bytes) + "; sleep 5",
                        c.kind));
    ASSERT_TRUE(term.WaitForText("got:" + std::string(c.seen))) << term.ScreenText();
    // The query is counted even by the plain terminal, which leaves it unanswered.
    EXPECT_EQ(term.KittyQueries(), 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HarnessQueries,
                         testing::Values(QueryCase{TerminalKind::PLAIN, 13, "E[1;1RE[?1;2c"},
                                         QueryCase{TerminalKind::KITTY, 18, "E[1;1RE[?0uE[?1;2c"}));

struct SlowCase {
    const char* name;
    int byte_gap_ms;
    int writes; // of answers
};

void PrintTo(const SlowCase& c, std::ostream* out) {
    *out << c.name;
}

class HarnessSlowLink : public testing::TestWithParam<SlowCase> {};

// Over a slow link nothing comes for a while; then the answers, in order,
// whole or a byte at a time.
TEST_P(HarnessSlowLink, AnswersComeLateAndInOrder) {
    const SlowCase& c = GetParam();
    // The first read gives up after half a second, well before the answers start at 1500 ms, so
    // its brackets stay empty. The second then collects all 13 bytes: two writes when each answer
    // goes whole, 13 when every byte goes alone.
    e2e::SpawnOptions options = Shell("stty raw -echo; printf '\\033[6n\\033[c'; "
                                      "r=$(timeout 0.5 head -c 1); printf 'early:[%s]' \"$r\"; " +
                                      EchoBytes(13) + "; sleep 5");
    options.reply_delay_ms = 1500;
    options.reply_byte_gap_ms = c.byte_gap_ms;
    Terminal term(options);
    ASSERT_TRUE(term.WaitForText("early:[]got:E[1;1RE[?1;2c")) << term.ScreenText();
    EXPECT_EQ(term.ReplyWrites(), c.writes);
    EXPECT_FALSE(term.RepliesPending());
}

INSTANTIATE_TEST_SUITE_P(Pieces, HarnessSlowLink,
                         testing::Values(SlowCase{"Whole", 0, 2}, SlowCase{"Bytewise", 50, 13}),
                         [](const testing::TestParamInfo<SlowCase>& param) {
                             // This becomes part of the test's name, so each must be unique and
                             // made of letters, digits or underscores.
                             return std::string(param.param.name);
                         });

// st takes the kitty keyboard query for "restore cursor"; other terminals
// leave the cursor alone.
TEST(Harness, KittyQueryRestoresTheCursorOnlyWhereAsked) {
    for (bool restores : {false, true}) {
        // `\067` is the digit 7, so ESC 7 saves the cursor at column 2 of row 0, after "ab". The
        // query comes after "cd" on row 1; the X then lands back on row 0 if the query restores
        // the cursor, else right behind "cd".
        e2e::SpawnOptions options = Shell("printf 'ab\\033\\067\\ncd\\033[?uX'; sleep 5");
        options.query_restores_cursor = restores;
        Terminal term(options);
        ASSERT_TRUE(term.WaitForText("X")) << term.ScreenText();
        EXPECT_EQ(term.Row(0), restores ? "abX" : "ab");
        EXPECT_EQ(term.Row(1), restores ? "cd" : "cdX");
        EXPECT_EQ(term.KittyQueries(), 1);
    }
}

TEST(Harness, MuteTerminalAnswersNothing) {
    // The timeout ends a read that would otherwise block forever; empty brackets show that not one
    // byte came.
    Terminal term(Shell("stty raw -echo; printf '\\033[6n\\033[?u\\033[c'; "
                        "r=$(timeout 1 head -c 1); printf 'got:[%s]' \"$r\"; sleep 5",
                        TerminalKind::MUTE));
    ASSERT_TRUE(term.WaitForText("got:[]")) << term.ScreenText();
}

TEST(Harness, KittyFlagStackFollowsPushPopAndSet) {
    // The stack goes 11; 11 1; 11 1 3; the pop of two leaves 11; mode 2 of the set adds bit 4 to
    // the top, making 15; 8 is pushed and popped again.
    Terminal term(Shell("printf '\\033[>11u\\033[>1u\\033[>3u\\033[<2u\\033[=4;2u\\033[>8u'; "
                        "printf '\\033[<u'; sleep 5",
                        TerminalKind::KITTY));
    // Only the final pop is written without a count, so this text cannot match the earlier `<2u`.
    ASSERT_TRUE(term.WaitFor([&] { return term.Count("\x1b[<u") == 1; }));
    EXPECT_EQ(term.KittyStack(), std::vector<int>{15});
}

TEST(Harness, KittyKeysFollowTheProtocol) {
    // Modifiers are sent as 1 plus their bits: Ctrl gives 5, and Shift counts itself, giving 2. A
    // press carries no event number, a repeat has 2 and a release 3.
    const std::string expected =
        "E[BE[1;1:2BE[1;1:3BE[13uE[13;1:3uE[97uE[99;5uE[57441;2uE[57441;2:3u";
    Terminal term(Shell("stty raw -echo; printf '\\033[>11u'; " +
                            EchoBytes(static_cast<int>(expected.size())) + "; sleep 5",
                        TerminalKind::KITTY));
    // Keys follow the mode in force when they are sent, so pressing before the push has been seen
    // would send legacy bytes.
    ASSERT_TRUE(term.WaitFor([&] { return term.KittyStack() == std::vector<int>{11}; }));
    term.Press(e2e::Down());
    term.Repeat(e2e::Down());
    term.Release(e2e::Down());
    term.Press(e2e::Enter());
    term.Release(e2e::Enter());
    term.Press(e2e::Letter('a'));
    term.Press(e2e::Ctrl('c'));
    term.Press(e2e::LeftShift());
    term.Release(e2e::LeftShift());
    EXPECT_TRUE(term.WaitForText("got:" + expected)) << term.ScreenText();
}

TEST(Harness, PlainKeysAreLegacyBytesAndHonourCursorKeyMode) {
    // The eight bytes are three for Down, one each for Enter and Ctrl+C, and three for the focus
    // report; the release and the lone Shift send nothing.
    Terminal term(Shell("stty raw -echo; printf '\\033[?1004h'; " + EchoBytes(8) +
                        "; printf '\\033[?1h'; echo; " + EchoBytes(3) + "; sleep 5"));
    ASSERT_TRUE(term.WaitFor([&] { return term.RawMode() && term.Count("\x1b[?1004h") == 1; }));
    term.Press(e2e::Down());
    term.Release(e2e::Down());
    term.Press(e2e::Enter());
    term.Press(e2e::LeftShift());
    term.Press(e2e::Ctrl('c'));
    term.FocusOut();
    ASSERT_TRUE(term.WaitForText("got:E[BRCE[O")) << term.ScreenText();
    // Cursor key mode must be on before the arrow goes out, or it would be sent as `ESC [ A`.
    ASSERT_TRUE(term.WaitFor([&] { return term.Count("\x1b[?1h") == 1; }));
    term.Arrow('A');
    EXPECT_TRUE(term.WaitForText("got:EOA")) << term.ScreenText();
}

TEST(Harness, ScreenHoldsStillDuringASynchronizedUpdate) {
    // `head` holds the update open until the test types a byte, so the state in between can be
    // examined without a race.
    Terminal term(Shell("stty raw -echo; printf 'one\\n\\033[?2026h\\033[2J\\033[Htwo'; "
                        "head -c 1 >/dev/null; printf '\\033[?2026l'; sleep 5"));
    // The raw output already has "two" while the screen still shows the row from before the
    // update.
    ASSERT_TRUE(term.WaitFor([&] { return term.Output().find("two") != std::string::npos; }));
    EXPECT_EQ(term.Row(0), "one");
    term.Type("x");
    EXPECT_TRUE(term.WaitForRow(0, "two"));
    EXPECT_EQ(term.Frames(), 1u);
}

TEST(Harness, ReportsExitCodeSignalAndTermios) {
    {
        Terminal term(Shell("exit 3"));
        auto status = term.WaitForExit();
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exited);
        EXPECT_EQ(status->code, 3);
        EXPECT_EQ(e2e::TermiosDiff(term.InitialTermios(), term.CurrentTermios()), "");
    }
    {
        // The shell kills itself, so the status carries a signal and no exit code; echo, left off,
        // must show in the termios comparison.
        Terminal term(Shell("stty -echo; kill -INT $$"));
        auto status = term.WaitForExit();
        ASSERT_TRUE(status);
        EXPECT_FALSE(status->exited);
        EXPECT_EQ(status->signal, SIGINT);
        EXPECT_NE(e2e::TermiosDiff(term.InitialTermios(), term.CurrentTermios()), "");
    }
}

struct RestoreCase {
    const char* name;
    const char* script;
    TerminalKind kind;
    const char* changes; // what the check reports
    bool prefix = false; // `changes` starts the report (termios values vary)
};

void PrintTo(const RestoreCase& c, std::ostream* out) {
    *out << c.name;
}

class HarnessRestore : public testing::TestWithParam<RestoreCase> {};

// The one check every suite makes after the program has ended: it sees each
// change that was left behind, and only those.
TEST_P(HarnessRestore, ChangesLeftBehindAreReported) {
    const RestoreCase& c = GetParam();
    Terminal term(Shell(c.script, c.kind));
    ASSERT_TRUE(term.WaitForExit());
    const std::string changes = e2e::TerminalChanges(term);
    // A report shorter than the prefix is compared whole and so fails, without `substr` throwing.
    EXPECT_EQ(c.prefix ? changes.substr(0, std::strlen(c.changes)) : changes, c.changes);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, HarnessRestore,
    testing::Values(RestoreCase{"AllUndone",
                                "printf '\\033[?25l\\033[?1004h\\033[?2026h\\033[>11u\\033[<u"
                                "\\033[?2026l\\033[?1004l\\033[?25h'",
                                TerminalKind::KITTY, ""},
                    RestoreCase{"NothingDone", "true", TerminalKind::PLAIN, ""},
                    RestoreCase{
                        "ModesLeftOn", "printf '\\033[?25l\\033[?1004;2026h'", TerminalKind::PLAIN,
                        "cursor left hidden\nfocus reports left on\nsynchronized output left on\n"},
                    RestoreCase{"FlagsLeftPushed", "printf '\\033[?25h\\033[>11u\\033[>1u'",
                                TerminalKind::KITTY, "kitty keyboard flags left pushed: 2\n"},
                    RestoreCase{"EchoLeftOff", "stty -echo; printf '\\033[?25h'",
                                TerminalKind::PLAIN, "termios changed:\nc_lflag", true}),
    [](const testing::TestParamInfo<RestoreCase>& param) { return std::string(param.param.name); });

TEST(Harness, StopAndContinueAsAForegroundJob) {
    // "back" can be printed only after SIGCONT, as the shell stops itself before it gets to the
    // echo.
    Terminal term(Shell("kill -TSTP $$; echo back; sleep 5"));
    ASSERT_TRUE(term.WaitForStop());
    term.Signal(SIGCONT);
    ASSERT_TRUE(term.WaitForContinue());
    EXPECT_TRUE(term.WaitForText("back"));
}

TEST(Harness, SessionLeaderCannotBeStopped) {
    // A session leader's process group has no parent in the same session to continue it, so it is
    // orphaned and the kernel drops the default stop of SIGTSTP.
    e2e::SpawnOptions options = Shell("kill -TSTP $$; echo survived; sleep 5");
    options.session_leader = true;
    Terminal term(options);
    EXPECT_TRUE(term.WaitForText("survived"));
    EXPECT_FALSE(term.Stopped());
}

TEST(Harness, RunsWithoutAControllingTerminal) {
    // Opening /dev/tty fails without a controlling terminal. The subshell keeps that failed `exec`
    // from ending the script, and its own error message is discarded, so standard error holds just
    // "none".
    e2e::DetachedRun run = e2e::RunWithoutTerminal(
        "hi\n", {"/bin/sh", "-c",
                 "read x; echo \"$x\"; if (exec 3</dev/tty) 2>/dev/null; then echo tty; "
                 "else echo none >&2; exit 4; fi"});
    EXPECT_EQ(run.out, "hi\n");
    EXPECT_EQ(run.err, "none\n");
    EXPECT_TRUE(run.status.exited);
    EXPECT_EQ(run.status.code, 4);
}

} // namespace
