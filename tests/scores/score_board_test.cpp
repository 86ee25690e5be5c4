// The score board read back from fixture files: exact texts handed to
// PrintText, one call per line.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "score_dir.h"
#include "scores/score_board.h"
#include "scores/scores.h"
#include "test_files.h"

namespace {

using namespace std::string_literals;

// Checks the score board's exact output for given file contents. Table rows run through
// ShowScores: the test writes the row's bytes to the score file in a temporary directory, passes
// in a scratch player, and compares the recorded prints with the two headings plus the row's
// lines. The stream tests hand an open FILE straight to PrintScoreBoard, so they expect no
// headings. Prints collect in test_console, which must be started before each run; ScoreDirTest
// does that in SetUp, while the plain TESTs do it themselves.
struct ScoreBoardCase {
    const char* label;
    std::optional<std::string> file; // no value: there is no score file
    // Score of the player passed to ShowScores. It shows on lines printed before any number has
    // been read: with 42, the file "kim\n" gives kim 42.
    int32_t scratch_score;
    std::vector<std::string> lines; // after the two heading lines
};

// GoogleTest finds this overload by argument type and prints the label in failure messages instead
// of a dump of the struct's bytes.
void PrintTo(const ScoreBoardCase& c, std::ostream* os) {
    *os << c.label;
}

const std::string A99(99, 'a');
// "가" repeated: 49 of them fill 98 bytes, a 50th would not fit in 99.
std::string Ga(int count) {
    std::string s;
    for (int i = 0; i < count; i++) {
        // Two bytes per character, so Ga(49) is 98 bytes and "a" + Ga(49) exactly 99. The
        // long-name cases use both to put the cut on either side of a character boundary.
        s += "\xb0\xa1";
    }
    return s;
}

// A name without a number of its own repeats the score read before it: "12ab" after kim gives kim
// 12, then ab 12. Content with an embedded NUL needs the s suffix, or the string would end at that
// byte.
const ScoreBoardCase SCORE_BOARD_CASES[] = {
    {"EmptyFile", "", 10, {}},
    {"WhiteSpaceOnly", " \t\n\r\n\v\f  \n", 10, {}},
    {"ThreeRecordsInFileOrder",
     KIM + "   10\nlee   20\npark   30\n",
     10,
     {Line(KIM, 10), Line("lee", 20), Line("park", 30)}},
    {"NameAndScoreOnSeparateLines", "kim\n10\nlee\n\n20\n", 10, {Line("kim", 10), Line("lee", 20)}},
    {"SingleSpaceOrAnyWhiteSpaceSeparates",
     "kim 10\tlee\v20\fpark\r30",
     10,
     {Line("kim", 10), Line("lee", 20), Line("park", 30)}},
    {"LastLineWithoutNewline", "kim   10\nlee   20", 10, {Line("kim", 10), Line("lee", 20)}},
    {"CrLfReadsLikeLf", "kim   10\r\nlee   20\r\n", 10, {Line("kim", 10), Line("lee", 20)}},
    {"SignedScores",
     "kim   +5\nlee   -5\npark   007\n",
     10,
     {Line("kim", 5), Line("lee", -5), Line("park", 7)}},
    {"DigitsThenLettersSplitTheWord", "kim   12ab\n", 10, {Line("kim", 12), Line("ab", 12)}},
    {"PlusWithoutDigitIsUsedUp", "kim   +x\n", 10, {Line("kim", 10), Line("x", 10)}},
    {"MinusWithoutDigitIsUsedUp",
     "kim   5\nlee   -\npark   20\n",
     10,
     {Line("kim", 5), Line("lee", 5), Line("park", 20)}},
    {"LoneMinusAtEnd", "kim   -", 10, {Line("kim", 10)}},
    {"MinusBeforeWordStartsNextName", "kim   -lee 3\n", 10, {Line("kim", 10), Line("lee", 3)}},
    {"EmptyNameLineReadsScoreAsName",
     "kim   5\n   10\nlee   20\n",
     10,
     {Line("kim", 5), Line("10", 5), Line("lee", 20)}},
    {"EmptyNameLineFirstUsesScratchScore", "   10\n", 42, {Line("10", 42)}},
    {"MissingFirstScoreUsesScratchScore", "kim\n", 42, {Line("kim", 42)}},
    {"NonNumericFirstScoreUsesScratchScore",
     "kim   many\n",
     -3,
     {Line("kim", -3), Line("many", -3)}},
    {"LongNameCutTo99AndRestSkipped",
     std::string(150, 'a') + "   10\nlee   20\n",
     7,
     {Line(A99, 10), Line("lee", 20)}},
    {"LongNameRestWithDigitsIsNoScore", A99 + "123   10\n", 7, {Line(A99, 10)}},
    {"LongHangulNameCutAtCharacterBoundary", Ga(75) + "   10\n", 7, {Line(Ga(49), 10)}},
    {"LongNameOddOffsetKeepsWholeCharacters",
     "a" + Ga(60) + "   10\n",
     7,
     {Line("a" + Ga(49), 10)}},
    {"ExactlyNinetyNineBytesKept", A99 + "   10\n", 7, {Line(A99, 10)}},
    {"HugeScoresSaturate",
     "kim   99999999999999999999999\nlee   -99999999999999999999999\n",
     10,
     {Line("kim", INT32_MAX), Line("lee", INT32_MIN)}},
    {"Int32Bounds",
     "a   2147483647\nb   -2147483648\nc   2147483648\nd   -2147483649\n",
     10,
     {Line("a", INT32_MAX), Line("b", INT32_MIN), Line("c", INT32_MAX), Line("d", INT32_MIN)}},
    {"ControlBytesInNameShownAsQuestionMarks",
     "k\x1b]0;pwn\x07m\x1b[2J   10\nn\0ul\x7f   20\n"s,
     10,
     {Line("k?]0;pwn?m?[2J", 10), Line("n?ul?", 20)}},
    {"ControlTrailByteReplacedToo", "\xb0\x1b[31m   10\n", 10, {Line("\xb0?[31m", 10)}},
    {"InvalidCp949HandedOnUnchanged",
     "\xff\x80\xb0\xa1\xc8   10\n\xfe   20\n",
     10,
     {Line("\xff\x80\xb0\xa1\xc8", 10), Line("\xfe", 20)}},
};

class ScoreBoardTest : public ScoreDirTest, public ::testing::WithParamInterface<ScoreBoardCase> {};

TEST_P(ScoreBoardTest, PrintsExactBoard) {
    const ScoreBoardCase& c = GetParam();
    if (c.file) {
        WriteWholeFile("score.txt", *c.file);
    }
    Player scratch{};
    // No expected line contains this name, so a board that printed the scratch player's own name
    // would fail.
    std::strcpy(scratch.name, "me");
    scratch.score = c.scratch_score;

    ShowScores(scratch);

    std::vector<std::string> expected = {HEADING, POINTS_HEADING};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(PrintedTexts(), expected);
    if (c.file) {
        EXPECT_EQ(ReadWholeFile("score.txt"), *c.file) << "reading changed the file";
    }
}

// The labels become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, ScoreBoardTest, ::testing::ValuesIn(SCORE_BOARD_CASES),
                         CaseLabel());

