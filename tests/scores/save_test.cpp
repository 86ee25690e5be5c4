// Saving records to the score file, and the failures of opening it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "score_dir.h"
#include "scores/scores.h"

namespace {

Player MakePlayer(const std::string& name, int32_t score = 10) {
    Player p{};
    std::memcpy(p.name, name.data(), std::min(name.size(), sizeof p.name));
    p.score = score;
    return p;
}

using SaveTest = ScoreDirTest;

TEST_F(SaveTest, FirstSaveCreatesTheFileWithOneRecord) {
    SaveScore(MakePlayer(KIM));
    EXPECT_EQ(ReadWholeFile("score.txt"), KIM + "   10" + RECORD_END);
    EXPECT_TRUE(test_console::Prints().empty());

    ShowScores(MakePlayer(KIM));
    EXPECT_EQ(PrintedTexts(), (std::vector<std::string>{HEADING, POINTS_HEADING, Line(KIM, 10)}));
}

TEST_F(SaveTest, AppendsAfterExistingContent) {
    WriteWholeFile("score.txt", "lee   20\npark   30\n");
    SaveScore(MakePlayer("kim"));
    SaveScore(MakePlayer("choi", -7));
    EXPECT_EQ(ReadWholeFile("score.txt"),
              "lee   20\npark   30\nkim   10" + RECORD_END + "choi   -7" + RECORD_END);
}

TEST_F(SaveTest, EmptyNameGivesThreeSpacesAndScore) {
    SaveScore(MakePlayer(""));
    EXPECT_EQ(ReadWholeFile("score.txt"), "   10" + RECORD_END);
}

TEST_F(SaveTest, FullNameFieldWritesAtMost99Bytes) {
    SaveScore(MakePlayer(std::string(100, 'x'))); // no terminating NUL in the field
    EXPECT_EQ(ReadWholeFile("score.txt"), std::string(99, 'x') + "   10" + RECORD_END);
}

TEST_F(SaveTest, DirectoryNamedScoreFileGivesTheMessageOnly) {
    ASSERT_TRUE(std::filesystem::create_directory("score.txt"));
    SaveScore(MakePlayer("kim"));
    EXPECT_EQ(PrintedTexts(), std::vector<std::string>{CANNOT_OPEN});

    test_console::Start({});
    ShowScores(MakePlayer("kim"));
    EXPECT_EQ(PrintedTexts(), std::vector<std::string>{CANNOT_OPEN});
    EXPECT_TRUE(std::filesystem::is_empty("score.txt"));
}

// A long name for each of the games saving at once: a record that went out
// in pieces would be torn the likelier.
std::string RacerName(int i) {
    std::string name = "player" + std::to_string(i) + "-";
    return name + std::string(99 - name.size(), 'a' + i % 26);
}

// The score file holds one whole record of each of `runs` racing games, in
// any order, each with its line end, and nothing else.
void ExpectOneRecordOfEach(int runs) {
    std::set<std::string> expected;
    for (int i = 0; i < runs; i++) {
        expected.insert(RacerName(i) + "   10" + RECORD_END);
    }
    std::string file = ReadWholeFile("score.txt");
    std::multiset<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = file.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.insert(file.substr(start, end + 1 - start));
    }
    EXPECT_EQ(start, file.size()) << "the last record has no line end";
    EXPECT_EQ(lines.size(), static_cast<size_t>(runs));
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
}

#ifndef _WIN32
// Saving from other processes forks them: POSIX only (the Windows build has
// its own twin of the concurrent saves).

// A child that cannot write (or read) the file: as root, the child drops to
// the unprivileged user nobody first. It saves and shows, and sends back
// what it printed.
struct AccessCase {
    const char* label;
    mode_t mode;
    std::string printed;
};

void PrintTo(const AccessCase& c, std::ostream* os) {
    *os << c.label;
}

class AccessTest : public ScoreDirTest, public ::testing::WithParamInterface<AccessCase> {};

constexpr int CANNOT_DROP = 77;

