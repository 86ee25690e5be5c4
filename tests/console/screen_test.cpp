// The screen model: frames drawn into it, the bytes it sends for them, and
// what a real terminal emulator (libvterm) shows after reading those bytes.
#include "console/screen/screen.h"
#include "console/vt/vt_encoder.h"

#include "frame_text.h"
#include "game/maze.h"
#include "screen_emulator.h"
#include "test_console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Code page 949 texts of the glyphs used below.
const std::string WALL = "\xa1\xe1";  // "■", drawn one column wide, so padded
const std::string HEART = "\xa2\xbe"; // "♥", likewise
const std::string GA = "\xb0\xa1";    // "가", two columns wide
const std::string NA = "\xb3\xaa";    // "나"
const std::string DA = "\xb4\xd9";    // "다"

// Their UTF-8 forms, as the terminal receives them.
const std::string HEART_UTF8 = "\xe2\x99\xa5 ";
const std::string DA_UTF8 = "\xeb\x8b\xa4";
// "게임을 성공적으로 끝내셨습니다 축하드립니다", the win message.
const std::string WIN_UTF8 =
    "\xea\xb2\x8c\xec\x9e\x84\xec\x9d\x84 "
    "\xec\x84\xb1\xea\xb3\xb5\xec\xa0\x81\xec\x9c\xbc\xeb\xa1\x9c "
    "\xeb\x81\x9d\xeb\x82\xb4\xec\x85\xa8\xec\x8a\xb5\xeb\x8b\x88\xeb\x8b\xa4 "
    "\xec\xb6\x95\xed\x95\x98\xeb\x93\x9c\xeb\xa6\xbd\xeb\x8b\x88\xeb\x8b\xa4";

// Private mode 2026 makes a terminal that knows it hold back its drawing until the matching reset,
// so that a frame appears at once. The expected strings below wrap each frame that changes cells
// in this pair.
const std::string SYNC_BEGIN = "\x1b[?2026h";
const std::string SYNC_END = "\x1b[?2026l";
// Without numbers this sequence means row 1, column 1. Positions in the expected bytes count from
// one, while the model's rows and columns count from zero.
const std::string HOME = "\x1b[H";
const std::string ERASE_SCREEN = "\x1b[2J";
// Erases from the cursor's own cell to the end of its row and all rows below, so what it clears
// depends on the move sent before it. The row tail erase likewise starts at the cursor's cell, and
// neither moves the cursor.
const std::string ERASE_BELOW = "\x1b[J";
const std::string ERASE_ROW_TAIL = "\x1b[K";

// libvterm, like xterm, draws "■" and "♥" one column wide: the probe would
// find so and pad them.
TextCodec& Codec() {
    // Built once, by the first test that draws, and then shared by all of them; a failure to open
    // is reported in that first test.
    static TextCodec* codec = [] {
        auto* c = new TextCodec;
        EXPECT_TRUE(OpenCodec(*c, TerminalEncoding::UTF8));
        // Set by hand because no probe runs here. The expected texts rely on it: each "■" and "♥"
        // is followed by a space, which makes it two columns wide.
        c->pad_narrow = true;
        return c;
    }();
    return *codec;
}

// The model lives on the heap because it holds cell arrays sized for the largest screen, whatever
// size is asked for. It starts with nothing known about the terminal, so its first frame
// overwrites everything.
std::unique_ptr<ScreenModel> NewScreen(int cols, int rows) {
    auto screen = std::make_unique<ScreenModel>();
    ResetScreen(*screen, cols, rows);
    return screen;
}

// Moving comes first and has effects of its own: a row below the screen scrolls the frame, and a
// negative coordinate is ignored, so the text goes on from the old cursor. Empty text makes this a
// move only.
void Draw(ScreenModel& screen, int x, int y, const std::string& text) {
    MoveFrameCursor(screen, x, y);
    PutText(screen, Codec(), text.data(), text.size());
}

// Encoding also commits: the frame becomes the picture the terminal is taken to show, so a second
// call without drawing returns "". The caller must feed the bytes to its emulator or the two drift
// apart. The buffer is shared between calls, hence the copy into a string.
std::string Send(ScreenModel& screen) {
    static char bytes[MAX_FRAME_BYTES];
    size_t len = EncodeFrame(screen, bytes, sizeof bytes);
    return std::string(bytes, len);
}

// One frame, drawn from a blank frame as the game draws each of its own.
std::string SendFrame(ScreenModel& screen, const std::function<void(ScreenModel&)>& draw) {
    // Besides blanking the cells this puts the frame's cursor at the top-left, so a draw function
    // that writes text without moving first starts there.
    ClearFrame(screen);
    draw(screen);
    return Send(screen);
}

// --- A real terminal ------------------------------------------------------------------

void ExpectEmulatorShowsFrame(const Emulator& emulator, const ScreenModel& screen,
                              const std::string& where) {
    // A fatal assertion returns from this helper only, not from the test that called it. A caller
    // that must stop on a mismatch has to ask HasFatalFailure itself.
    ASSERT_EQ(FrameMismatch(emulator, screen), "") << where;
}

// --- Drawing into the frame ---------------------------------------------------------

struct ModelCase {
    const char* name;
    int cols, rows;
    std::function<void(ScreenModel&)> draw;
    std::vector<std::string> rows_text; // UTF-8, right-hand blanks left out
    // Counted from zero, after the last draw. A cursor waiting to wrap is still on the last
    // column: four characters on a row of four leave it at 3.
    int cursor_col, cursor_row;
};

