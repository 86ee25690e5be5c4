// Saving records to the score file, and the failures of opening it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "full_disk.h"
#include "only_thread.h"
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

// The score main gives every player is the one the file and board show.
TEST_F(SaveTest, EveryFinishedRunScoresTen) {
    Player p{"kim", PLAYER_SCORE};
    SaveScore(p);
    EXPECT_EQ(ReadWholeFile("score.txt"), "kim   10" + RECORD_END);
    ShowScores(p);
    EXPECT_EQ(PrintedTexts(), (std::vector<std::string>{HEADING, POINTS_HEADING, "kim    10\n"}));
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

// A run of SaveScore and then ShowScores in a child process, so that it
// may drop privileges, set limits or mount a file system of its own.
struct ChildRun {
    bool prepared = false; // else `prepare` could not be done here
    bool finished = false; // ended by itself, in time
    std::string printed;
    std::string file; // the score file it left, when a regular file
};

constexpr int CANNOT_PREPARE = 77;
constexpr unsigned CHILD_SECONDS = 5; // a save or a board that hangs fails

ChildRun SaveAndShowInChild(const std::function<bool()>& prepare) {
    ChildRun run;
    int out[2];
    if (pipe(out) != 0) {
        ADD_FAILURE() << "pipe";
        return run;
    }
    if (!OnlyThread()) {
        ADD_FAILURE() << "a thread runs beside the test: its child could deadlock";
        return run;
    }
    pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        alarm(CHILD_SECONDS);
        if (!prepare()) {
            _exit(CANNOT_PREPARE);
        }
        SaveScore(MakePlayer("kim"));
        ShowScores(MakePlayer("kim"));
        std::string report = test_console::Output() + '\0';
        if (std::filesystem::is_regular_file("score.txt")) {
            report += ReadWholeFile("score.txt");
        }
        ssize_t written = write(out[1], report.data(), report.size());
        _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    close(out[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "fork or waitpid";
        return run;
    }
    run.prepared = !WIFEXITED(status) || WEXITSTATUS(status) != CANNOT_PREPARE;
    run.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    size_t split = report.find('\0');
    run.printed = report.substr(0, split);
    run.file = split == std::string::npos ? "" : report.substr(split + 1);
    return run;
}

// A child that cannot write (or read) the file: as root, the child drops to
// the unprivileged user nobody first.
struct AccessCase {
    const char* label;
    mode_t mode;
    std::string printed;
};

void PrintTo(const AccessCase& c, std::ostream* os) {
    *os << c.label;
}

class AccessTest : public ScoreDirTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(AccessTest, SaveAndShowAsUnprivilegedUser) {
    const std::string content = "lee   20\n";
    WriteWholeFile("score.txt", content);
    ASSERT_EQ(chmod("score.txt", GetParam().mode), 0);
    ASSERT_EQ(chmod(".", 0755), 0);

    ChildRun run = SaveAndShowInChild([] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            return false;
        }
        return access("score.txt", W_OK) != 0; // else still privileged somehow
    });
    if (!run.prepared) {
        GTEST_SKIP() << "cannot run as a user without write access";
    }
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.printed, GetParam().printed);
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
    ASSERT_TRUE(OnlyThread()) << "a thread runs beside the test: its children could deadlock";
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

// Another run that holds the file's lock and never lets go (stopped while
// saving) delays the save but does not stop it.
TEST_F(SaveTest, SaveGoesAheadPastALockNeverReleased) {
    int held = open("score.txt", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    ChildRun run = SaveAndShowInChild([] { return true; });
    close(held);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.file, "kim   10\n");
    EXPECT_EQ(run.printed, HEADING + POINTS_HEADING + Line("kim", 10));
}

// A score file that is not a regular file cannot be opened, for saving or
// for showing, and neither may block: a FIFO would block the save, a device
// would feed the board NUL bytes forever.
struct KindCase {
    const char* label;
    std::function<bool()> make; // makes score.txt, in the child
    std::string printed;
};

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.label;
}

class FileKindTest : public ScoreDirTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(FileKindTest, SaveAndShow) {
    ChildRun run = SaveAndShowInChild(GetParam().make);
    ASSERT_TRUE(run.prepared);
    ASSERT_TRUE(run.finished) << "did not end by itself within " << CHILD_SECONDS << " s";
    EXPECT_EQ(run.printed, GetParam().printed);
}

