// Fuzz target of the screen model and its VT encoder: the input is a script
// of draw operations (characters, text, cursor moves, clears, resizes, a
// terminal that lost its content) and of frames sent, which libvterm reads.
// After every frame libvterm shows exactly the model's frame, its cursor
// where the frame has it; no cell that the frame keeps ever shows anything
// else meanwhile, not even right after one of the erase commands (a terminal
// without synchronized output draws as the bytes come); a frame sent twice
// sends nothing the second time; and every cell outside a grid's extent is
// blank.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "console/vt/vt_encoder.h"
#include "fuzz_check.h"
#include "screen_emulator.h"

#include <vterm.h>

namespace {

struct Script {
    const uint8_t* data;
    size_t size;
    size_t at;
};

bool More(const Script& script) {
    return script.at < script.size;
}

int Next(Script& script) {
    return More(script) ? script.data[script.at++] : 0;
}

// The glyphs a frame is drawn with, as the terminal takes them: narrow,
// wide, and a narrow glyph padded to two columns.
struct Glyph {
    const char* text;
    int width;
};
constexpr Glyph GLYPHS[] = {{"a", 1},
                            {"Z", 1},
                            {" ", 1},
                            {"#", 1},
                            {"\xea\xb0\x80", 2},
                            {"\xeb\x8b\xa4", 2},
                            {"\xe2\x99\xa5 ", 2},
                            {"\xe2\x96\xa0 ", 2}};

TextCodec& Codec() {
    static TextCodec* codec = [] {
        auto* c = new TextCodec;
        FUZZ_CHECK(OpenCodec(*c, TerminalEncoding::UTF8));
        c->pad_narrow = true; // libvterm draws "■" and "♥" one column wide
        return c;
    }();
    return *codec;
}

ScreenModel& Model() {
    static auto* screen = new ScreenModel;
    return *screen;
}

void CheckExtent(const ScreenGrid& grid) {
    static ScreenCell blank_row[MAX_SCREEN_COLS];
    if (!IsBlankCell(blank_row[0])) {
        for (ScreenCell& cell : blank_row) {
            cell = BLANK_CELL;
        }
    }
    for (int row = 0; row < MAX_SCREEN_ROWS; ++row) {
        int col = row < grid.used_rows ? grid.used_cols : 0;
        FUZZ_CHECK(memcmp(&grid.cells[row][col], blank_row,
                          sizeof(ScreenCell) * static_cast<size_t>(MAX_SCREEN_COLS - col)) == 0);
    }
}

void Write(Emulator& emulator, const char* bytes, size_t len) {
    if (len > 0) {
        vterm_input_write(emulator.vt, bytes, len);
    }
}

// Whether bytes[at] starts a move to an absolute column: a carriage return,
// CSI row ; col H or CSI col G.
bool StartsAbsoluteMove(const char* bytes, size_t at, size_t len) {
    if (bytes[at] == '\r') {
        return true;
    }
    if (bytes[at] != '\x1b' || at + 1 >= len || bytes[at + 1] != '[') {
        return false;
    }
    size_t i = at + 2;
    while (i < len && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) {
        ++i;
    }
    return i < len && (bytes[i] == 'H' || bytes[i] == 'G');
}

// Whether bytes[at] ends an erase command (CSI n J, K or X).
bool EndsErase(const char* bytes, size_t at) {
    char final = bytes[at];
    if (final != 'J' && final != 'K' && final != 'X') {
        return false;
    }
    size_t i = at;
    while (i > 0 && bytes[i - 1] >= '0' && bytes[i - 1] <= '9') {
        --i;
    }
    return i >= 2 && bytes[i - 1] == '[' && bytes[i - 2] == '\x1b';
}

// A libvterm quirk: after a wide glyph in the last two columns its cursor
// waits to wrap on the glyph's left half, and a move to that very column (a
// carriage return on a screen two columns wide, an absolute column on the
// same row) leaves it waiting, so that the next character starts a new row
// where xterm and others write over the glyph. Before such a move the
// cursor is nudged one column right, which ends the wait; the move itself
// does not depend on the column it starts from.
void NudgeOffWideGlyph(Emulator& emulator) {
    int col = 0, row = 0;
    EmulatorCursor(emulator, &col, &row);
    VTermScreenCell cell{};
    vterm_screen_get_cell(emulator.screen, {row, col}, &cell);
    if (col == emulator.cols - 2 && cell.width == 2) {
        Write(emulator, "\x1b[C", 3);
    }
}

// Feeds `bytes` to the emulator, calling `after_erase` after each erase
// command with the bytes fed, its final character and whether it erases
// the whole screen.
template <typename AfterErase>
void FeedBytes(Emulator& emulator, const char* bytes, size_t len, AfterErase after_erase) {
    size_t from = 0;
    for (size_t i = 0; i < len; ++i) {
        if (StartsAbsoluteMove(bytes, i, len)) {
            Write(emulator, bytes + from, i - from);
            from = i;
            NudgeOffWideGlyph(emulator);
        } else if (EndsErase(bytes, i)) {
            Write(emulator, bytes + from, i + 1 - from);
            from = i + 1;
            after_erase(i + 1, bytes[i], bytes[i - 1] == '2');
        }
    }
    Write(emulator, bytes + from, len - from);
}

void FeedBytes(Emulator& emulator, const char* bytes, size_t len) {
    FeedBytes(emulator, bytes, len, [](size_t, char, bool) {});
}

// A cell as one number: its first character and its width; the right half
// of a wide character is RIGHT_HALF. Cheaper than the texts, which the
// fuzzer would spend its time allocating.
constexpr uint64_t RIGHT_HALF = 0xffffffff;

uint64_t Code(uint32_t c, int width) {
    return c | static_cast<uint64_t>(width) << 32;
}

uint64_t EmulatorCell(const Emulator& emulator, int row, int col) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(emulator.screen, {row, col}, &cell);
    if (cell.chars[0] == static_cast<uint32_t>(-1)) {
        return RIGHT_HALF;
    }
    return Code(cell.chars[0] == 0 ? ' ' : cell.chars[0], cell.width);
}