// Each case draws into a fresh model and checks every row and the cursor. No bytes are encoded
// here, so a failure points at the drawing and not at the encoder.
TEST(ScreenModelTest, DrawsAsATerminalDoes) {
    const ModelCase cases[] = {
        {"a row below the screen scrolls it up until the cursor is on the last row",
         10,
         3,
         [](ScreenModel& s) {
             // Row 3 is one below a screen of three rows, so everything moves up once: "top" is
             // lost, "mid" becomes row 0, and "x" lands on row 2, column 2, with the cursor after
             // it at column 3.
             Draw(s, 0, 0, "top");
             Draw(s, 0, 1, "mid");
             Draw(s, 2, 3, "x");
         },
         {"mid", "", "  x"},
         3,
         2},
        {"far below the screen leaves it blank, a column past the edge is the last",
         20,
         5,
         [](ScreenModel& s) {
             // Row 50 on five rows scrolls 46 times, which pushes "old" out. Column 50 is held to
             // 19, and the empty text leaves the cursor there to be checked.
             Draw(s, 0, 0, "old");
             Draw(s, 50, 50, "");
         },
         {"", "", "", "", ""},
         19,
         4},
        {"a negative coordinate leaves the cursor where it is",
         10,
         2,
         [](ScreenModel& s) {
             // "a" leaves the cursor at column 4 of row 1. One negative coordinate voids the whole
             // move, the valid one included, so "b" and "c" simply follow and the cursor ends at
             // column 6.
             Draw(s, 3, 1, "a");
             Draw(s, -1, 0, "b");
             Draw(s, 0, -1, "c");
         },
         {"", "   abc"},
         6,
         1},
        {"\\n goes to the start of the next row and scrolls at the last",
         10,
         2,
         [](ScreenModel& s) { Draw(s, 4, 0, "a\nb\nc"); },
         {"b", "c"},
         1,
         1},
        {"text past the right edge goes on at the start of the next row",
         6,
         3,
         [](ScreenModel& s) { Draw(s, 4, 0, "abcd"); },
         {"    ab", "cd", ""},
         2,
         1},
        {"the last cell of the last row does not scroll until more is written",
         4,
         2,
         [](ScreenModel& s) { Draw(s, 0, 0, "top\nbot!"); },
         {"top", "bot!"},
         3,
         1},
        {"a wide glyph that does not fit on the row goes to the next",
         5,
         2,
         [](ScreenModel& s) { Draw(s, 0, 0, "abcd" + GA); },
         {"abcd", "\xea\xb0\x80"},
         2,
         1},
        {"a narrow character over the left half of a wide glyph blanks its right half",
         8,
         1,
         [](ScreenModel& s) {
             // The glyphs cover columns 0-1 and 2-3. Writing "x" on column 2 takes the left half
             // of the second, and column 3 must turn blank, since half a glyph cannot be shown.
             Draw(s, 0, 0, GA + NA);
             Draw(s, 2, 0, "x");
         },
         {"\xea\xb0\x80x"},
         3,
         0},
        {"a wide glyph over the right half of another blanks its left half",
         8,
         1,
         [](ScreenModel& s) {
             // The new glyph covers columns 1-2 and so breaks both old ones: columns 0 and 3 turn
             // blank. The blank at column 3 is a right-hand one and is missing from the expected
             // text.
             Draw(s, 0, 0, GA + NA);
             Draw(s, 1, 0, DA);
         },
         {" " + DA_UTF8},
         3,
         0},
        {"tabs stop every eight columns; \\r and \\b move back",
         20,
         1,
         [](ScreenModel& s) { Draw(s, 0, 0, "a\tb\rc\b\bd"); },
         {"d       b"},
         1,
         0},
        {"other control characters never reach the terminal",
         20,
         1,
         [](ScreenModel& s) { Draw(s, 0, 0, "a\x1b[2Jb\x07"); },
         {"a[2Jb"},
         5,
         0},
        {"a double-byte glyph the terminal draws narrow is padded to two columns",
         8,
         1,
         [](ScreenModel& s) { Draw(s, 0, 0, WALL + HEART + "G "); },
         {"\xe2\x96\xa0 " + HEART_UTF8 + "G"},
         6,
         0},
        {"a byte that is not code page 949 is a replacement of its width",
         8,
         1,
         [](ScreenModel& s) {
             // The literal is split because a hex escape takes in all hex digits that follow it:
             // "\x80" directly before "a" would be read as one number. Each of the three bad bytes
             // becomes one replacement one column wide, so the cursor ends at 5.
             Draw(s, 0, 0,
                  "\x80"
                  "a\xff\xff"
                  "b");
         },
         {"\xef\xbf\xbd"
          "a\xef\xbf\xbd\xef\xbf\xbd"
          "b"},
         5,
         0},
    };
    for (const ModelCase& c : cases) {
        auto screen = NewScreen(c.cols, c.rows);
        c.draw(*screen);
        std::vector<std::string> rows;
        for (int row = 0; row < screen->rows; ++row) {
            rows.push_back(RowText(*screen, row));
        }
        // Comparing whole vectors also checks the number of rows, and the case name tells which
        // entry of the table failed.
        EXPECT_EQ(rows, c.rows_text) << c.name;
        EXPECT_EQ(screen->frame.col, c.cursor_col) << c.name;
        EXPECT_EQ(screen->frame.row, c.cursor_row) << c.name;
    }
}

struct InPlaceCase {
    const char* name;
    int cols, rows, x, y;
    std::string text;
    // Counted in code page 949 bytes of the input, not in columns or UTF-8 bytes: a "가" that fits
    // adds 2, so "가x" ending at the screen's last cells gives 2.
    size_t drawn;                       // bytes drawn before the one that would scroll
    std::vector<std::string> rows_text; // the frame afterwards
};

// Unlike PutText, the function tested here stops where the screen would have to scroll, so the
// rows already drawn stay where they are. The caller learns from the count where the rest of its
// text begins. Line feeds and wraps that still have a row below them are carried out.
TEST(ScreenModelTest, InPlaceTextStopsBeforeWhatWouldScroll) {
    const InPlaceCase cases[] = {
        {"a line feed on the last row", 10, 2, 0, 1, "ab\ncd", 2, {"", "ab"}},
        {"a character past the last cell", 4, 2, 0, 1, "abcde", 4, {"", "abcd"}},
        {"a wide glyph that no longer fits on the last row",
         5,
         2,
         0,
         1,
         "abcd" + GA,
         4,
         {"", "abcd"}},
        {"line feeds and wraps above the last row are drawn",
         4,
         3,
         2,
         0,
         "abc\nd",
         5,
         {"  ab", "c", "d"}},
        {"a double-byte glyph on the last cells of the last row",
         4,
         2,
         2,
         1,
         GA + "x",
         2,
         {"", "  \xea\xb0\x80"}},
    };
    for (const InPlaceCase& c : cases) {
        auto screen = NewScreen(c.cols, c.rows);
        MoveFrameCursor(*screen, c.x, c.y);
        // For "abc\nd" from column 2 of a 4 by 3 screen, "ab" fills row 0, "c" wraps to row 1 and
        // "d" reaches row 2. Nothing scrolls, so all 5 bytes count.
        EXPECT_EQ(PutTextInPlace(*screen, Codec(), c.text.data(), c.text.size()), c.drawn)
            << c.name;
        std::vector<std::string> rows;
        for (int row = 0; row < screen->rows; ++row) {
            rows.push_back(RowText(*screen, row));
        }
        EXPECT_EQ(rows, c.rows_text) << c.name;
    }
}

