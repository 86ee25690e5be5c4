// The command line: --help and --version print and exit before the game
// opens its terminal; every other argument is ignored and the game starts.
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

using e2e::Terminal;

const std::string USAGE = "사용법: maze [--help | --version]\n"
                          "화살표 키로 하트를 움직여 미로의 G까지 가는 게임입니다.\n"
                          "벽 위에서 키를 누르면 처음으로 돌아갑니다. Ctrl+C로 끝냅니다.\n"
                          "점수는 현재 디렉터리의 score.txt에 남습니다.\n"
                          "  --help     이 도움말을 보이고 끝냅니다\n"
                          "  --version  버전을 보이고 끝냅니다\n"
                          "그 밖의 인수는 무시하고 게임을 시작합니다.\n"
                          "\n"
                          "Usage: maze [--help | --version]\n"
                          "A maze game in Korean: steer the heart to the G with the arrow keys.\n"
                          "A key pressed on a wall sends it back to the start. Ctrl+C quits.\n"
                          "Scores are kept in score.txt in the current directory.\n"
                          "  --help     print this help and exit\n"
                          "  --version  print the version and exit\n"
                          "Any other argument is ignored and the game starts.\n";
const std::string VERSION = std::string("maze ") + MAZE_TEST_VERSION +
                            "\nthe maze developers <maze-developers@users.noreply.github.com>\n";

struct AnswerCase {
    const char* name;
    std::vector<std::string> args;
    const std::string* out;
};

class PlainAnswer : public testing::TestWithParam<AnswerCase> {};

// No terminal at all: the answer needs none, and the first of the two
// options decides.
TEST_P(PlainAnswer, PrintsAndExitsWithoutATerminal) {
    std::vector<std::string> argv = {e2e::MazeBinary()};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    e2e::DetachedRun run = e2e::RunWithoutTerminal("", argv);
    EXPECT_TRUE(run.status.exited && run.status.code == 0) << e2e::Describe(run.status);
    EXPECT_EQ(run.out, *GetParam().out);
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Options, PlainAnswer,
    testing::Values(AnswerCase{"Version", {"--version"}, &VERSION},
                    AnswerCase{"Help", {"--help"}, &USAGE},
                    AnswerCase{"HelpFirst", {"--help", "--version"}, &USAGE},
                    AnswerCase{"VersionFirst", {"--version", "--help"}, &VERSION},
                    AnswerCase{"AmongOthers", {"x", "-v", "--version", "y"}, &VERSION}),
    [](const testing::TestParamInfo<AnswerCase>& param) { return std::string(param.param.name); });

// In a terminal the usage is plain text: no query, no mode, the terminal
// untouched.
TEST(CommandLine, HelpInATerminalLeavesItAsFound) {
    e2e::SpawnOptions options;
    options.argv = {e2e::MazeBinary(), "--help"};
    Terminal term(options);
    auto status = term.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0) << e2e::Describe(*status);
    EXPECT_EQ(term.Row(0), "사용법: maze [--help | --version]");
    EXPECT_EQ(term.Row(8), "Usage: maze [--help | --version]");
    EXPECT_EQ(term.Output().find('\x1b'), std::string::npos) << "sent an escape sequence";
    EXPECT_EQ(e2e::TerminalChanges(term), "");
}

// An answer that cannot be written is a failure, not a success.
TEST(CommandLine, HelpOnAFullDeviceFails) {
    e2e::DetachedRun run = e2e::RunWithoutTerminal(
        "", {"/bin/sh", "-c", "exec \"$0\" --help > /dev/full", e2e::MazeBinary()});
    EXPECT_TRUE(run.status.exited) << e2e::Describe(run.status);
    EXPECT_NE(run.status.code, 0);
}

// Arguments that are neither option, and options spelled otherwise, start
// the game as none would.
TEST(CommandLine, OtherArgumentsStartTheGame) {
    e2e::SpawnOptions options;
    options.argv = {e2e::MazeBinary(), "-h", "help", "--versions", "--help=1"};
    Terminal term(options);
    ASSERT_TRUE(term.WaitForText(e2e::NAME_PROMPT));
    ASSERT_TRUE(e2e::StartGame(term));
    term.Type("\x03");
    auto status = term.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->exited) << e2e::Describe(*status);
    EXPECT_EQ(status->signal, SIGINT);
    EXPECT_EQ(e2e::TerminalChanges(term), "");
}

} // namespace
