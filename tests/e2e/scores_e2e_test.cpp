// The score file and the score board as a player meets them: the real game
// in a pseudo-terminal, played to the goal (or stopped on the way), its
// screen read through the terminal emulator.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "full_disk.h"
#include "harness.h"
#include "test_files.h"

namespace {

using e2e::Terminal;

const std::string WIN = e2e::WIN_TEXT;
const std::string HEADING = "********** 스코어 **********";
const std::string CANNOT_OPEN = "스코어 파일을 열 수 없습니다.";

std::string ScoreFile(const Terminal& term) {
    return term.Dir() + "/score.txt";
}
std::string ScoreText(const Terminal& term) {
    return e2e::ReadFile(term, "score.txt");
}

// A terminal wide enough that the board's heading stays on the row of the
// win message (printed from column 50).
e2e::SpawnOptions Wide() {
    e2e::SpawnOptions options;
    options.rows = 30;
    options.cols = 140;
    return options;
}

// From the prompt along a shortest route to the goal, then Down on the goal
// to win; waits (up to `exit_timeout_ms`) for the program to end with
// status 0.
void PlayToWin(Terminal& term, const std::string& name, int exit_timeout_ms = 10000) {
    ASSERT_TRUE(e2e::StartGame(term, name)) << term.ScreenText();
    ASSERT_EQ(e2e::WinFromStart(term), "");
    std::optional<e2e::ExitStatus> status = term.WaitForExit(exit_timeout_ms);
    ASSERT_TRUE(status) << "no exit within " << exit_timeout_ms << " ms\n" << term.ScreenText();
    ASSERT_TRUE(status->exited && status->code == 0) << e2e::Describe(*status) << "\n"
                                                     << term.ScreenText();
    EXPECT_EQ(e2e::TerminalChanges(term), "");
}

// The row that shows the win message; -1 when none does.
int WinRow(const Terminal& term) {
    for (int row = 0; row < term.Rows(); row++) {
        if (term.Row(row).find(WIN) != std::string::npos) {
            return row;
        }
    }
    return -1;
}

std::string Trimmed(std::string text) {
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

// The score file could be opened neither for saving nor for showing: the
// message right after the win message, then once more, then nothing.
void ExpectTheMessageTwice(const Terminal& term) {
    int row = WinRow(term);
    ASSERT_GE(row, 0) << term.ScreenText();
    EXPECT_NE(term.Row(row).find(WIN + CANNOT_OPEN), std::string::npos) << term.ScreenText();
    EXPECT_EQ(term.Row(row + 1), CANNOT_OPEN); // saving, then showing
    EXPECT_EQ(term.Row(row + 2), "");
}

// The save failed on a file holding "lee   20\n": the message right after
// the win message, then the board with that record alone.
void ExpectTheMessageThenTheEarlierBoard(const Terminal& term) {
    int row = WinRow(term);
    ASSERT_GE(row, 0) << term.ScreenText();
    EXPECT_NE(term.Row(row).find(WIN + CANNOT_OPEN), std::string::npos) << term.ScreenText();
    EXPECT_EQ(term.Row(row + 1), HEADING);
    EXPECT_EQ(Trimmed(term.Row(row + 2)), "점수:");
    EXPECT_EQ(term.Row(row + 3), "lee    20");
    EXPECT_EQ(term.Row(row + 4), "");
}

TEST(ScoresE2E, FinishedRunAppendsOneRecordAndShowsTheBoardAfterTheMessage) {
    Terminal term(Wide());
    WriteWholeFile(ScoreFile(term), "lee   20\n");
    PlayToWin(term, "김철수");

    // The name as the game keeps it: code page 949.
    EXPECT_EQ(ScoreText(term), "lee   20\n\xb1\xe8\xc3\xb6\xbc\xf6   10\n");
    int row = WinRow(term);
    ASSERT_GE(row, 0) << term.ScreenText();
    EXPECT_NE(term.Row(row).find(WIN + HEADING), std::string::npos) << term.ScreenText();
    EXPECT_EQ(Trimmed(term.Row(row + 1)), "점수:") << term.ScreenText();
    EXPECT_EQ(term.Row(row + 2), "lee    20");
    EXPECT_EQ(term.Row(row + 3), "김철수    10");
    EXPECT_EQ(term.Row(row + 4), "");
}

TEST(ScoresE2E, RunEndedByCtrlCAppendsNothing) {
    Terminal term(Wide());
    WriteWholeFile(ScoreFile(term), "lee   20\n");
    ASSERT_TRUE(e2e::StartGame(term, "kim")) << term.ScreenText();
    ASSERT_TRUE(e2e::Step(term, 'B', e2e::Moved(e2e::START, 'B'))) << term.ScreenText();
    term.Type("\x03");
    std::optional<e2e::ExitStatus> status = term.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGINT) << e2e::Describe(*status);
    EXPECT_EQ(ScoreText(term), "lee   20\n");
    EXPECT_EQ(e2e::TerminalChanges(term), "");
}

TEST(ScoresE2E, DirectoryNamedScoreFileGivesTheMessageAndExitZero) {
    Terminal term(Wide());
    ASSERT_EQ(mkdir(ScoreFile(term).c_str(), 0755), 0);
    PlayToWin(term, "kim"); // also checks exit status 0

    ExpectTheMessageTwice(term);
    EXPECT_EQ(term.ScreenText().find(HEADING), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(ScoreFile(term)));
}

// Whether the unprivileged user nobody may run `path`.
bool NobodyCanRun(const std::string& path) {
    pid_t child = fork();
    if (child == 0) {
        bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
        _exit(dropped && access(path.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// A file the player may read but not write: the save fails with the
// message, the board still shows the earlier records. Root may write any
// file, so as root the game runs as nobody.
TEST(ScoresE2E, UnwritableFileGivesTheMessageThenTheBoardAndExitZero) {
    const char* SETPRIV = "/usr/bin/setpriv";
    e2e::SpawnOptions options = Wide();
    if (geteuid() == 0) {
        if (access(SETPRIV, X_OK) != 0 || !NobodyCanRun(e2e::MazeBinary())) {
            GTEST_SKIP() << "cannot run the game as an unprivileged user here";
        }
        options.argv = {SETPRIV, "--reuid=65534", "--regid=65534", "--clear-groups",
                        e2e::MazeBinary()};
    }
    Terminal term(options);
    WriteWholeFile(ScoreFile(term), "lee   20\n");
    ASSERT_EQ(chmod(ScoreFile(term).c_str(), 0444), 0);
    ASSERT_EQ(chmod(term.Dir().c_str(), 0755), 0);
    PlayToWin(term, "kim");

    ExpectTheMessageThenTheEarlierBoard(term);
    EXPECT_EQ(ScoreText(term), "lee   20\n");
}

// Names in the file are outside input: their control bytes reach the
// terminal as '?', so they cannot clear the screen or retitle the window.
TEST(ScoresE2E, ControlBytesInStoredNamesAreShownNotObeyed) {
    Terminal term(Wide());
    const std::string content = "evil\x1b[2J\x1b]0;pwned\x07x   10\n\xff   20\n";
    WriteWholeFile(ScoreFile(term), content);
    PlayToWin(term, "kim");

    int row = WinRow(term);
    ASSERT_GE(row, 0) << "the win message was cleared away\n" << term.ScreenText();
    EXPECT_EQ(term.Row(row + 2), "evil?[2J?]0;pwned?x    10");
    EXPECT_EQ(term.Row(row + 3), "\xef\xbf\xbd    20"); // U+FFFD for the invalid byte
    EXPECT_EQ(term.Row(row + 4), "kim    10");
    EXPECT_EQ(term.Output().find("\x1b]0;pwned"), std::string::npos);
    EXPECT_EQ(ScoreText(term), content + "kim   10\n");
}

// How long the end of a run, saving and showing included, may take.
constexpr int FEW_SECONDS_MS = 3000;

// A score file that is not a regular file can be opened neither for saving
// nor for showing, and neither blocks: opening a FIFO without a reader
// would hold the save forever, and a device would feed the board NUL bytes
// without end.
struct OddFileCase {
    const char* label;
    std::function<bool(const std::string& path)> make;
};

void PrintTo(const OddFileCase& c, std::ostream* os) {
    *os << c.label;
}

class OddScoreFile : public testing::TestWithParam<OddFileCase> {};

TEST_P(OddScoreFile, GivesTheMessageTwiceAndExitsAtOnce) {
    Terminal term(Wide());
    ASSERT_TRUE(GetParam().make(ScoreFile(term)));
    ASSERT_NO_FATAL_FAILURE(PlayToWin(term, "kim", FEW_SECONDS_MS));
    ExpectTheMessageTwice(term);
}

const OddFileCase ODD_FILE_CASES[] = {
    {"Fifo", [](const std::string& path) { return mkfifo(path.c_str(), 0666) == 0; }},
    {"LinkToDevZero",
     [](const std::string& path) { return symlink("/dev/zero", path.c_str()) == 0; }},
    {"LinkToDevFull",
     [](const std::string& path) { return symlink("/dev/full", path.c_str()) == 0; }},
};

INSTANTIATE_TEST_SUITE_P(Kinds, OddScoreFile, testing::ValuesIn(ODD_FILE_CASES),
                         [](const testing::TestParamInfo<OddFileCase>& p) {
                             return std::string(p.param.label);
                         });

// A last line without a newline (an editor's, an old torn record) does not
// swallow the new record: "kate" and "tester   10" stay two lines.
TEST(ScoresE2E, RecordAfterALastLineWithoutNewlineGoesOnALineOfItsOwn) {
    Terminal term(Wide());
    WriteWholeFile(ScoreFile(term), "kate");
    ASSERT_NO_FATAL_FAILURE(PlayToWin(term, "tester"));

    EXPECT_EQ(ScoreText(term), "kate\ntester   10\n");
    int row = WinRow(term);
    ASSERT_GE(row, 0) << term.ScreenText();
    EXPECT_EQ(term.Row(row + 2), "kate    10"); // no score: the player's own
    EXPECT_EQ(term.Row(row + 3), "tester    10");
    EXPECT_EQ(term.Row(row + 4), "");
}

// A disk with room for 3 more bytes of the score file "lee   20\n": the
// record "kim   10\n" goes out in part. The part is taken back, the player
// is told, and the board shows the earlier record.
enum class Full { FILE_SIZE_LIMIT, FILLED_TMPFS };

void PrintTo(Full full, std::ostream* os) {
    *os << (full == Full::FILE_SIZE_LIMIT ? "file size limit" : "filled tmpfs");
}

class FullDisk : public testing::TestWithParam<Full> {
  protected:
    void TearDown() override {
        if (!mounted.empty()) {
            umount2(mounted.c_str(), MNT_DETACH);
            rmdir(mounted.c_str());
        }
    }
    std::string mounted; // the tmpfs's directory, when one is mounted
};

TEST_P(FullDisk, TakesBackThePartWrittenAndGivesTheMessage) {
    constexpr size_t ROOM = 3;
    const char* PRLIMIT = "/usr/bin/prlimit";
    std::string content = "lee   20\n";
    e2e::SpawnOptions options = Wide();
    if (GetParam() == Full::FILE_SIZE_LIMIT) {
        if (access(PRLIMIT, X_OK) != 0) {
            GTEST_SKIP() << "no " << PRLIMIT;
        }
        options.argv = {PRLIMIT, "--fsize=" + std::to_string(content.size() + ROOM),
                        e2e::MazeBinary()};
        // A sound server's client sizes a shared memory file far beyond the
        // limit, and SIGXFSZ would end the game before it saves.
        options.env = {"SDL_AUDIODRIVER=dummy"};
    } else {
        // Leading newlines, which the board skips, leave ROOM in the last page.
        size_t page = full_disk::PageSize();
        content.insert(0, page - (content.size() + ROOM) % page, '\n');
        std::string dir = MakeTempDir("maze-full");
        ASSERT_NE(dir, "");
        if (!full_disk::EnterOwnMountNamespace() ||
            !full_disk::MountFullDisk(dir, "score.txt", content)) {
            rmdir(dir.c_str());
            GTEST_SKIP() << "cannot mount a tmpfs here";
        }
        mounted = dir;
        options.cwd = dir;
    }
    Terminal term(options);
    if (GetParam() == Full::FILE_SIZE_LIMIT) {
        WriteWholeFile(ScoreFile(term), content);
    }
    ASSERT_NO_FATAL_FAILURE(PlayToWin(term, "kim"));

    ExpectTheMessageThenTheEarlierBoard(term);
    EXPECT_EQ(ScoreText(term), content);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FullDisk,
                         testing::Values(Full::FILE_SIZE_LIMIT, Full::FILLED_TMPFS),
                         [](const testing::TestParamInfo<Full>& p) {
                             return std::string(p.param == Full::FILE_SIZE_LIMIT ? "FileSizeLimit"
                                                                                 : "FilledTmpfs");
                         });

// A file size limit that the score file meets or nearly meets, as under
// `ulimit -f`. A write that starts at the limit raises SIGXFSZ and fails
// with EFBIG; one that starts below it goes out in part. Either is the
// failed save it stands for: the message, the earlier board, exit 0 and the
// file as it was, whether SIGXFSZ comes to the game or, ignored by the
// shell, is ignored by the game too.
struct FileSizeCase {
    const char* label;
    size_t room; // bytes the file may still take
    bool ignored;
};

void PrintTo(const FileSizeCase& c, std::ostream* os) {
    *os << c.label;
}

class FileSizeLimit : public testing::TestWithParam<FileSizeCase> {};

TEST_P(FileSizeLimit, IsAFailedSave) {
    const FileSizeCase& c = GetParam();
    const std::string content = "lee   20\n";
    e2e::SpawnOptions options = Wide();
    options.file_size_limit = static_cast<long>(content.size() + c.room);
    options.ignore_file_size_signal = c.ignored;
    Terminal term(options);
    WriteWholeFile(ScoreFile(term), content);
    ASSERT_NO_FATAL_FAILURE(PlayToWin(term, "kim"));

    ExpectTheMessageThenTheEarlierBoard(term);
    EXPECT_EQ(ScoreText(term), content);
}

const FileSizeCase FILE_SIZE_CASES[] = {
    {"AtTheLimit", 0, false},
    {"AtTheLimitSignalIgnored", 0, true},
    {"ShortWrite", 3, false},
    {"ShortWriteSignalIgnored", 3, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, FileSizeLimit, testing::ValuesIn(FILE_SIZE_CASES),
                         [](const testing::TestParamInfo<FileSizeCase>& p) {
                             return std::string(p.param.label);
                         });

// Sent by another process, SIGXFSZ ends the game as any fatal signal does
// (exits_e2e_test); ignored by the shell, it is ignored: the game plays on
// and ends as asked.
TEST(FileSizeSignal, IgnoredByTheShellIsIgnored) {
    e2e::SpawnOptions options = Wide();
    options.ignore_file_size_signal = true;
    Terminal term(options);
    ASSERT_TRUE(e2e::StartGame(term, "kim")) << term.ScreenText();
    term.Signal(SIGXFSZ);
    ASSERT_TRUE(e2e::Step(term, 'B', e2e::Moved(e2e::START, 'B'))) << term.ScreenText();
    term.Type("\x03");
    std::optional<e2e::ExitStatus> status = term.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGINT) << e2e::Describe(*status);
    EXPECT_EQ(e2e::TerminalChanges(term), "");
    EXPECT_FALSE(e2e::FileExists(term, "score.txt"));
}

} // namespace