TEST(ScreenModelTest, ResizeKeepsWhatFitsAndRepaints) {
    auto screen = NewScreen(6, 3);
    // "가" covers columns 2-3 of row 0, so a width of 3 cuts it in half. The cursor ends at column
    // 4 of row 2, outside the smaller screen in both directions.
    Draw(*screen, 0, 0, "ab" + GA + "\nxyz\nlast");
    // Sent so that the model knows what the terminal shows. The full frame expected after the
    // resize is then due to the resize and not to a first frame.
    Send(*screen);
    ResizeScreen(*screen, 3, 2);
    EXPECT_EQ(RowText(*screen, 0), "ab"); // the glyph cut by the edge is gone
    EXPECT_EQ(RowText(*screen, 1), "xyz");
    // The cursor is brought back to the nearest cell still on the screen, from column 4, row 2 to
    // column 2, row 1.
    EXPECT_EQ(screen->frame.col, 2);
    EXPECT_EQ(screen->frame.row, 1);
    // All rows are sent again, though the cells kept have not changed. Row 0 needs its tail
    // erased; row 1 is filled by "xyz" and does not. After that last column the terminal waits to
    // wrap, so the cursor is placed by an absolute column.
    EXPECT_EQ(Send(*screen),
              SYNC_BEGIN + HOME + "ab" + ERASE_ROW_TAIL + "\x1b[2Hxyz\x1b[3G" + SYNC_END);

    // Growing brings no cut text back: the third row stays blank. The terminal's content again
    // counts as unknown, which clear_first records until a frame has been sent.
    ResizeScreen(*screen, 5, 3);
    EXPECT_EQ(RowText(*screen, 0), "ab");
    EXPECT_EQ(RowText(*screen, 2), "");
    EXPECT_TRUE(screen->clear_first);
}

// --- The bytes of a frame -----------------------------------------------------------

struct BytesCase {
    // The expected bytes depend on where the first frame leaves the cursor as well as on its
    // cells, because the next frame's first move starts from there.
    const char* name;
    std::function<void(ScreenModel&)> before; // the frame the terminal shows
    std::function<void(ScreenModel&)> after;  // the next frame
    std::string bytes;                        // what the next frame sends
};

// Moves are chosen for length. A heart at column 2 leaves the cursor at column 4: two backspaces
// return to it, two spaces blank it, and the new heart at column 4 then needs no move at all.
TEST(ScreenBytesTest, SendsOnlyWhatChangedWithShortMoves) {
    const BytesCase cases[] = {
        {"an unchanged frame sends nothing at all", [](ScreenModel& s) { Draw(s, 0, 0, "abc"); },
         [](ScreenModel& s) { Draw(s, 0, 0, "abc"); }, ""},
        {"the heart one cell right: two backspaces, then the old and the new cell",
         [](ScreenModel& s) { Draw(s, 2, 1, HEART); }, [](ScreenModel& s) { Draw(s, 4, 1, HEART); },
         SYNC_BEGIN + "\b\b  " + HEART_UTF8 + SYNC_END},
        {"the heart one cell down: a cursor down between the two rows",
         [](ScreenModel& s) { Draw(s, 2, 1, HEART); }, [](ScreenModel& s) { Draw(s, 2, 2, HEART); },
         SYNC_BEGIN + "\b\b  \x1b[B\b\b" + HEART_UTF8 + SYNC_END},
        {"a cursor move alone needs no synchronized output",
         [](ScreenModel& s) { Draw(s, 0, 0, "ab"); },
         [](ScreenModel& s) {
             // The cells are the same and only the cursor differs. Column 5, row 3 is sent as row
             // 4, column 6, counted from one, without the synchronized output pair around it.
             Draw(s, 0, 0, "ab");
             MoveFrameCursor(s, 5, 3);
         },
         "\x1b[4;6H"},
        {"a short unchanged gap is written through, a carriage return goes home",
         [](ScreenModel& s) { Draw(s, 0, 0, "abcd"); },
         [](ScreenModel& s) { Draw(s, 0, 0, "xbcz"); }, SYNC_BEGIN + "\rxbcz" + SYNC_END},
        {"a long unchanged gap is skipped", [](ScreenModel& s) { Draw(s, 0, 0, "abcdefgh"); },
         [](ScreenModel& s) { Draw(s, 0, 0, "xbcdefgz"); }, SYNC_BEGIN + "\rx\x1b[8Gz" + SYNC_END},
        {"a far cell is reached by an absolute position",
         [](ScreenModel& s) { Draw(s, 0, 0, "a"); },
         [](ScreenModel& s) {
             Draw(s, 0, 0, "a");
             Draw(s, 15, 4, "b");
         },
         SYNC_BEGIN + "\x1b[5;16Hb" + SYNC_END},
        {"the last cell of the screen is written without scrolling", [](ScreenModel&) {},
         [](ScreenModel& s) { Draw(s, 19, 4, "z"); }, SYNC_BEGIN + "\x1b[5;20Hz" + SYNC_END},
        {"after the last column only absolute moves are used",
         [](ScreenModel& s) { Draw(s, 16, 2, "abcd"); },
         [](ScreenModel& s) {
             // The row "abcd" ends on column 19, the last one, where the terminal waits to wrap
             // and relative moves are not relied on. The cell at column 17, row 3 is therefore
             // reached by row and column.
             Draw(s, 16, 2, "abcd");
             Draw(s, 17, 3, "e");
         },
         SYNC_BEGIN + "\x1b[4;18He" + SYNC_END},
        {"a wide glyph over half of two others redraws the blanked halves",
         [](ScreenModel& s) { Draw(s, 0, 0, GA + NA); },
         [](ScreenModel& s) {
             // The third draw blanks columns 0 and 3, so the run covers four columns: a space, the
             // glyph and a space. That leaves the cursor at column 4 and one backspace brings it
             // to the frame's column 3.
             Draw(s, 0, 0, GA + NA);
             Draw(s, 1, 0, DA);
         },
         SYNC_BEGIN + "\r " + DA_UTF8 + " \b" + SYNC_END},
        {"a cursor left on the right half of a wide glyph is not written through from",
         [](ScreenModel& s) {
             // Only column 3 changes, two columns from the cursor. That gap would be short enough
             // to write through, but column 1 is half a glyph and cannot be written alone, so the
             // encoder jumps to column 3. Three backspaces then lead from column 4 back to 1.
             Draw(s, 0, 0, GA + "ab");
             MoveFrameCursor(s, 1, 0);
         },
         [](ScreenModel& s) {
             Draw(s, 0, 0, GA + "ax");
             MoveFrameCursor(s, 1, 0);
         },
         SYNC_BEGIN + "\x1b[4Gx\b\b\b" + SYNC_END},
    };
    // Each case gets its own model and emulator, so both start from nothing. The byte comparison
    // fixes the cost of the frame and the emulator check shows that those bytes have the right
    // effect; either could fail without the other.
    for (const BytesCase& c : cases) {
        auto screen = NewScreen(20, 5);
        Emulator emulator = OpenEmulator(20, 5);
        Feed(emulator, SendFrame(*screen, c.before));
        std::string bytes = SendFrame(*screen, c.after);
        EXPECT_EQ(bytes, c.bytes) << c.name;
        Feed(emulator, bytes);
        ExpectEmulatorShowsFrame(emulator, *screen, c.name);
        CloseEmulator(emulator);
    }
}