uint32_t FirstCharacter(const char* text) {
    auto b = static_cast<unsigned char>(text[0]);
    if (b < 0x80) {
        return b;
    }
    int more = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : 1;
    uint32_t c = b & (0x3f >> more);
    for (int i = 1; i <= more; ++i) {
        c = c << 6 | (static_cast<unsigned char>(text[i]) & 0x3f);
    }
    return c;
}

// The frame as the emulator should show it.
void FrameCells(const ScreenModel& screen, uint64_t* cells) {
    for (int row = 0; row < screen.rows; ++row) {
        for (int col = 0; col < screen.cols; ++col) {
            const ScreenCell& cell = screen.frame.cells[row][col];
            uint64_t* out = cells + row * screen.cols + col;
            if (cell.width == 0) {
                *out = RIGHT_HALF;
            } else if (cell.width == 2 && cell.len > 1 && cell.text[cell.len - 1] == ' ') {
                out[0] = Code(FirstCharacter(cell.text), 1); // padded to two columns
                out[1] = Code(' ', 1);
                ++col;
            } else {
                *out = Code(FirstCharacter(cell.text), cell.width);
            }
        }
    }
}

constexpr int MAX_CELLS = 41 * 17;
uint64_t before[MAX_CELLS], expected[MAX_CELLS];

void Snapshot(const Emulator& emulator, uint64_t* cells) {
    for (int row = 0; row < emulator.rows; ++row) {
        for (int col = 0; col < emulator.cols; ++col) {
            cells[row * emulator.cols + col] = EmulatorCell(emulator, row, col);
        }
    }
}

void Fail(const std::string& what) {
    if (!what.empty()) {
        std::fprintf(stderr, "%s\n", what.c_str());
    }
    FUZZ_CHECK(what.empty());
}

