// The notice on a screen too small for the board, laid out in the frame:
// centred, broken only between words, the same whether narrow glyphs are
// padded or not (its size is written with a plain "x").
#include "console/core/notice.h"

#include "frame_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The notice's words in UTF-8: "터미널 창을 44x23 이상으로 키워 주세요".
const std::string TERMINAL = "\xed\x84\xb0\xeb\xaf\xb8\xeb\x84\x90";
const std::string WINDOW = "\xec\xb0\xbd\xec\x9d\x84";
const std::string SIZE = "44x23";
const std::string OR_MORE = "\xec\x9d\xb4\xec\x83\x81\xec\x9c\xbc\xeb\xa1\x9c";
const std::string ENLARGE = "\xed\x82\xa4\xec\x9b\x8c";
const std::string PLEASE = "\xec\xa3\xbc\xec\x84\xb8\xec\x9a\x94";

struct NoticeCase {
    const char* name;
    int cols, rows;
    bool pad_narrow;
    int top;                        // the notice's first row
    std::vector<std::string> lines; // each from column 0, its right-hand blanks left out
};

TEST(Notice, CentredAndBrokenBetweenWords) {
    const std::string ONE_LINE =
        TERMINAL + " " + WINDOW + " " + SIZE + " " + OR_MORE + " " + ENLARGE + " " + PLEASE;
    const NoticeCase cases[] = {
        // 38 columns: one line, one column in from the left.
        {"one line", 40, 10, true, 4, {" " + ONE_LINE}},
        {"one line, narrow glyphs not padded", 41, 10, false, 4, {" " + ONE_LINE}},
        {"exactly as wide", 38, 5, true, 2, {ONE_LINE}},
        {"exactly as wide, narrow glyphs not padded", 38, 5, false, 2, {ONE_LINE}},
        // A column short: the last word goes to a line of its own.
        {"a column short",
         37,
         5,
         false,
         1,
         {"   " + TERMINAL + " " + WINDOW + " " + SIZE + " " + OR_MORE + " " + ENLARGE,
          std::string(15, ' ') + PLEASE}},
        {"two lines",
         20,
         6,
         true,
         2,
         {" " + TERMINAL + " " + WINDOW + " " + SIZE, OR_MORE + " " + ENLARGE + " " + PLEASE}},
        {"two lines, narrow glyphs not padded",
         20,
         6,
         false,
         2,
         {" " + TERMINAL + " " + WINDOW + " " + SIZE, OR_MORE + " " + ENLARGE + " " + PLEASE}},
        {"a word a line",
         8,
         7,
         true,
         0,
         {" " + TERMINAL, "  " + WINDOW, " " + SIZE, OR_MORE, "  " + ENLARGE, " " + PLEASE}},
    };
    for (const NoticeCase& c : cases) {
        TextCodec codec;
        ASSERT_TRUE(OpenCodec(codec, TerminalEncoding::UTF8));
        codec.pad_narrow = c.pad_narrow;
        auto screen = std::make_unique<ScreenModel>();
        ResetScreen(*screen, c.cols, c.rows);
        DrawNotice(*screen, codec);
        EXPECT_EQ(codec.pad_narrow, c.pad_narrow) << c.name;
        for (int row = 0; row < c.rows; ++row) {
            const int line = row - c.top;
            const bool inside = line >= 0 && line < static_cast<int>(c.lines.size());
            EXPECT_EQ(RowText(*screen, row), inside ? c.lines[line] : "")
                << c.name << ", row " << row;
        }
        CloseCodec(codec);
    }
}

} // namespace
