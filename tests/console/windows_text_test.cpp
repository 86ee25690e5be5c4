// Code page 949 to the console's UTF-16 and typed names back, on Windows:
// the codec over Windows' own code page tables.
#include <gtest/gtest.h>

#include <string>

#include "console/windows/windows_text.h"

namespace {

// A codec as the console opens it.
struct ConsoleCodec {
    TextCodec codec;
    // The padding is set after OpenCodec so that the case's choice holds whatever opening the
    // codec put there. A failed open is reported but doesn't stop the test.
    explicit ConsoleCodec(bool pad_narrow) {
        EXPECT_TRUE(OpenCodec(codec, TerminalEncoding::UTF8));
        codec.pad_narrow = pad_narrow;
    }
    ~ConsoleCodec() { CloseCodec(codec); }
};

struct WidenCase {
    const char* label;
    std::string text;
    // When true, a double-byte character drawn one column wide gets a space after it, to fill the
    // two columns it is counted as; Hangul is already wide and gets none.
    bool pad_narrow;
    std::wstring shown;
};

void PrintTo(const WidenCase& c, std::ostream* os) {
    *os << c.label;
}

// C9 A1 is consumed whole and shows one U+FFFD, while in C9 41 only the lead is replaced and "A"
// stays. That literal is in two pieces because "A" is a hex digit and would be read as part of the
// \x escape.
const WidenCase WIDEN_CASES[] = {
    {"AsciiAndControlBytesAsTheyAre", "G \t\n", false, L"G \t\n"},
    {"Square", "\xa1\xe1", false, L"\x25a0"},
    {"SquarePaddedWhereDrawnNarrow", "\xa1\xe1", true, L"\x25a0 "},
    {"Heart", "\xa2\xbe", false, L"\x2665"},
    {"HangulIsNeverPadded", "\xb0\xa1", true, L"\xac00"},
    {"UserDefinedRowC9", "\xc9\xa1", false, L"\xfffd"},
    {"UserDefinedRowFE", "\xfe\xfe", false, L"\xfffd"},
    {"InvalidPairPaddedLikeAGlyph", "\xc9\xa1", true, L"\xfffd "},
    {"AsciiTrailOfAnInvalidPairKept", "\xc9\x41", false,
     L"\xfffd"
     L"A"},
    {"LoneLeadAtTheEnd", "a\xb0", false, L"a\xfffd"},
    {"BytesThatLeadNothing", "\x80\xff", false, L"\xfffd\xfffd"},
};

class WidenTest : public ::testing::TestWithParam<WidenCase> {};

TEST_P(WidenTest, ShowsTheKnownCharacters) {
    const WidenCase& c = GetParam();
    ConsoleCodec console(c.pad_narrow);
    // Far more room than the longest case needs, so WidenText must use up the whole input.
    wchar_t out[64];
    size_t written = 0;
    size_t used = WidenText(console.codec, c.text.data(), c.text.size(), out, 64, &written);
    EXPECT_EQ(used, c.text.size());
    EXPECT_EQ(std::wstring(out, written), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, WidenTest, ::testing::ValuesIn(WIDEN_CASES),
                         [](const ::testing::TestParamInfo<WidenCase>& p) {
                             return std::string(p.param.label);
                         });

// A character is never split between two buffers' worth of output.
TEST(WidenText, StopsBeforeACharacterThatMightNotFit) {
    ConsoleCodec console(true);
    std::string text = "a\xa1\xe1";
    wchar_t out[16];
    size_t written = 0;
    // "a" is taken while a full MAX_ENCODED_CHAR of room is left. After it the room is one short
    // of that, so the two-byte square isn't begun and 1 of the 3 bytes is used.
    EXPECT_EQ(WidenText(console.codec, text.data(), text.size(), out, MAX_ENCODED_CHAR, &written),
              1u);
    EXPECT_EQ(written, 1u);
    // Starts again from the first byte, not from where the last call stopped: 3 bytes in, and "a",
    // the square and its padding out.
    EXPECT_EQ(WidenText(console.codec, text.data(), text.size(), out, 16, &written), 3u);
    EXPECT_EQ(std::wstring(out, written), L"a\x25a0 ");
}

struct NameCase {
    const char* label;
    std::wstring typed;
    std::string stored;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.label;
}

// At most 99 bytes are kept: 98 letters and a two-byte character would make 100, so the character
// is dropped whole, while 97 and 2 make exactly 99. The surrogate pair D83D DE00 is two units but
// one character, hence a single "?".
const NameCase NAME_CASES[] = {
    {"Ascii", L"kim", "kim"},
    {"Hangul", L"\xd64d\xae38\xb3d9", "\xc8\xab\xb1\xe6\xb5\xbf"}, // 홍길동
    {"BeyondThePlaneIsOneQuestionMark",
     L"a\xd83d\xde00"
     L"b",
     "a?b"},
    {"PrivateUseIsNotStoredAsUserDefined", L"\xe000", "?"},
    {"NotInTheCodePage", L"\x00e9", "?"},
    {"CutTo99Bytes", std::wstring(150, L'a'), std::string(99, 'a')},
    {"CutBeforeADoubleByteCharacter", std::wstring(98, L'a') + L"\xac00", std::string(98, 'a')},
    {"DoubleByteCharacterEndingAtByte99", std::wstring(97, L'a') + L"\xac00",
     std::string(97, 'a') + "\xb0\xa1"},
};

class NameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameTest, StoresTheKnownBytes) {
    const NameCase& c = GetParam();
    ConsoleCodec console(false);
    // 99 bytes of name and the terminating null.
    char name[100];
    size_t len = StoreName(console.codec, c.typed.data(), c.typed.size(), name, sizeof name);
    // Reads up to the null, so this checks the terminator too; the returned length, which leaves
    // the null out, is checked apart.
    EXPECT_EQ(std::string(name), c.stored);
    EXPECT_EQ(len, c.stored.size());
}

INSTANTIATE_TEST_SUITE_P(Names, NameTest, ::testing::ValuesIn(NAME_CASES),
                         [](const ::testing::TestParamInfo<NameCase>& p) {
                             return std::string(p.param.label);
                         });

} // namespace