// Blanks go by the terminal's erase commands where they are shorter than
// spaces: a row's tail, a long stretch inside a row (erased, then stepped
// over), everything below the last row drawn, and the whole screen when no
// cell the frame shows is on it yet.
TEST(ScreenBytesTest, ErasesBlanksWhereShorterThanSpaces) {
    // Twenty letters fill a row of the 20-column screen exactly. The cursor then waits to wrap on
    // the last column, and a following line feed goes down one row and not two.
    const std::string row = "abcdefghijklmnopqrst";
    const BytesCase cases[] = {
        {"a row's tail blanked, a row below still drawn: erase to the end of the row",
         [&](ScreenModel& s) { Draw(s, 0, 1, row + "\nzz"); },
         [](ScreenModel& s) { Draw(s, 0, 1, "ab\nzz"); },
         SYNC_BEGIN + "\x1b[A" + ERASE_ROW_TAIL + "\x1b[B" + SYNC_END},
        {"a short tail is written as spaces", [](ScreenModel& s) { Draw(s, 0, 1, "abcd\nzz"); },
         [](ScreenModel& s) { Draw(s, 0, 1, "ab\nzz"); },
         SYNC_BEGIN + "\x1b[A  \x1b[B\b\b" + SYNC_END},
        {"a long blank stretch inside a row is erased and stepped over",
         [&](ScreenModel& s) { Draw(s, 0, 0, row); },
         [](ScreenModel& s) { Draw(s, 0, 0, "a                  t"); },
         SYNC_BEGIN + "\x1b[2G\x1b[18X" + "\x1b[20G" + SYNC_END},
        {"a stretch too short to pay for an erase is written",
         [&](ScreenModel& s) { Draw(s, 0, 0, row); },
         [](ScreenModel& s) { Draw(s, 0, 0, "abc      jklmnopqrst"); },
         SYNC_BEGIN + "\x1b[4G      \x1b[20G" + SYNC_END},
        {"the rows at the bottom blanked: one erase of everything below",
         [&](ScreenModel& s) { Draw(s, 0, 0, "top\n" + row + "\n" + row + "\n" + row); },
         [](ScreenModel& s) { Draw(s, 0, 0, "top"); },
         SYNC_BEGIN + "\x1b[2H" + ERASE_BELOW + "\x1b[1;4H" + SYNC_END},
        {"everything blanked from the top-left corner on: one erase of all below it",
         [&](ScreenModel& s) { Draw(s, 0, 0, row + "\n" + row + "\n" + row); }, [](ScreenModel&) {},
         SYNC_BEGIN + HOME + ERASE_BELOW + SYNC_END},
        {"everything blanked, the cursor far from the first cell: one erase of the screen",
         [&](ScreenModel& s) { Draw(s, 4, 0, "abc\n" + row + "\n" + row + "\nxyz"); },
         [](ScreenModel& s) { MoveFrameCursor(s, 3, 3); }, SYNC_BEGIN + ERASE_SCREEN + SYNC_END},
        {"all blanked but for a glyph drawn where the screen was blank: erase, then draw",
         [&](ScreenModel& s) { Draw(s, 0, 0, row + "\n" + row + "\n" + row); },
         [](ScreenModel& s) { Draw(s, 5, 4, "x"); },
         SYNC_BEGIN + ERASE_SCREEN + "\x1b[5;6Hx" + SYNC_END},
        {"all blanked but for a glyph that stays: the screen is never erased whole",
         [&](ScreenModel& s) { Draw(s, 0, 0, row + "\n" + row + "\n" + row); },
         [](ScreenModel& s) { Draw(s, 0, 0, "a"); },
         SYNC_BEGIN + "\x1b[1;2H" + ERASE_BELOW + SYNC_END},
    };
    // The costs behind the table: a tail of 18 blanks is erased with 3 bytes, while a tail of 2 is
    // cheaper as spaces. Erasing the whole screen does not move the cursor, so the case whose
    // cursor was already at column 3, row 3 needs no move, and the one drawing "x" moves after the
    // erase.
    for (const BytesCase& c : cases) {
        auto screen = NewScreen(20, 5);
        Emulator emulator = OpenEmulator(20, 5);
        Feed(emulator, SendFrame(*screen, c.before));
        std::string bytes = SendFrame(*screen, c.after);
        EXPECT_EQ(bytes, c.bytes) << c.name;
        Feed(emulator, bytes);
        ExpectEmulatorShowsFrame(emulator, *screen, c.name);
        CloseEmulator(emulator);
    }
}

