// Code page 949 text to the terminal and typed names back, with the bytes
// that glibc's tables give for each character.
#include "console/text/codec.h"
#include "console/text/read_name.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Holds one open TextCodec for as long as a test needs it: the constructor opens it and the
// destructor closes it, so a test that returns early at a failed ASSERT still releases it.
struct Codec {
    TextCodec codec;
    Codec(TerminalEncoding encoding, bool pad) {
        // ASSERT_TRUE cannot stand in a constructor, so a failed open is reported here but the
        // test runs on.
        EXPECT_TRUE(OpenCodec(codec, encoding));
        // Set after OpenCodec, so that the test's choice of padding replaces whatever opening left
        // there.
        codec.pad_narrow = pad;
    }
    ~Codec() { CloseCodec(codec); }

    // Feeds `text` through EncodeText in chunks of at most 64 output bytes, moving on by the input
    // bytes each call used. The loop ends only if each call uses at least one byte, so `out` must
    // have room for MAX_ENCODED_CHAR.
    std::string Encode(const std::string& text) {
        std::string result;
        size_t at = 0;
        while (at < text.size()) {
            char out[64];
            size_t written = 0;
            size_t used =
                EncodeText(codec, text.data() + at, text.size() - at, out, sizeof out, &written);
            result.append(out, written);
            at += used;
        }
        return result;
    }

    // `size` counts the terminating NUL, so the default of 100 leaves 99 bytes for the name. It
    // must not exceed the 256 bytes of the local buffer.
    std::string Name(const std::string& word, size_t size = 100) const {
        char name[256];
        // With no NUL in the buffer beforehand, the strlen check below finds one only where
        // DecodeName put it.
        memset(name, 'x', sizeof name);
        size_t n = DecodeName(codec, word.data(), word.size(), name, size);
        EXPECT_EQ(strlen(name), n);
        return name;
    }
};

struct TextCase {
    const char* cp949;
    const char* plain;  // one column per glyph (no padding)
    const char* padded; // narrow double-byte glyphs followed by a space
};

TEST(Codec, Cp949ToUtf8WithAndWithoutPadding) {
    const TextCase cases[] = {
        {"\xa1\xe1", "\xe2\x96\xa0", "\xe2\x96\xa0 "}, // ■
        {"\xa2\xbe", "\xe2\x99\xa5", "\xe2\x99\xa5 "}, // ♥
        {"\xb0\xa1", "\xea\xb0\x80", "\xea\xb0\x80"},  // 가: wide already
        {"\xba\xce\x8bH", "\xeb\xb6\x80\xeb\x94\xab",
         "\xeb\xb6\x80\xeb\x94\xab"},                  // 부딫: ASCII trail
        {"\xa1\xa1", "\xe3\x80\x80", "\xe3\x80\x80"},  // ideographic space
        {"\xab\xa2", "\xe3\x82\xa2", "\xe3\x82\xa2"},  // katakana A
        {"\xa2\xe6", "\xe2\x82\xac", "\xe2\x82\xac "}, // euro sign
        {"G \n\t%", "G \n\t%", "G \n\t%"},             // ASCII, controls included
        {"\x1b[0m", "\x1b[0m", "\x1b[0m"},
        // Not code page 949: a replacement, never the raw bytes.
        {"\x80", "\xef\xbf\xbd", "\xef\xbf\xbd"},
        {"\xff", "\xef\xbf\xbd", "\xef\xbf\xbd"},
        {"a\xa1", "a\xef\xbf\xbd", "a\xef\xbf\xbd"},   // lead byte at the end
        {"\xc9\xa1", "\xef\xbf\xbd", "\xef\xbf\xbd "}, // unassigned pair: 2 columns
        {"\x81[", "\xef\xbf\xbd[", "\xef\xbf\xbd["},   // invalid pair keeps its ASCII
        {"\xa1 x", "\xef\xbf\xbd x", "\xef\xbf\xbd x"},
        {"\xa1\xe1\xa1", "\xe2\x96\xa0\xef\xbf\xbd", "\xe2\x96\xa0 \xef\xbf\xbd"},
    };
    // Each codec serves the whole table, so a lead byte held over from the end of one case would
    // spoil the next.
    Codec plain(TerminalEncoding::UTF8, false);
    Codec padded(TerminalEncoding::UTF8, true);
    for (const TextCase& c : cases) {
        EXPECT_EQ(plain.Encode(c.cp949), c.plain) << testing::PrintToString(c.cp949);
        EXPECT_EQ(padded.Encode(c.cp949), c.padded) << testing::PrintToString(c.cp949);
    }
}