TEST_P(AccessTest, SaveAndShowAsUnprivilegedUser) {
    const std::string content = "lee   20\n";
    WriteWholeFile("score.txt", content);
    ASSERT_EQ(chmod("score.txt", GetParam().mode), 0);
    ASSERT_EQ(chmod(".", 0755), 0);

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(out[0]);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(CANNOT_DROP);
        }
        if (access("score.txt", W_OK) == 0) { // still privileged somehow
            _exit(CANNOT_DROP);
        }
        SaveScore(MakePlayer("kim"));
        ShowScores(MakePlayer("kim"));
        std::string printed = test_console::Output();
        ssize_t written = write(out[1], printed.data(), printed.size());
        _exit(written == static_cast<ssize_t>(printed.size()) ? 0 : 1);
    }
    close(out[1]);
    std::string printed;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        printed.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == CANNOT_DROP) {
        GTEST_SKIP() << "cannot run as a user without write access";
    }
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(printed, GetParam().printed);
    EXPECT_EQ(ReadWholeFile("score.txt"), content);
}

const AccessCase ACCESS_CASES[] = {
    {"ReadOnlyFileShowsEarlierRecords", 0444,
     CANNOT_OPEN + HEADING + POINTS_HEADING + Line("lee", 20)},
    {"NoAccessGivesTheMessageTwice", 0000, CANNOT_OPEN + CANNOT_OPEN},
};

INSTANTIATE_TEST_SUITE_P(Modes, AccessTest, ::testing::ValuesIn(ACCESS_CASES), CaseLabel());

// Runs saving at the same moment: no record may be lost or torn.
TEST_F(SaveTest, ConcurrentSavesKeepEveryRecordIntact) {
    constexpr int RUNS = 50;
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < RUNS; i++) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(gate[1]);
            char start;
            (void)!read(gate[0], &start, 1); // returns when the gate closes
            SaveScore(MakePlayer(RacerName(i)));
            _exit(0);
        }
        children.push_back(child);
    }
    close(gate[0]);
    close(gate[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    ExpectOneRecordOfEach(RUNS);
}

#endif // !_WIN32

#ifdef _WIN32
// The concurrent saves on Windows: this test program started again, once per
// game, running only SaveChild with the name in the environment. The games
// are created suspended and resumed together, so their saves meet.
TEST(SaveChild, SavesTheNameFromTheEnvironment) {
    const char* name = std::getenv("MAZE_SAVE_CHILD_NAME");
    if (name == nullptr) {
        GTEST_SKIP() << "only run as a child of ConcurrentSavesKeepEveryRecordIntact";
    }
    test_console::Start({});
    SaveScore(MakePlayer(name));
    EXPECT_EQ(PrintedTexts(), std::vector<std::string>{}) << "the save must succeed";
}

TEST_F(SaveTest, ConcurrentSavesKeepEveryRecordIntact) {
    constexpr int RUNS = 20;
    wchar_t program[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    std::wstring command = L"\"" + std::wstring(program) +
                           L"\" --gtest_filter=SaveChild.SavesTheNameFromTheEnvironment";
    std::vector<PROCESS_INFORMATION> children;
    for (int i = 0; i < RUNS; i++) {
        ASSERT_TRUE(SetEnvironmentVariableA("MAZE_SAVE_CHILD_NAME", RacerName(i).c_str()));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        std::wstring line = command;
        ASSERT_TRUE(CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                                   nullptr, nullptr, &startup, &child));
        children.push_back(child);
    }
    SetEnvironmentVariableA("MAZE_SAVE_CHILD_NAME", nullptr);
    for (PROCESS_INFORMATION& child : children) {
        ResumeThread(child.hThread);
    }
    for (PROCESS_INFORMATION& child : children) {
        ASSERT_EQ(WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
        DWORD status = 1;
        GetExitCodeProcess(child.hProcess, &status);
        EXPECT_EQ(status, 0u);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }

    ExpectOneRecordOfEach(RUNS);
}
#endif // _WIN32

} // namespace