// Feeds `bytes`, looking after each erase command (only an erase could
// blank a cell; text goes where the frame has it): the cells that show the
// frame's glyph before never show another in between.
void FeedWatchingKeptCells(Emulator& emulator, const ScreenModel& screen, const char* bytes,
                           size_t len) {
    const int cells = screen.rows * screen.cols;
    Snapshot(emulator, before);
    FrameCells(screen, expected);
    FeedBytes(emulator, bytes, len, [&](size_t done, char final, bool whole) {
        // A row's erase reaches its own row, one of the screen from the
        // cursor on the rows below too.
        int col = 0, row = 0;
        EmulatorCursor(emulator, &col, &row);
        int first = whole ? 0 : row;
        int end = final == 'J' ? screen.rows : row + 1;
        for (int c = first * screen.cols; c < end * screen.cols && c < cells; ++c) {
            if (before[c] == expected[c] &&
                EmulatorCell(emulator, c / screen.cols, c % screen.cols) != expected[c]) {
                Fail("row " + std::to_string(c / screen.cols) + " col " +
                     std::to_string(c % screen.cols) + " changed while its glyph stayed, after " +
                     std::to_string(done) + " of " + std::to_string(len) + " bytes");
            }
        }
    });
}

int LastRowShown(const Emulator& emulator, int rows) {
    for (int row = rows - 1; row >= 0; --row) {
        for (int col = 0; col < emulator.cols; ++col) {
            if (EmulatorCell(emulator, row, col) != Code(' ', 1)) {
                return row + 1;
            }
        }
    }
    return 0;
}

// The model's picture is on the terminal, and the model knows it is.
void CheckShown(Emulator& emulator, ScreenModel& screen) {
    FrameCells(screen, expected);
    for (int c = 0; c < screen.rows * screen.cols; ++c) {
        if (EmulatorCell(emulator, c / screen.cols, c % screen.cols) != expected[c]) {
            Fail(FrameMismatch(emulator, screen, false) + " (cell " + std::to_string(c) + ")");
        }
    }
    int col = 0, row = 0;
    EmulatorCursor(emulator, &col, &row);
    // libvterm's cursor waits to wrap on the left half of a wide glyph in
    // the last two columns, and stays there when the glyph is erased
    // (xterm's is on the last column): taken as the same place.
    const ScreenGrid& frame = screen.frame;
    bool waiting = frame.wrap_pending && row == frame.row && col == frame.col - 1;
    if ((row != frame.row || col != frame.col) && !waiting) {
        Fail(FrameMismatch(emulator, screen));
    }
    FUZZ_CHECK(ShownRows(screen) == LastRowShown(emulator, screen.rows));
    FUZZ_CHECK(!screen.clear_first);
    FUZZ_CHECK(FindChanges(screen) == 0);
    screen.run_count = 0;
}

// A back end that draws the runs itself: it clears the screen when asked
// to, writes each run at its place, then puts the cursor where the frame
// has it.
void DrawRuns(Emulator& emulator, ScreenModel& screen) {
    static char text[MAX_SCREEN_COLS * MAX_CELL_TEXT];
    int runs = FindChanges(screen);
    std::string bytes = screen.clear_first ? "\x1b[H\x1b[2J" : "";
    for (int i = 0; i < runs; ++i) {
        const ScreenRun& run = screen.runs[i];
        size_t len = RunText(screen, run, text, sizeof text);
        FUZZ_CHECK(len > 0);
        bytes += "\x1b[" + std::to_string(run.row + 1) + ";" + std::to_string(run.col + 1) + "H";
        bytes.append(text, len);
    }
    bytes += "\x1b[" + std::to_string(screen.frame.row + 1) + ";" +
             std::to_string(screen.frame.col + 1) + "H";
    CommitFrame(screen);
    FeedBytes(emulator, bytes.data(), bytes.size());
}