TEST(Codec, KoreanTerminalsGetTheBytesThemselves) {
    Codec cp949(TerminalEncoding::CP949, false);
    Codec euc_kr(TerminalEncoding::EUC_KR, false);
    const std::string board_row = "\xa1\xe1\xa1\xe1  G \xa2\xbe\n";
    EXPECT_EQ(cp949.Encode(board_row), board_row);
    EXPECT_EQ(euc_kr.Encode(board_row), board_row);
    EXPECT_EQ(cp949.Encode("\xba\xce\x8bH"), "\xba\xce\x8bH");
    // The pair 8B 48 has no EUC-KR form and becomes two question marks, its ASCII-looking trail
    // byte included, so the text keeps its width of two columns.
    EXPECT_EQ(euc_kr.Encode("\xba\xce\x8bH"), "\xba\xce??"); // no EUC-KR form
    // One question mark per byte: one for 80, two for the unassigned pair, one for the lead byte
    // at the end.
    EXPECT_EQ(cp949.Encode("\x80|\xc9\xa1|\xa1"), "?|??|?");
}

TEST(Codec, OutputStopsBeforeACharacterThatMightNotFit) {
    Codec codec(TerminalEncoding::UTF8, true);
    const std::string text = "\xa1\xe1\xa1\xe1\xa1\xe1";
    // The first glyph takes 4 bytes, three of UTF-8 and the padding space. That leaves
    // MAX_ENCODED_CHAR - 1, one less than the codec wants before it begins a character, so it
    // stops after 2 input bytes.
    char out[MAX_ENCODED_CHAR + 3];
    size_t written = 0;
    size_t used = EncodeText(codec.codec, text.data(), text.size(), out, sizeof out, &written);
    EXPECT_EQ(used, 2u);
    EXPECT_EQ(std::string(out, written), "\xe2\x96\xa0 ");
    EXPECT_EQ(
        EncodeText(codec.codec, text.data(), text.size(), out, MAX_ENCODED_CHAR - 1, &written), 0u);
    // `written` still held 4 from the call before, so this also shows that a call which encodes
    // nothing sets it to 0.
    EXPECT_EQ(written, 0u);
}

TEST(Codec, EncodingOfCodeset) {
    // Case does not matter, and EUC-KR is known with or without its hyphen. A null, empty or
    // unknown name falls back to UTF-8.
    const std::pair<const char*, TerminalEncoding> cases[] = {
        {"UTF-8", TerminalEncoding::UTF8},
        {"ANSI_X3.4-1968", TerminalEncoding::UTF8}, // the C locale
        {"", TerminalEncoding::UTF8},
        {nullptr, TerminalEncoding::UTF8},
        {"EUC-JP", TerminalEncoding::UTF8},
        {"CP949", TerminalEncoding::CP949},
        {"cp949", TerminalEncoding::CP949},
        {"UHC", TerminalEncoding::CP949},
        {"EUC-KR", TerminalEncoding::EUC_KR},
        {"euckr", TerminalEncoding::EUC_KR},
        {"eucKR", TerminalEncoding::EUC_KR},
        {"A-VERY-LONG-CODESET-NAME", TerminalEncoding::UTF8},
    };
    for (const auto& [codeset, encoding] : cases) {
        EXPECT_EQ(EncodingOfCodeset(codeset), encoding) << (codeset ? codeset : "(null)");
    }
}

