// The notice on a screen too small for the board, laid out in the frame.
#include "console/core/notice.h"

#include <cstring>

namespace {

// "터미널 창을 44×23 이상으로 키워 주세요", word by word; the "×" is the one
// double-byte character.
constexpr const char* NOTICE_WORDS[] = {
    "\xc5\xcd\xb9\xcc\xb3\xce",
    "\xc3\xa2\xc0\xbb",
    // Split where the hex escape must end; one word.
    ("44\xa1\xbf"
     "23"),
    "\xc0\xcc\xbb\xf3\xc0\xb8\xb7\xce",
    "\xc5\xb0\xbf\xf6",
    "\xc1\xd6\xbc\xbc\xbf\xe4",
};
constexpr int NOTICE_WORD_COUNT = sizeof NOTICE_WORDS / sizeof NOTICE_WORDS[0];
constexpr char NOTICE_TIMES[] = "\xa1\xbf";

// Columns a word takes: its "×" one, as a screen that draws the game's
// glyphs narrow draws it (it is not padded, so that the size reads
// "44×23"), or two; each Hangul syllable two.
int WordColumns(const TextCodec& codec, const char* word) {
    int cols = 0;
    for (const char* c = word; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) < 0x80) {
            ++cols;
            continue;
        }
        cols += strncmp(c, NOTICE_TIMES, 2) == 0 && codec.pad_narrow ? 1 : 2;
        ++c;
    }
    return cols;
}

void DrawNoticeWord(ScreenModel& screen, TextCodec& codec, const char* word) {
    const char* times = strstr(word, NOTICE_TIMES);
    if (times == nullptr || !codec.pad_narrow) {
        PutText(screen, codec, word, strlen(word));
        return;
    }
    PutText(screen, codec, word, static_cast<size_t>(times - word));
    char bytes[MAX_ENCODED_CHAR];
    size_t len = 0;
    codec.pad_narrow = false;
    EncodeText(codec, NOTICE_TIMES, 2, bytes, sizeof bytes, &len);
    codec.pad_narrow = true;
    PutChar(screen, bytes, len, 1);
    PutText(screen, codec, times + 2, strlen(times + 2));
}

} // namespace

void DrawNotice(ScreenModel& screen, TextCodec& codec) {
    int line_start[NOTICE_WORD_COUNT + 1];
    int line_cols[NOTICE_WORD_COUNT];
    int lines = 0;
    int cols = 0;
    for (int w = 0; w < NOTICE_WORD_COUNT; ++w) {
        int width = WordColumns(codec, NOTICE_WORDS[w]);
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
            DrawNoticeWord(screen, codec, NOTICE_WORDS[w]);
        }
    }
}