// What each cell shows after the bytes fed so far.
std::vector<std::vector<std::string>> Picture(const Emulator& emulator) {
    std::vector<std::vector<std::string>> rows;
    // The size comes from the emulator, so the picture is right after a resize too. Each row holds
    // one string for each column.
    for (int row = 0; row < emulator.rows; ++row) {
        rows.push_back(EmulatorColumns(emulator, row));
    }
    return rows;
}

// Feeds `bytes` a character at a time, as a terminal without synchronized
// output may draw them; returns the first cell that showed the same before
// and after but something else in between, or "".
std::string FeedWatchingKeptCells(Emulator& emulator, const std::string& bytes) {
    // Taken after any resize of the emulator, so that this picture and those of the steps have the
    // same size and can be compared cell by cell.
    const auto before = Picture(emulator);
    std::vector<std::vector<std::vector<std::string>>> steps;
    for (size_t from = 0; from < bytes.size();) {
        size_t len = 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character and stay with its first byte: the
        // three bytes of "가" make one step. An escape sequence is fed byte by byte, and the
        // emulator keeps its unfinished part between steps.
        while (from + len < bytes.size() &&
               (static_cast<unsigned char>(bytes[from + len]) & 0xC0) == 0x80) {
            ++len;
        }
        Feed(emulator, bytes.substr(from, len));
        from += len;
        steps.push_back(Picture(emulator));
    }
    // Empty input yields no steps, and the last step below would then not exist; the check makes
    // the answer "".
    for (size_t row = 0; row < before.size() && !steps.empty(); ++row) {
        for (size_t col = 0; col < before[row].size(); ++col) {
            for (const auto& step : steps) {
                // A cell counts as kept if it shows the same before the first byte and after the
                // last. Going from "a" over blank to "a" is reported, going from "a" over blank to
                // "b" is not.
                if (before[row][col] == steps.back()[row][col] &&
                    step[row][col] != before[row][col]) {
                    return "row " + std::to_string(row) + " col " + std::to_string(col) +
                           " showed '" + step[row][col] + "' in between";
                }
            }
        }
    }
    return "";
}

struct RepaintCase {
    const char* name;
    // Gets the model too, since a change of window size has to reach both: the emulator as the
    // terminal, the model as the program told of the new size.
    std::function<void(Emulator&, ScreenModel&)> disturb; // what the terminal went through
};

// A repaint overwrites every cell and clears nothing first: a cell that shows
// the right glyph keeps showing it all along, on a terminal without
// synchronized output too, whatever the terminal went through.
TEST(ScreenBytesTest, RepaintNeverShowsAKeptCellBlank) {
    const RepaintCase cases[] = {
        {"nothing drawn over it (a repaint key)", [](Emulator&, ScreenModel&) {}},
        {"the shell wrote over the top rows",
         [](Emulator& e, ScreenModel&) { Feed(e, "\x1b[H$ fg\r\nmaze\r\n"); }},
        {"the cursor was left waiting to wrap on the last cell",
         [](Emulator& e, ScreenModel&) { Feed(e, "\x1b[5;20Hq"); }},
        {"the window grew",
         [](Emulator& e, ScreenModel& s) {
             // Both must change to the same size, or the frame and the emulator's screen could not
             // be compared afterwards.
             ResizeEmulator(e, 24, 7);
             ResizeScreen(s, 24, 7);
         }},
        {"the window shrank",
         [](Emulator& e, ScreenModel& s) {
             ResizeEmulator(e, 12, 4);
             ResizeScreen(s, 12, 4);
         }},
    };
    for (const RepaintCase& c : cases) {
        auto screen = NewScreen(20, 5);
        Emulator emulator = OpenEmulator(20, 5);
        SendFrame(*screen, [](ScreenModel& s) {
            Draw(s, 0, 0,
                 "    " + WALL + WALL + WALL + "\n  " + HEART + WALL + "  x\n\n" + GA +
                     "          tail");
        });
        Feed(emulator, Send(*screen) + SendFrame(*screen, [](ScreenModel& s) {
                           Draw(s, 0, 0,
                                "    " + WALL + WALL + WALL + "\n  " + HEART + WALL + "  x\n\n" +
                                    GA + "          tail");
                       }));
        // What follows changes the terminal behind the model's back, so the record of what is
        // shown must not be used to leave cells out.
        ForgetShown(*screen);
        c.disturb(emulator, *screen);
        static char bytes[MAX_FRAME_BYTES];
        size_t len = EncodeRepaint(*screen, bytes, sizeof bytes);
        std::string repaint(bytes, len);
        // An erase of the whole screen would be correct in its end result and pass the comparison
        // with the frame, so it is ruled out separately.
        EXPECT_EQ(repaint.find(ERASE_SCREEN), std::string::npos) << c.name;
        EXPECT_EQ(FeedWatchingKeptCells(emulator, repaint), "") << c.name;
        ExpectEmulatorShowsFrame(emulator, *screen, c.name);
        // A repaint commits like an ordinary frame: the model again knows what is shown and has
        // nothing left to send.
        EXPECT_EQ(Send(*screen), "") << c.name;
        CloseEmulator(emulator);
    }
}

struct ExtentCase {
    const char* name;
    int cols, rows;
    std::function<void(ScreenModel&)> draw;
    // Counts from the top-left corner, so one past the last column and row drawn: "####", "##" and
    // "#" on three rows give 4 and 3. Rows share one width, that of the widest.
    int used_cols, used_rows;
};