TEST(Codec, NamesFromUtf8) {
    Codec codec(TerminalEncoding::UTF8, false);
    // Sixty syllables are 180 bytes of UTF-8 and 120 of code page 949. Of the 99 bytes a name may
    // have, 49 syllables fill 98 and a fiftieth would need 100; with an "a" in front, the same 49
    // end at exactly 99.
    std::string hangul60;
    std::string hangul60_cp949;
    for (int i = 0; i < 60; ++i) {
        hangul60 += "\xea\xb0\x80"; // 가
        hangul60_cp949 += "\xb0\xa1";
    }
    const std::pair<std::string, std::string> cases[] = {
        {"bob", "bob"},
        {"\xed\x99\x8d\xea\xb8\xb8\xeb\x8f\x99", "\xc8\xab\xb1\xe6\xb5\xbf"}, // 홍길동
        {"\xeb\xb6\x80\xeb\x94\xab", "\xba\xce\x8bH"},                        // 부딫
        {std::string(150, 'a'), std::string(99, 'a')},
        {hangul60, hangul60_cp949.substr(0, 98)}, // cut between characters
        // 99 bytes exactly. Appended, not "a" + substr(): GCC 12 warns
        // falsely (-Wrestrict) on that insert into a temporary in Release.
        {"a" + hangul60, std::string("a").append(hangul60_cp949, 0, 98)},
        {"x\xf0\x9f\x98\x80y", "x?y"}, // no code page 949 form
        {"x\xffy", "x?y"},             // not UTF-8
        {"x\xea\xb0", "x??"},          // truncated character
        {"", ""},
    };
    for (const auto& [word, name] : cases) {
        EXPECT_EQ(codec.Name(word), name) << testing::PrintToString(word);
    }
    // Room for the NUL alone gives an empty name.
    EXPECT_EQ(codec.Name("abc", 1), "");
    // Size 4 leaves 3 bytes: one syllable takes 2, and the second is dropped whole.
    EXPECT_EQ(codec.Name("\xea\xb0\x80\xea\xb0\x80", 4), "\xb0\xa1");
}

// Bytes that need no conversion still keep the other rules: size 4 cuts between characters, and a
// lead byte without its trail becomes a question mark.
TEST(Codec, NamesInAKoreanLocalePassThrough) {
    Codec codec(TerminalEncoding::CP949, false);
    EXPECT_EQ(codec.Name("\xc8\xab\xb1\xe6"), "\xc8\xab\xb1\xe6");
    EXPECT_EQ(codec.Name("\xc8\xab\xb1\xe6", 4), "\xc8\xab");
    EXPECT_EQ(codec.Name("a\xc8"), "a?");
}

TEST(Codec, ReadNameTakesTheFirstWord) {
    Codec codec(TerminalEncoding::UTF8, false);
    struct ReadCase {
        std::string input;
        std::string name;
        // An int, as getc returns, so that EOF differs from every byte.
        int next; // the byte left for the next read
    };
    // White space before the word is skipped, and the byte that ends it stays in the stream. The
    // 150-letter word is cut to 99 but read to its end, so the next byte is the newline and not a
    // left-over 'w'.
    const ReadCase cases[] = {
        {"  \n\t bob second\n", "bob", ' '},
        {"\xed\x99\x8d\xea\xb8\xb8\xeb\x8f\x99\n", "\xc8\xab\xb1\xe6\xb5\xbf", '\n'},
        {std::string(150, 'w') + "\n", std::string(99, 'w'), '\n'},
        {"", "", EOF},
        {"   ", "", EOF},
        {"last", "last", EOF},
    };
    for (const ReadCase& c : cases) {
        FILE* in = OpenBytes(c.input);
        ASSERT_NE(in, nullptr);
        char name[100];
        // Input without a word must still store a NUL, or the comparison below would see the
        // filler.
        memset(name, 'x', sizeof name);
        ReadNameFrom(in, codec.codec, name, sizeof name);
        EXPECT_EQ(std::string(name), c.name) << testing::PrintToString(c.input);
        EXPECT_EQ(getc(in), c.next) << testing::PrintToString(c.input);
        fclose(in);
    }
}

} // namespace