bool LinkTo(const char* target) {
    return symlink(target, "score.txt") == 0;
}

const KindCase KIND_CASES[] = {
    {"FifoWithoutWriter", [] { return mkfifo("score.txt", 0666) == 0; }, CANNOT_OPEN + CANNOT_OPEN},
    {"FifoWithReaderAndWriter",
     [] { return mkfifo("score.txt", 0666) == 0 && open("score.txt", O_RDWR) >= 0; },
     CANNOT_OPEN + CANNOT_OPEN},
    {"LinkToDevZero", [] { return LinkTo("/dev/zero"); }, CANNOT_OPEN + CANNOT_OPEN},
    {"LinkToDevFull", [] { return LinkTo("/dev/full"); }, CANNOT_OPEN + CANNOT_OPEN},
    {"LinkToDevNull", [] { return LinkTo("/dev/null"); }, CANNOT_OPEN + CANNOT_OPEN},
    {"LinkToRegularFile",
     [] {
         WriteWholeFile("kept.txt", "lee   20\n");
         return LinkTo("kept.txt");
     },
     HEADING + POINTS_HEADING + Line("lee", 20) + Line("kim", 10)},
};

INSTANTIATE_TEST_SUITE_P(Kinds, FileKindTest, ::testing::ValuesIn(KIND_CASES), CaseLabel());

// A full disk: the record goes in whole or not at all, and the player is
// told. A disk is full either by a file size limit (EFBIG) or for real, on
// a filled tmpfs (ENOSPC); `room` is how many bytes the file may still take.
struct FullCase {
    const char* label;
    std::string content;
    size_t room;
    std::string saved;
    std::string printed;
};

enum class Full { FILE_SIZE_LIMIT, FILLED_TMPFS };

void PrintTo(const FullCase& c, std::ostream* os) {
    *os << c.label;
}
void PrintTo(Full full, std::ostream* os) {
    *os << (full == Full::FILE_SIZE_LIMIT ? "file size limit" : "filled tmpfs");
}

class FullDiskTest : public ScoreDirTest,
                     public ::testing::WithParamInterface<std::tuple<FullCase, Full>> {};

TEST_P(FullDiskTest, RecordIsWholeOrNotThere) {
    // Named, not bound: clang 14 lets no lambda capture a structured binding.
    const FullCase& c = std::get<0>(GetParam());
    const Full full = std::get<1>(GetParam());
    std::string content = c.content;
    if (full == Full::FILLED_TMPFS) {
        // Leading newlines, which the board skips, leave `room` in the last page.
        size_t page = full_disk::PageSize();
        content.insert(0, page - (content.size() + c.room) % page, '\n');
    }
    ChildRun run = SaveAndShowInChild([&] {
        if (full == Full::FILE_SIZE_LIMIT) {
            signal(SIGXFSZ, SIG_IGN); // the write then fails with EFBIG
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = content.size() + c.room;
            WriteWholeFile("score.txt", content);
            return setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
        return full_disk::EnterOwnMountNamespace() &&
               full_disk::MountFullDisk(dir, "score.txt", content) && chdir(dir.c_str()) == 0;
    });
    if (!run.prepared) {
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.file, content.substr(0, content.size() - c.content.size()) + c.saved);
    EXPECT_EQ(run.printed, c.printed);
}

const FullCase FULL_CASES[] = {
    {"NoRoomAtAll", "lee   20\n", 0, "lee   20\n",
     CANNOT_OPEN + HEADING + POINTS_HEADING + Line("lee", 20)},
    {"ShortWriteIsTakenBack", "lee   20\n", 3, "lee   20\n",
     CANNOT_OPEN + HEADING + POINTS_HEADING + Line("lee", 20)},
    {"NewlineIsTakenBackWithTheRecord", "kate", 1, "kate",
     CANNOT_OPEN + HEADING + POINTS_HEADING + Line("kate", 10)},
    {"RecordThatJustFits", "lee   20\n", 9, "lee   20\nkim   10\n",
     HEADING + POINTS_HEADING + Line("lee", 20) + Line("kim", 10)},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, FullDiskTest,
    ::testing::Combine(::testing::ValuesIn(FULL_CASES),
                       ::testing::Values(Full::FILE_SIZE_LIMIT, Full::FILLED_TMPFS)),
    [](const ::testing::TestParamInfo<std::tuple<FullCase, Full>>& p) {
        return std::string(std::get<0>(p.param).label) +
               (std::get<1>(p.param) == Full::FILE_SIZE_LIMIT ? "_FileSizeLimit" : "_FilledTmpfs");
    });
#endif // !_WIN32

// A new record starts on a line of its own, so it never glues onto a last
// line that has no newline.
struct EndingCase {
    const char* label;
    std::string content;
    std::string saved;
};

void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.label;
}