// The frame keeps the extent of what was drawn into it, and every cell
// outside it, in the whole array, is blank: so a pass over the extent sees
// all there is.
TEST(ScreenModelTest, ExtentHoldsAllThatIsDrawn) {
    const ExtentCase cases[] = {
        {"nothing drawn", 80, 24, [](ScreenModel&) {}, 0, 0},
        {"a board in the corner of a large screen", 300, 100,
         [](ScreenModel& s) { Draw(s, 0, 0, "####\n##\n#"); }, 4, 3},
        {"the last cell of the largest screen", 300, 200,
         [](ScreenModel& s) { Draw(s, MAX_SCREEN_COLS - 1, MAX_SCREEN_ROWS - 1, "z"); },
         MAX_SCREEN_COLS, MAX_SCREEN_ROWS},
        {"a wide glyph counts both its columns", 20, 5, [](ScreenModel& s) { Draw(s, 3, 1, GA); },
         5, 2},
        {"a scroll moves the drawing up", 20, 5,
         [](ScreenModel& s) {
             // Row 6 lies two below the last row of five, so the frame scrolls twice: "a" and "b"
             // go, and "c", "d" and "e" fill rows 0 to 2.
             Draw(s, 0, 0, "a\nb\nc\nd\ne");
             MoveFrameCursor(s, 0, 6);
         },
         1, 3},
        {"a scroll past everything leaves nothing", 20, 5,
         [](ScreenModel& s) {
             Draw(s, 0, 1, "abc");
             MoveFrameCursor(s, 0, 50);
         },
         0, 0},
        {"a smaller screen cuts the drawing", 20, 5,
         [](ScreenModel& s) {
             // The extent is cut from 10 by 4 to 6 by 2, although row 1 is blank. It is a bound on
             // the drawing and may take in blank rows.
             Draw(s, 0, 0, "abcdefghij\n\n\nlast row");
             ResizeScreen(s, 6, 2);
         },
         6, 2},
        {"what was cut does not come back when the screen grows again", 20, 5,
         [](ScreenModel& s) {
             // The extent stays 6 by 2 after the growth. If the shrink left old cells in the array
             // beyond the smaller screen, they would be visible again here.
             Draw(s, 0, 0, "abcdefghij\n\n\nlast row");
             ResizeScreen(s, 6, 2);
             ResizeScreen(s, 20, 5);
         },
         6, 2},
        {"a clear forgets it", 20, 5,
         [](ScreenModel& s) {
             Draw(s, 3, 3, "abc");
             ClearFrame(s);
         },
         0, 0},
    };
    for (const ExtentCase& c : cases) {
        auto screen = NewScreen(c.cols, c.rows);
        c.draw(*screen);
        const ScreenGrid& frame = screen->frame;
        EXPECT_EQ(frame.used_cols, c.used_cols) << c.name;
        EXPECT_EQ(frame.used_rows, c.used_rows) << c.name;
        int outside = 0;
        // Runs over the whole array and not just the screen, to find cells left behind by a scroll
        // or a shrink. Rows inside the extent are checked from used_cols on, rows below it from
        // column 0.
        for (int row = 0; row < MAX_SCREEN_ROWS; ++row) {
            for (int col = row < frame.used_rows ? frame.used_cols : 0; col < MAX_SCREEN_COLS;
                 ++col) {
                outside += !IsBlankCell(frame.cells[row][col]);
            }
        }
        EXPECT_EQ(outside, 0) << c.name;
        // Sent, the terminal's picture has the same extent, and shows the rows drawn.
        Send(*screen);
        EXPECT_EQ(screen->shown.used_rows, c.used_rows) << c.name;
        // The two counts are compared with each other and not with used_rows, which may include a
        // blank last row, as after the cut to 6 by 2.
        EXPECT_EQ(ShownRows(*screen), FrameRows(*screen)) << c.name;
    }
}

TEST(ScreenBytesTest, FirstFrameAndRepaintOverwriteTheTerminal) {
    auto screen = NewScreen(20, 5);
    Emulator emulator = OpenEmulator(20, 5);
    // The 24 characters wrap onto a second row. The model knows nothing of them, so both the rest
    // of row 0 and the rows below must be cleared by the frame itself.
    Feed(emulator, "left over from the shell");
    Draw(*screen, 0, 0, "ab");
    std::string first = Send(*screen);
    // The cursor's place is unknown too, so the frame begins with an absolute move. The erase
    // after "ab" clears the tail of that row and everything under it.
    EXPECT_EQ(first, SYNC_BEGIN + HOME + "ab" + ERASE_BELOW + SYNC_END);
    Feed(emulator, first);
    ExpectEmulatorShowsFrame(emulator, *screen, "first frame");

    // A suspension: the shell wrote over the screen. The picture comes back
    // whole from the model.
    Feed(emulator, "\x1b[3;1H$ fg\r\n");
    static char bytes[MAX_FRAME_BYTES];
    // The pointer and the length are both arguments of the constructor, which copies only after
    // both are evaluated, so the buffer is already filled.
    std::string repaint(bytes, EncodeRepaint(*screen, bytes, sizeof bytes));
    // Neither a first frame nor a repaint assumes anything about the terminal, so the same frame
    // gives the same bytes. Here the repaint needs no call to ForgetShown before it.
    EXPECT_EQ(repaint, first);
    Feed(emulator, repaint);
    ExpectEmulatorShowsFrame(emulator, *screen, "repaint");
    EXPECT_EQ(Send(*screen), "");

    // A blank frame on a terminal whose content is unknown still clears it.
    ClearFrame(*screen);
    // Without this the blank frame would be compared with the "ab" just sent. Forgetting makes the
    // content unknown, and the encoder must then send an erase even though the frame has nothing
    // to draw.
    ForgetShown(*screen);
    EXPECT_EQ(Send(*screen), SYNC_BEGIN + HOME + ERASE_SCREEN + SYNC_END);
    CloseEmulator(emulator);
}

TEST(ScreenBytesTest, ShownRowsEndAtTheLastRowNotBlank) {
    auto screen = NewScreen(20, 5);
    EXPECT_EQ(ShownRows(*screen), 0);
    // A glyph on row 2 gives 3 rows, counting the blank ones above it.
    SendFrame(*screen, [](ScreenModel& s) { Draw(s, 3, 2, "x"); });
    EXPECT_EQ(ShownRows(*screen), 3);
    // Drawn into the frame only: not shown yet.
    Draw(*screen, 0, 4, "y");
    EXPECT_EQ(ShownRows(*screen), 3);
    Send(*screen);
    EXPECT_EQ(ShownRows(*screen), 5);
    // A blank frame takes the count back to 0, so it follows what is shown now and not the largest
    // picture so far.
    SendFrame(*screen, [](ScreenModel&) {});
    EXPECT_EQ(ShownRows(*screen), 0);
}