TEST_F(ScoreDirTest, NoFileGivesOnlyTheMessage) {
    ShowScores(Player{});
    EXPECT_EQ(PrintedTexts(), std::vector<std::string>{CANNOT_OPEN});
    EXPECT_FALSE(std::filesystem::exists("score.txt")) << "showing must not create the file";
}

#ifndef _WIN32
// A stream that fails after its first bytes and would have more after the
// failure: the board stops at the failure, keeping what it had read.
TEST(ScoreBoardStream, ReadErrorEndsTheBoard) {
    struct Script {
        int reads = 0;
    } script;
    cookie_io_functions_t io{};
    // A lambda without captures converts to the C function pointer needed here; its state comes in
    // through the cookie instead.
    io.read = [](void* cookie, char* buffer, size_t size) -> ssize_t {
        // The null entry stands for the failing read. The park chunk after it is delivered only if
        // the reader carries on past the error.
        const char* chunks[] = {"kim   12\nlee", nullptr, "\npark   5\n"};
        int read = static_cast<Script*>(cookie)->reads++;
        if (read > 2) {
            return 0;
        }
        if (chunks[read] == nullptr) {
            errno = EIO;
            return -1;
        }
        size_t length = std::min(size, std::strlen(chunks[read]));
        std::memcpy(buffer, chunks[read], length);
        return static_cast<ssize_t>(length);
    };
    FILE* file = fopencookie(&script, "r", io);
    ASSERT_NE(file, nullptr);
    test_console::Start({});
    PrintScoreBoard(file, Player{});
    fclose(file);
    // The stream breaks off after "lee", so lee repeats kim's 12, and park must not appear.
    EXPECT_EQ(PrintedTexts(), (std::vector<std::string>{Line("kim", 12), Line("lee", 12)}));
}

#endif // !_WIN32

// Arbitrary bytes, as a fuzzer would give them: every line printed is a
// name without white space or control bytes, of at most 99 bytes, four
// spaces and a number; and the scan ends.
TEST(ScoreBoardStream, ArbitraryBytesGiveOnlySafeLines) {
    // The fixed seed gives the same bytes on every run, so a failing round can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245 + 12345;
        // Takes higher bits of the state, because the low bits of such a generator repeat after a
        // short period.
        return static_cast<unsigned char>(seed >> 16);
    };
    for (int round = 0; round < 3000; round++) {
        std::string bytes(1 + next() % 200, '\0');
        for (char& b : bytes) {
            unsigned char r = next();
            // Lean on the bytes that matter: white space, signs, digits.
            b = static_cast<char>(r < 64 ? " \t\r\n+-0123456789"[r % 16] : next());
        }
        FILE* file = OpenBytes(bytes);
        ASSERT_NE(file, nullptr);
        test_console::Start({});
        PrintScoreBoard(file, Player{});
        fclose(file);

        // Every line needs a name of at least one byte, so more lines than input bytes would mean
        // input was read twice.
        ASSERT_LE(test_console::Prints().size(), bytes.size());
        for (const std::string& line : PrintedTexts()) {
            // Names hold no spaces, so the first run of four is the separator and its offset is
            // the name's length.
            size_t gap = line.find("    ");
            ASSERT_NE(gap, std::string::npos) << line;
            ASSERT_GE(gap, 1u);
            ASSERT_LE(gap, 99u);
            for (size_t i = 0; i < gap; i++) {
                // Where char is signed, bytes from 0x80 up would be negative and fail the
                // comparison without this cast.
                unsigned char b = static_cast<unsigned char>(line[i]);
                ASSERT_TRUE(b > 0x20 && b != 0x7f) << "byte " << int(b) << " in " << line;
            }
            std::string number = line.substr(gap + 4);
            ASSERT_FALSE(number.empty());
            ASSERT_EQ(number.back(), '\n');
            number.pop_back();
            // Converting there and back accepts only the plain decimal form: "007" or "+5" would
            // come back as "7" or "5" and differ.
            ASSERT_EQ(number, std::to_string(std::stol(number))) << line;
        }
    }
}

} // namespace