enum Op : uint8_t {
    OP_NARROW,
    OP_GLYPH,
    OP_TEXT,
    OP_TEXT_IN_PLACE,
    OP_MOVE,
    OP_CLEAR_FRAME,
    OP_RESIZE,
    OP_LOST,
    OP_FRAME,
    OP_REPAINT,
    OP_RUNS,
    OP_COUNT
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static char bytes[MAX_FRAME_BYTES];
    Script script = {data, size, 0};
    ScreenModel& screen = Model();
    // A new screen; blanking the whole model anew each time would take most
    // of the fuzzer's time, so after the first the last one is cleared.
    static bool reset = false;
    int cols = 2 + Next(script) % 40;
    int rows = 1 + Next(script) % 16;
    if (!reset) {
        ResetScreen(screen, cols, rows);
        reset = true;
    }
    ClearFrame(screen);
    ResizeScreen(screen, cols, rows);
    ForgetShown(screen);
    Emulator emulator = OpenEmulator(screen.cols, screen.rows);
    Feed(emulator, "left over\r\nfrom the shell");
    int ops = 0;
    while (More(script) && ops++ < 400) {
        int op = Next(script) % OP_COUNT;
        switch (op) {
        case OP_NARROW: {
            char c = static_cast<char>(0x20 + Next(script) % 0x5f);
            PutChar(screen, &c, 1, 1);
            break;
        }
        case OP_GLYPH: {
            const Glyph& glyph = GLYPHS[static_cast<size_t>(Next(script)) % std::size(GLYPHS)];
            PutChar(screen, glyph.text, strlen(glyph.text), glyph.width);
            break;
        }
        case OP_TEXT:
        case OP_TEXT_IN_PLACE: {
            size_t len = static_cast<size_t>(Next(script) % 24);
            len = len < size - script.at ? len : size - script.at;
            const char* text = reinterpret_cast<const char*>(data + script.at);
            script.at += len;
            if (op == OP_TEXT) {
                PutText(screen, Codec(), text, len);
            } else {
                FUZZ_CHECK(PutTextInPlace(screen, Codec(), text, len) <= len);
            }
            break;
        }
        case OP_MOVE: {
            int x = Next(script) % (screen.cols + 3) - 1;
            int y = Next(script) % (screen.rows + 3) - 1;
            MoveFrameCursor(screen, x, y);
            break;
        }
        case OP_CLEAR_FRAME:
            ClearFrame(screen);
            break;
        case OP_RESIZE: {
            int new_cols = Next(script) % 42;
            ResizeScreen(screen, new_cols, Next(script) % 18);
            ResizeEmulator(emulator, screen.cols, screen.rows);
            break;
        }
        case OP_LOST:
            // The shell had the terminal meanwhile.
            ForgetShown(screen);
            Feed(emulator, "\x1b[H$ fg\r\n\xea\xb0\x80 maze\x1b[5;3Hx");
            break;
        case OP_FRAME:
        case OP_REPAINT: {
            size_t len = op == OP_FRAME ? EncodeFrame(screen, bytes, sizeof bytes)
                                        : EncodeRepaint(screen, bytes, sizeof bytes);
            FUZZ_CHECK(len > 0 || op == OP_FRAME);
            FeedWatchingKeptCells(emulator, screen, bytes, len);
            CheckShown(emulator, screen);
            // Nothing changed since: nothing to send.
            FUZZ_CHECK(EncodeFrame(screen, bytes, sizeof bytes) == 0);
            break;
        }
        case OP_RUNS:
            DrawRuns(emulator, screen);
            CheckShown(emulator, screen);
            break;
        }
    }
    bool forgotten = screen.clear_first;
    size_t len = EncodeFrame(screen, bytes, sizeof bytes);
    FUZZ_CHECK(len > 0 || !forgotten);
    FeedBytes(emulator, bytes, len);
    CheckShown(emulator, screen);
    CheckExtent(screen.frame);
    CheckExtent(screen.shown);
    CloseEmulator(emulator);
    return 0;
}