TEST(ScreenBytesTest, ABufferTooSmallSendsAndCommitsNothing) {
    auto screen = NewScreen(20, 5);
    Draw(*screen, 0, 0, "abcdefghij");
    // The full frame takes 32 bytes: 8 and 8 for the synchronized output pair, 3 for the move, 10
    // for the text and 3 for the erase. Sixteen bytes run out in the middle of it.
    char small[16];
    EXPECT_EQ(EncodeFrame(*screen, small, sizeof small), 0u);
    // The failed call left the model as it was, so the next one with enough room sends the
    // complete first frame. A partial commit would lose the cells that were not sent.
    EXPECT_TRUE(screen->clear_first);
    EXPECT_EQ(Send(*screen), SYNC_BEGIN + HOME + "abcdefghij" + ERASE_BELOW + SYNC_END);
}

TEST(ScreenBytesTest, RunsAreTheChangedCellsWithTheirText) {
    auto screen = NewScreen(20, 5);
    SendFrame(*screen, [](ScreenModel& s) {
        Draw(s, 2, 1, HEART);
        Draw(s, 0, 3, GA + "ab");
    });
    ClearFrame(*screen);
    Draw(*screen, 4, 1, HEART);
    Draw(*screen, 0, 3, GA + "xb");
    // Returns the number of runs and leaves them in the model, top row first. It commits nothing,
    // so the runs stay valid to read until the frame is committed below.
    ASSERT_EQ(FindChanges(*screen), 2);
    EXPECT_EQ(screen->runs[0].row, 1);
    EXPECT_EQ(screen->runs[0].col, 2);
    // The end is one past the last changed column. The old heart at columns 2-3 and the new one at
    // 4-5 touch and form a single run from 2 to 6.
    EXPECT_EQ(screen->runs[0].end, 6);
    EXPECT_EQ(screen->runs[1].row, 3);
    EXPECT_EQ(screen->runs[1].col, 2);
    EXPECT_EQ(screen->runs[1].end, 3);
    char text[64];
    EXPECT_EQ(std::string(text, RunText(*screen, screen->runs[0], text, sizeof text)),
              "  " + HEART_UTF8);
    EXPECT_EQ(std::string(text, RunText(*screen, screen->runs[1], text, sizeof text)), "x");
    // The run needs 6 bytes: two spaces, three for the heart and its padding space. With room for
    // 3 the result is 0 and not a cut text.
    EXPECT_EQ(RunText(*screen, screen->runs[0], text, 3), 0u);
    // Takes the frame as shown without encoding it, for a caller that sends the runs by some other
    // way.
    CommitFrame(*screen);
    EXPECT_EQ(FindChanges(*screen), 0);
}

// --- Against a real terminal --------------------------------------------------------

// Random frames, each a small change of the one before or a new picture,
// with resizes and suspensions between them: after each frame's bytes the
// emulator shows exactly the frame.
TEST(ScreenEmulatorTest, ShowsEveryRandomFrame) {
    const std::string pieces[] = {"a", "Z", " ", "  ", WALL, HEART, GA, DA, "G ", "\n", "ab"};
    // The smallest size, two columns by one row, just fits one wide glyph, and each line feed or
    // wrap there scrolls.
    const int sizes[][2] = {{5, 3}, {7, 4}, {13, 6}, {44, 23}, {2, 1}, {80, 24}};
    // A fixed seed: this generator's sequence is set by the C++ standard, so a failing frame
    // number can be reproduced.
    std::mt19937 random(11);
    for (const auto& size : sizes) {
        auto screen = NewScreen(size[0], size[1]);
        Emulator emulator = OpenEmulator(size[0], size[1]);
        Feed(emulator, "junk before the game");
        // All draws since the last new picture, in order. Every frame replays them and adds a few,
        // so most consecutive frames differ in little and the encoder has small changes to find.
        std::vector<std::pair<int, int>> moves;
        std::vector<std::string> texts;
        for (int frame = 0; frame < 300; ++frame) {
            // Of twenty values, 0 starts a new picture, 1 is a suspension and 2 a resize. The rest
            // just add to the picture.
            int roll = static_cast<int>(random() % 20);
            if (roll == 0 || texts.empty()) {
                moves.clear();
                texts.clear();
            }
            if (roll == 1) {
                // The shell had the terminal while the game was suspended.
                Feed(emulator, "\x1b[H$ fg\r\nmaze\r\n");
                // Without this the encoder would compare with a picture the shell has overwritten
                // and leave its text standing.
                ForgetShown(*screen);
            }
            if (roll == 2) {
                // From 2 to 31 columns and 1 to 12 rows. Two columns are the least in which a wide
                // glyph can be placed.
                int cols = 2 + static_cast<int>(random() % 30);
                int rows = 1 + static_cast<int>(random() % 12);
                ResizeEmulator(emulator, cols, rows);
                ResizeScreen(*screen, cols, rows);
            }
            int changes = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < changes; ++i) {
                // Reaches past the edges on purpose: on a 5 by 3 screen x runs from -1 to 6 and y
                // from -1 to 3. That covers ignored moves, columns held to the last one and a
                // scroll by one row.
                int x = static_cast<int>(random() % (screen->cols + 3)) - 1;
                int y = static_cast<int>(random() % (screen->rows + 2)) - 1;
                std::string text;
                // Up to five pieces, or none, in which case the draw only moves the cursor and may
                // scroll.
                for (int n = static_cast<int>(random() % 6); n > 0; --n) {
                    text += pieces[random() % std::size(pieces)];
                }
                moves.push_back({x, y});
                texts.push_back(text);
            }
            ClearFrame(*screen);
            for (size_t i = 0; i < texts.size(); ++i) {
                Draw(*screen, moves[i].first, moves[i].second, texts[i]);
            }
            std::string sent = Send(*screen);
            Feed(emulator, sent);
            std::string where = std::to_string(size[0]) + "x" + std::to_string(size[1]) +
                                ", frame " + std::to_string(frame) + ", sent " +
                                testing::PrintToString(sent);
            ExpectEmulatorShowsFrame(emulator, *screen, where);
            // The assertion has only left the helper, so the loop must be ended here. Breaking
            // out, rather than returning, still lets the emulator be closed.
            if (HasFatalFailure()) {
                break;
            }
        }
        CloseEmulator(emulator);
    }
}

