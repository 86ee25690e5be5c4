// Fuzz target of the screen model and its VT encoder: the input is a script
// of draw operations (characters, text, cursor moves, clears, resizes, a
// terminal that lost its content) and of frames sent, which libvterm reads.
// After every frame libvterm shows exactly the model's frame, its cursor
// where the frame has it; no cell that the frame keeps ever shows anything
// else meanwhile, not even for one escape sequence (a terminal without
// synchronized output draws between them); a frame sent twice sends nothing
// the second time; and every cell outside a grid's extent is blank.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "console/vt_encoder.h"
#include "fuzz_check.h"
#include "screen_emulator.h"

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
    for (int row = 0; row < MAX_SCREEN_ROWS; ++row) {
        for (int col = row < grid.used_rows ? grid.used_cols : 0; col < MAX_SCREEN_COLS; ++col) {
            FUZZ_CHECK(IsBlankCell(grid.cells[row][col]));
        }
    }
}

std::vector<std::vector<std::string>> Picture(const Emulator& emulator) {
    std::vector<std::vector<std::string>> rows;
    for (int row = 0; row < emulator.rows; ++row) {
        rows.push_back(EmulatorColumns(emulator, row));
    }
    return rows;
}

void Fail(const std::string& what) {
    if (!what.empty()) {
        std::fprintf(stderr, "%s\n", what.c_str());
    }
    FUZZ_CHECK(what.empty());
}

// Feeds `bytes` one escape sequence at a time: the cells shown the same
// before and after never differ in between.
void FeedWatchingKeptCells(Emulator& emulator, const std::string& bytes) {
    const std::vector<std::vector<std::string>> before = Picture(emulator);
    std::vector<std::vector<std::string>> between;
    std::vector<size_t> cuts;
    for (size_t i = 1; i < bytes.size(); ++i) {
        if (bytes[i] == '\x1b') {
            cuts.push_back(i);
        }
    }
    cuts.push_back(bytes.size());
    size_t from = 0;
    std::vector<std::vector<std::vector<std::string>>> steps;
    for (size_t cut : cuts) {
        Feed(emulator, bytes.substr(from, cut - from));
        from = cut;
        steps.push_back(Picture(emulator));
    }
    const std::vector<std::vector<std::string>>& after = steps.back();
    for (size_t row = 0; row < after.size(); ++row) {
        for (size_t col = 0; col < after[row].size(); ++col) {
            if (before[row][col] != after[row][col]) {
                continue;
            }
            for (const auto& step : steps) {
                if (step[row][col] != after[row][col]) {
                    Fail("row " + std::to_string(row) + " col " + std::to_string(col) +
                         " showed '" + step[row][col] + "' between frames of '" + after[row][col] +
                         "'");
                }
            }
        }
    }
}

int LastRowShown(const Emulator& emulator, int rows) {
    for (int row = rows - 1; row >= 0; --row) {
        for (const std::string& column : EmulatorColumns(emulator, row)) {
            if (column != " " && !column.empty()) {
                return row + 1;
            }
        }
    }
    return 0;
}

// The model's picture is on the terminal, and the model knows it is.
void CheckShown(Emulator& emulator, ScreenModel& screen) {
    Fail(FrameMismatch(emulator, screen));
    FUZZ_CHECK(ShownRows(screen) == LastRowShown(emulator, screen.rows));
    FUZZ_CHECK(!screen.clear_first);
    FUZZ_CHECK(FindChanges(screen) == 0);
    screen.run_count = 0;
    CheckExtent(screen.frame);
    CheckExtent(screen.shown);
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
    Feed(emulator, bytes);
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
    OP_TEXT_REPAINT,
    OP_RUNS,
    OP_COUNT
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static char bytes[MAX_FRAME_BYTES];
    Script script = {data, size, 0};
    ScreenModel& screen = Model();
    ResetScreen(screen, 2 + Next(script) % 40, 1 + Next(script) % 16);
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
        case OP_RESIZE:
            ResizeScreen(screen, Next(script) % 42, Next(script) % 18);
            ResizeEmulator(emulator, screen.cols, screen.rows);
            break;
        case OP_LOST:
            // The shell had the terminal meanwhile.
            ForgetShown(screen);
            Feed(emulator, "\x1b[H$ fg\r\n\xea\xb0\x80 maze\x1b[5;3Hx");
            break;
        case OP_FRAME:
        case OP_REPAINT:
        case OP_TEXT_REPAINT: {
            size_t len = op == OP_FRAME     ? EncodeFrame(screen, bytes, sizeof bytes)
                         : op == OP_REPAINT ? EncodeRepaint(screen, bytes, sizeof bytes)
                                            : EncodeTextRepaint(screen, bytes, sizeof bytes);
            FUZZ_CHECK(len > 0 || op == OP_FRAME);
            FeedWatchingKeptCells(emulator, std::string(bytes, len));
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
    Feed(emulator, std::string(bytes, len));
    CheckShown(emulator, screen);
    CloseEmulator(emulator);
    return 0;
}
