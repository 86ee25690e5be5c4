// The notice on a screen too small for the board, laid out in the frame.
#include "console/core/notice.h"

#include <cstring>

namespace {

// "터미널 창을 44x23 이상으로 키워 주세요", word by word. The size is written
// with a plain "x": a sign of ambiguous width, drawn one column wide by
// some fonts and two by others, would overlap the digit after it.
constexpr const char* NOTICE_WORDS[] = {
    "\xc5\xcd\xb9\xcc\xb3\xce",         "\xc3\xa2\xc0\xbb", "44x23",
    "\xc0\xcc\xbb\xf3\xc0\xb8\xb7\xce", "\xc5\xb0\xbf\xf6", "\xc1\xd6\xbc\xbc\xbf\xe4",
};
constexpr int NOTICE_WORD_COUNT = sizeof NOTICE_WORDS / sizeof NOTICE_WORDS[0];

// Columns a word takes: each Hangul syllable two, each ASCII character one.
int WordColumns(const char* word) {
    int cols = 0;
    for (const char* c = word; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) < 0x80) {
            ++cols;
            continue;
        }
        cols += 2;
        ++c;
    }
    return cols;
}

} // namespace

void DrawNotice(ScreenModel& screen, TextCodec& codec) {
    int line_start[NOTICE_WORD_COUNT + 1];
    int line_cols[NOTICE_WORD_COUNT];
    int lines = 0;
    int cols = 0;
    for (int w = 0; w < NOTICE_WORD_COUNT; ++w) {
        int width = WordColumns(NOTICE_WORDS[w]);
        if (w == 0 || cols + 1 + width > screen.cols) {
            if (w > 0) {
                line_cols[lines - 1] = cols;
            }
            line_start[lines++] = w;
            cols = width;
        } else {
            cols += 1 + width;
        }
    }
    line_cols[lines - 1] = cols;
    line_start[lines] = NOTICE_WORD_COUNT;
    ClearFrame(screen);
    int top = screen.rows > lines ? (screen.rows - lines) / 2 : 0;
    for (int line = 0; line < lines; ++line) {
        int left = screen.cols > line_cols[line] ? (screen.cols - line_cols[line]) / 2 : 0;
        MoveFrameCursor(screen, left, top + line);
        for (int w = line_start[line]; w < line_start[line + 1]; ++w) {
            if (w > line_start[line]) {
                PutText(screen, codec, " ", 1);
            }
            PutText(screen, codec, NOTICE_WORDS[w], strlen(NOTICE_WORDS[w]));
        }
    }
}