// --- The maze's own board -----------------------------------------------------------

// The board as the game draws it, then the heart at console position x, y.
void DrawMaze(ScreenModel& screen, int x, int y) {
    // The test console collects what the game prints. It is started anew for each board, so the
    // output holds this board alone.
    test_console::Start({});
    DrawBoard();
    std::string board = test_console::Output();
    // Starts at the frame's cursor without a move, so the frame must have been cleared just
    // before, as SendFrame does.
    PutText(screen, Codec(), board.data(), board.size());
    // Drawn after the board, because it replaces the board's cell at that place and must leave the
    // cursor right behind the heart. The byte counts of the moves depend on this.
    Draw(screen, x, y, HEART);
}

TEST(ScreenMazeTest, IdleSendsNothingAndAOneCellMoveFewBytes) {
    auto screen = NewScreen(80, 24);
    Emulator emulator = OpenEmulator(80, 24);
    std::string first = SendFrame(*screen, [](ScreenModel& s) { DrawMaze(s, START_X, START_Y); });
    Feed(emulator, first);
    ExpectEmulatorShowsFrame(emulator, *screen, "first frame");
    // The top rows of the board, as a player sees them.
    std::vector<std::string> top = EmulatorColumns(emulator, 0);
    std::string row0;
    for (int col = 0; col < 44; ++col) {
        row0 += top[col];
    }
    std::string expected = "    ";
    // Every maze cell is two columns wide. The first two cells of the top row are blank, which
    // gives the four spaces above, and walls fill the rest up to column 44.
    for (int col = 2; col < MAZE_SIZE; ++col) {
        expected += "\xe2\x96\xa0 ";
    }
    EXPECT_EQ(row0, expected);

    std::string idle = SendFrame(*screen, [](ScreenModel& s) { DrawMaze(s, START_X, START_Y); });
    // The whole board was drawn again, but cells and cursor match what is shown, so not even the
    // synchronized output pair is sent.
    EXPECT_EQ(idle.size(), 0u);
    // Along the open path: down from the start, then right. Each move puts
    // the path back where the heart was and the heart on its new cell.
    std::string down =
        SendFrame(*screen, [](ScreenModel& s) { DrawMaze(s, START_X, START_Y + 1); });
    // The cursor waits behind the old heart: two columns back, two spaces over it, one row down,
    // two back again, then the new heart. That makes 29 bytes.
    EXPECT_EQ(down, SYNC_BEGIN + "\b\b  \x1b[B\b\b" + HEART_UTF8 + SYNC_END);
    EXPECT_LE(down.size(), 48u);
    Feed(emulator, down);
    ExpectEmulatorShowsFrame(emulator, *screen, "moved down");
    std::string right =
        SendFrame(*screen, [](ScreenModel& s) { DrawMaze(s, START_X + 2, START_Y + 1); });
    // One maze cell to the right is two columns, so after the old heart is blanked the cursor
    // already stands on the new cell and 24 bytes suffice.
    EXPECT_EQ(right, SYNC_BEGIN + "\b\b  " + HEART_UTF8 + SYNC_END);
    EXPECT_LE(right.size(), 48u);
    Feed(emulator, right);
    ExpectEmulatorShowsFrame(emulator, *screen, "moved right");
    // A restart: the board without the heart, then the heart back at the start.
    std::string restart = SendFrame(*screen, [](ScreenModel& s) {
        // The same steps as in DrawMaze but without the heart, so the cursor is left where the
        // board's own output ends.
        test_console::Start({});
        DrawBoard();
        std::string board = test_console::Output();
        PutText(s, Codec(), board.data(), board.size());
    });
    Feed(emulator, restart);
    ExpectEmulatorShowsFrame(emulator, *screen, "restart");
    std::string back = SendFrame(*screen, [](ScreenModel& s) { DrawMaze(s, START_X, START_Y); });
    Feed(emulator, back);
    ExpectEmulatorShowsFrame(emulator, *screen, "back at the start");
    // The win with a key other than left: the board goes blank whole, and
    // the message then scrolls through the terminal as text.
    Emulator win_emulator = OpenEmulator(80, 24);
    // Replaying all bytes so far brings a second emulator to the state of the first. With the
    // copied model, both endings can then be tried from the same position.
    Feed(win_emulator, first + down + right + restart + back);
    auto win_screen = std::make_unique<ScreenModel>(*screen);
    std::string win = SendFrame(*win_screen, [](ScreenModel&) {});
    // From behind the heart one row up is the top row. The columns left of the cursor are blank
    // there, so erasing from the cursor on clears the board, and the carriage return reaches the
    // frame's cursor at the top-left.
    EXPECT_EQ(win, SYNC_BEGIN + "\x1b[A" + ERASE_BELOW + "\r" + SYNC_END);
    Feed(win_emulator, win);
    ExpectEmulatorShowsFrame(win_emulator, *win_screen, "won");
    CloseEmulator(win_emulator);
    // With the left key the message stays in the frame, at the top-left.
    std::string message = SendFrame(*screen, [](ScreenModel& s) { Draw(s, 0, 0, WIN_MESSAGE); });
    // The message is written over the board's first row, and one erase right after it removes the
    // rest of that row and everything below.
    EXPECT_EQ(message, SYNC_BEGIN + "\x1b[H" + WIN_UTF8 + ERASE_BELOW + SYNC_END);
    Feed(emulator, message);
    ExpectEmulatorShowsFrame(emulator, *screen, "won with the left key");
    // Printed for information only; the limits that can fail the test are checked above.
    printf("maze board 80x24: first frame %zu B, idle %zu B, one cell down %zu B, one cell "
           "right %zu B, restart %zu + %zu B, win %zu B, win with the left key %zu B\n",
           first.size(), idle.size(), down.size(), right.size(), restart.size(), back.size(),
           win.size(), message.size());
    CloseEmulator(emulator);
}

} // namespace