class FileEndingTest : public ScoreDirTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(FileEndingTest, RecordStartsOnALineOfItsOwn) {
    WriteWholeFile("score.txt", GetParam().content);
    SaveScore(MakePlayer("tester"));
    EXPECT_TRUE(test_console::Prints().empty());
    EXPECT_EQ(ReadWholeFile("score.txt"), GetParam().saved);
}

const EndingCase ENDING_CASES[] = {
    {"EmptyFile", "", "tester   10" + RECORD_END},
    {"LastLineWithNewline", "lee   20\n", "lee   20\ntester   10" + RECORD_END},
    {"LastLineWithoutNewline", "kate", "kate" + RECORD_END + "tester   10" + RECORD_END},
    {"TornRecordAfterWholeOnes", "lee   20\nteste",
     "lee   20\nteste" + RECORD_END + "tester   10" + RECORD_END},
    {"CrLfLineEnd", "lee   20\r\n", "lee   20\r\ntester   10" + RECORD_END},
    {"TrailingSpace", "lee   20 ", "lee   20 " + RECORD_END + "tester   10" + RECORD_END},
    {"OnlyANewline", "\n", "\ntester   10" + RECORD_END},
};

INSTANTIATE_TEST_SUITE_P(Endings, FileEndingTest, ::testing::ValuesIn(ENDING_CASES), CaseLabel());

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
    // A child left suspended would never end and would hold the test's
    // output open, so that its runner waits for ever: on any failure, all go.
    auto end_children = [&children] {
        for (PROCESS_INFORMATION& child : children) {
            TerminateProcess(child.hProcess, 1);
            CloseHandle(child.hThread);
            CloseHandle(child.hProcess);
        }
        children.clear();
    };
    // A start may fail for want of memory or processes while the machine is
    // busy (wine forks for each): tried again a few times, a little later.
    // The games made so far wait suspended all the while.
    auto start_child = [&program, &command](PROCESS_INFORMATION& child, DWORD& error) {
        for (int attempt = 1;; attempt++) {
            STARTUPINFOW startup{};
            startup.cb = sizeof startup;
            std::wstring line = command;
            if (CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                               nullptr, nullptr, &startup, &child)) {
                return true;
            }
            error = GetLastError();
            if (attempt == 8) {
                return false;
            }
            Sleep(250 * attempt);
        }
    };
    for (int i = 0; i < RUNS; i++) {
        PROCESS_INFORMATION child{};
        DWORD error = 0;
        if (!SetEnvironmentVariableA("MAZE_SAVE_CHILD_NAME", RacerName(i).c_str())) {
            error = GetLastError();
        } else if (start_child(child, error)) {
            children.push_back(child);
            continue;
        }
        end_children();
        FAIL() << "starting game " << i << ": error " << error;
    }
    SetEnvironmentVariableA("MAZE_SAVE_CHILD_NAME", nullptr);
    for (PROCESS_INFORMATION& child : children) {
        ResumeThread(child.hThread);
    }
    bool ended = true;
    for (PROCESS_INFORMATION& child : children) {
        if (WaitForSingleObject(child.hProcess, 60000) != WAIT_OBJECT_0) {
            ended = false;
            continue;
        }
        DWORD status = 1;
        GetExitCodeProcess(child.hProcess, &status);
        EXPECT_EQ(status, 0u);
    }
    end_children();
    ASSERT_TRUE(ended) << "a save did not end within a minute";

    ExpectOneRecordOfEach(RUNS);
}
#endif // _WIN32

} // namespace
