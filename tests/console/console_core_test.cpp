// The console core's behaviour over a scripted device (fake_device.h), with
// no terminal: text and frames, repaints, a screen too small and back, the
// idle wait and the frame that wakes from it, the cursor, where the drawing
// ends, the column rule and the ways out. Each case runs the game's own
// stages (the title, the maze's run loop) or the calls they make, over a
// device that takes VT bytes and over one that draws through DeviceDrawing;
// what reached the device is replayed into a real terminal emulator
// (libvterm) and read back.
#include "console/console.h"
#include "console/device.h"
#include "fake_device.h"
#include "game/maze.h"
#include "game/title.h"
#include "route.h"
#include "utf8.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using fake_device::Call;
using fake_device::Config;
using fake_device::Event;
using fake_device::Input;
using fake_device::Mark;
using fake_device::Trace;

constexpr int64_t MS = 1000;
constexpr int64_t FRAME_US = MAZE_TEST_FRAME_MS * MS;
constexpr size_t NONE = static_cast<size_t>(-1);
constexpr int NONE_ROWS = -100; // never told

// --- The program, in the child ---------------------------------------------------------

// "플레이어의 이름을 입력해주세요: "
constexpr char PROMPT[] = "\xc7\xc3\xb7\xb9\xc0\xcc\xbe\xee\xc0\xc7 \xc0\xcc\xb8\xa7\xc0\xbb "
                          "\xc0\xd4\xb7\xc2\xc7\xd8\xc1\xd6\xbc\xbc\xbf\xe4: ";
constexpr char PROMPT_UTF8[] = "플레이어의 이름을 입력해주세요: ";
constexpr char BANNER_FIRST[] = "##             ##           #           # # # # ##  # # # # # #";
constexpr char RULES_LAST[] = "게임을 시작하려면 enter를 누르세요.";
constexpr char NOTICE[] = "터미널 창을 44x23 이상으로 키워 주세요";

// From the prompt to raw mode, as the game starts.
void Start() {
    OpenConsole();
    PrintText("%s", PROMPT);
    char name[100];
    ReadName(name, sizeof name);
    StartRawMode();
}

// The stages before the maze, as main runs them: the title left by a key,
// then the wait on the blank screen (where the music starts).
void ToMaze() {
    Start();
    Mark("title");
    ShowTitle();
    Mark("blank");
    WaitKey();
    Mark("maze");
}

// The whole game but the score file: after the win, a short score board.
void Game() {
    ToMaze();
    RunMaze();
    Mark("won");
    PrintText("\n        \xc1\xa1\xbc\xf6:\nplayer    10\n"); // "점수:"
}

// Keys as a terminal sends them: a plain one (a press only), or one that
// reports releases (the kitty protocol).
constexpr int64_t TITLE_KEY_MS = 1000; // Enter at the title
constexpr int64_t BLANK_KEY_MS = 2000; // Enter on the blank screen; the maze begins

std::string ArrowPress(char arrow) {
    return std::string("\x1b[") + arrow;
}
// The arrow of a virtual-key code.
char ArrowOf(int vk) {
    return vk == VK_UP ? 'A' : vk == VK_DOWN ? 'B' : vk == VK_RIGHT ? 'C' : 'D';
}
std::string ArrowRelease(char arrow) {
    return std::string("\x1b[1;1:3") + arrow;
}
constexpr char CTRL_L[] = "\x0c";
constexpr char KITTY_CTRL_L[] = "\x1b[108;5u";

// The inputs that take the game into the maze.
std::vector<Input> IntoMaze() {
    return {fake_device::Bytes(TITLE_KEY_MS, "\r"), fake_device::Bytes(BLANK_KEY_MS, "\r")};
}

// `inputs`, then from `from_ms` on the shortest route from the start to the
// goal, a press every 200 ms, and Down there, which wins (at *win_ms).
std::vector<Input> WinFrom(std::vector<Input> inputs, int64_t from_ms, int64_t* win_ms = nullptr) {
    int64_t at_ms = from_ms;
    for (const std::set<int>& keys : ShortestRoute({1, 1}, {20, 21}, false)) {
        inputs.push_back(fake_device::Bytes(at_ms, ArrowPress(ArrowOf(*keys.begin()))));
        at_ms += 200;
    }
    inputs.push_back(fake_device::Bytes(at_ms, ArrowPress('B')));
    if (win_ms != nullptr) {
        *win_ms = at_ms;
    }
    return inputs;
}

std::vector<Input> With(std::vector<Input> inputs, const std::vector<Input>& more) {
    inputs.insert(inputs.end(), more.begin(), more.end());
    return inputs;
}

// --- The record, in the parent ---------------------------------------------------------

size_t Find(const Trace& run, Call call, size_t from = 0) {
    for (size_t i = from; i < run.events.size(); ++i) {
        if (run.events[i].call == call) {
            return i;
        }
    }
    return NONE;
}

size_t MarkAt(const Trace& run, const std::string& label) {
    for (size_t i = 0; i < run.events.size(); ++i) {
        if (run.events[i].call == Call::MARK && run.events[i].bytes == label) {
            return i;
        }
    }
    return NONE;
}

// Where the input due at `at_ms` reached the device.
size_t ArrivalAt(const Trace& run, int64_t at_ms) {
    for (size_t i = 0; i < run.events.size(); ++i) {
        if (run.events[i].call == Call::ARRIVED && run.events[i].now_us >= at_ms * MS) {
            return i;
        }
    }
    return NONE;
}

std::vector<const Event*> Calls(const Trace& run, Call call, size_t from = 0, size_t to = NONE) {
    std::vector<const Event*> found;
    for (size_t i = from; i < std::min(to, run.events.size()); ++i) {
        if (run.events[i].call == call) {
            found.push_back(&run.events[i]);
        }
    }
    return found;
}

std::vector<int64_t> Values(const Trace& run, Call call, size_t from = 0, size_t to = NONE) {
    std::vector<int64_t> values;
    for (const Event* e : Calls(run, call, from, to)) {
        values.push_back(e->value);
    }
    return values;
}

// What reached the screen between two points of the record.
std::string ScreenBytes(const Trace& run, size_t from, size_t to) {
    std::string bytes;
    for (size_t i = from; i < std::min(to, run.events.size()); ++i) {
        bytes += run.events[i].screen;
    }
    return bytes;
}

// What the core sent the device (not what arrived from elsewhere).
std::string SentBytes(const Trace& run, size_t from, size_t to) {
    std::string bytes;
    for (size_t i = from; i < std::min(to, run.events.size()); ++i) {
        if (run.events[i].call != Call::ARRIVED) {
            bytes += run.events[i].screen;
        }
    }
    return bytes;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// The screen of a terminal that showed the device up to event `end`.
struct Shown {
    std::vector<std::string> rows; // each row's text, trailing blanks dropped
    int col = 0, row = 0;          // the cursor
    bool cursor_visible = true;
    int scrolled = 0; // rows that scrolled off the top
};

int CountScrolled(int, const VTermScreenCell*, void* user) {
    ++*static_cast<int*>(user);
    return 1;
}

Shown ShowScreen(const Config& setup, const Trace& run, size_t end = NONE) {
    Shown shown;
    VTerm* vt = vterm_new(setup.rows, setup.cols);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    VTermScreenCallbacks callbacks{};
    callbacks.sb_pushline = CountScrolled;
    vterm_screen_set_callbacks(screen, &callbacks, &shown.scrolled);
    vterm_screen_reset(screen, 1);
    int rows = setup.rows, cols = setup.cols;
    for (size_t i = 0; i < std::min(end, run.events.size()); ++i) {
        const Event& e = run.events[i];
        if (e.call == Call::ARRIVED && e.value == Input::RESIZE) {
            rows = e.y;
            cols = e.x;
            vterm_set_size(vt, rows, cols);
        }
        if (!e.screen.empty()) {
            vterm_input_write(vt, e.screen.data(), e.screen.size());
            size_t on = e.screen.rfind("\x1b[?25h"), off = e.screen.rfind("\x1b[?25l");
            if (on != std::string::npos || off != std::string::npos) {
                shown.cursor_visible =
                    off == std::string::npos || (on != std::string::npos && on > off);
            }
        }
    }
    for (int row = 0; row < rows; ++row) {
        std::string text;
        for (int col = 0; col < cols; ++col) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen, {row, col}, &cell);
            if (cell.chars[0] == 0) {
                text += ' ';
                continue;
            }
            for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k) {
                AppendUtf8(text, cell.chars[k]);
            }
            col += cell.width - 1;
        }
        shown.rows.push_back(text.erase(text.find_last_not_of(' ') + 1));
    }
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    shown.col = pos.col;
    shown.row = pos.row;
    vterm_free(vt);
    return shown;
}

std::string Text(const Shown& shown) {
    std::string text;
    for (const std::string& row : shown.rows) {
        text += row + "\n";
    }
    return text;
}

// The board's row as a terminal that draws "■" one column wide shows it
// (the codec pads it), the heart at column `heart_col` if given.
std::string BoardRow(int row, int heart_col = -1) {
    std::string text;
    for (int col = 0; col < MAZE_SIZE; ++col) {
        if (col * 2 == heart_col) {
            text += "♥ ";
            continue;
        }
        char code = maze[row][col];
        text += code == CELL_WALL ? "■ " : code == CELL_GOAL ? "G " : "  ";
    }
    return text.erase(text.find_last_not_of(' ') + 1);
}

// Differences between the screen and the board alone with the heart at
// `heart` (console column, row), blank below it; empty when it shows that.
std::string BoardDiff(const Shown& shown, std::pair<int, int> heart) {
    std::string diff;
    for (int row = 0; row < static_cast<int>(shown.rows.size()); ++row) {
        std::string expected =
            row < MAZE_SIZE ? BoardRow(row, row == heart.second ? heart.first : -1) : "";
        if (row >= MAZE_SIZE && row == heart.second) {
            expected = std::string(static_cast<size_t>(heart.first), ' ') + "♥";
        }
        if (shown.rows[static_cast<size_t>(row)] != expected) {
            diff += "row " + std::to_string(row) + ": '" + shown.rows[static_cast<size_t>(row)] +
                    "', expected '" + expected + "'\n";
        }
    }
    return diff.empty() ? diff : diff + Text(shown);
}

// Where the heart is on the screen; (-1, -1) if nowhere.
std::pair<int, int> Heart(const Shown& shown) {
    for (int row = 0; row < static_cast<int>(shown.rows.size()); ++row) {
        const std::string& text = shown.rows[static_cast<size_t>(row)];
        size_t at = text.find("♥");
        if (at != std::string::npos) {
            // Every character before it on a board row is one column wide.
            int col = 0;
            for (size_t i = 0; i < at; ++i) {
                col += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
            }
            return {col, row};
        }
    }
    return {-1, -1};
}

// --- The two kinds of device ---------------------------------------------------------

struct DeviceKind {
    const char* name;
    bool drawing;
};

void PrintTo(const DeviceKind& kind, std::ostream* out) {
    *out << kind.name;
}

const DeviceKind DEVICES[] = {{"vt", false}, {"drawing", true}};

std::string DeviceName(const testing::TestParamInfo<DeviceKind>& info) {
    return info.param.name;
}

Config ConfigFor(const DeviceKind& kind, int cols = 100, int rows = 30) {
    Config setup;
    setup.drawing = kind.drawing;
    setup.cols = cols;
    setup.rows = rows;
    return setup;
}

// A device that draws takes no escape sequences.
std::string EscapesWritten(const Trace& run) {
    std::string found;
    for (const Event* e : Calls(run, Call::WRITE)) {
        if (e->bytes.find('\x1b') != std::string::npos) {
            found += e->bytes + "\n";
        }
    }
    return found;
}

class CoreTest : public testing::TestWithParam<DeviceKind> {
  protected:
    // Runs the program and keeps the record for the checks every case makes.
    const Trace& RunIt(const Config& setup, std::vector<Input> inputs,
                       const std::function<void()>& program) {
        run_ = fake_device::RunProgram(setup, std::move(inputs), program);
        EXPECT_EQ(run_.error, "");
        if (setup.drawing) {
            EXPECT_EQ(EscapesWritten(run_), "") << "escape sequences written to a drawing device";
        }
        return run_;
    }
    Trace run_;
};

// --- Text and frames ---------------------------------------------------------------

// The prompt and the title go out as text, as they are printed; the first
// ClearScreen enters frames, whose text reaches the screen only at the next
// ClearScreen; text that would scroll the frame leaves frames (the frame so
// far is sent, the rest scrolls through the terminal); the next ClearScreen
// enters frames again and repaints the whole screen.
TEST_P(CoreTest, TextThenFramesThenTextThatScrollsThenFramesAgain) {
    Config setup = ConfigFor(GetParam());
    const Trace& run = RunIt(setup, IntoMaze(), [] {
        ToMaze();
        DrawBoard();
        MoveCursor(2, 1);
        PrintText("%s", GLYPH_PLAYER);
        Mark("board printed");
        ClearScreen();
        Mark("board sent");
        MoveCursor(0, MAZE_SIZE);
        for (int i = 0; i < 40; ++i) {
            PrintText("line %d\n", i);
        }
        FlushText();
        Mark("scrolled");
        ClearScreen();
        DrawBoard();
        Mark("board printed again");
        ClearScreen();
        Mark("end");
    });
    ASSERT_TRUE(run.exited && run.code == 0) << run.code << " " << run.signal;

    // The prompt is on the screen before the name is read.
    size_t echo = Find(run, Call::ECHO);
    ASSERT_NE(echo, NONE);
    EXPECT_NE(ScreenBytes(run, 0, echo).find(PROMPT_UTF8), std::string::npos);
    // The title, as text, on the rows below the name.
    Shown title = ShowScreen(setup, run, ArrivalAt(run, TITLE_KEY_MS));
    EXPECT_EQ(title.rows[0], std::string(PROMPT_UTF8) + "player");
    EXPECT_EQ(title.rows[1], BANNER_FIRST);
    EXPECT_EQ(title.rows[13], RULES_LAST);
    EXPECT_EQ(
        Calls(run, Call::DRAW_FRAME, MarkAt(run, "title"), ArrivalAt(run, TITLE_KEY_MS)).size(),
        0u);
    EXPECT_EQ(Count(ScreenBytes(run, 0, ArrivalAt(run, TITLE_KEY_MS)), "\x1b[?2026h"), 0u);

    // In frames nothing is written until ClearScreen sends the frame.
    EXPECT_EQ(ScreenBytes(run, MarkAt(run, "maze"), MarkAt(run, "board printed")), "");
    Shown board = ShowScreen(setup, run, MarkAt(run, "board sent"));
    EXPECT_EQ(BoardDiff(board, {2, 1}), "");
    EXPECT_EQ(
        Values(run, Call::DRAWN_ROWS, MarkAt(run, "board printed"), MarkAt(run, "board sent")),
        std::vector<int64_t>{MAZE_SIZE});

    // Text past the last row scrolls through the terminal: every line is
    // on the screen or scrolled off its top, in order.
    Shown scrolled = ShowScreen(setup, run, MarkAt(run, "scrolled"));
    EXPECT_EQ(scrolled.rows[28], "line 39") << Text(scrolled);
    EXPECT_EQ(scrolled.rows[0], "line 11") << Text(scrolled);
    EXPECT_EQ(scrolled.rows[29], "");
    EXPECT_EQ(scrolled.scrolled, MAZE_SIZE + 11);
    // The frame drawn down to the last row, then the drawing ends at the cursor.
    EXPECT_EQ(Values(run, Call::DRAWN_ROWS, MarkAt(run, "board sent"), MarkAt(run, "scrolled")),
              (std::vector<int64_t>{30, -1}));
    EXPECT_TRUE(scrolled.cursor_visible);

    // Frames again: the first repaints every cell.
    EXPECT_EQ(ScreenBytes(run, MarkAt(run, "scrolled"), MarkAt(run, "board printed again")), "");
    Shown again = ShowScreen(setup, run, MarkAt(run, "end"));
    EXPECT_EQ(BoardDiff(again, {-1, -1}), "");
    EXPECT_FALSE(again.cursor_visible);
}

// With no screen (output to a file) text goes as it comes and ClearScreen
// blanks the screen at once: no frames.
TEST_P(CoreTest, WithoutAScreenTextGoesAsItComes) {
    Config setup = ConfigFor(GetParam());
    setup.screen = false;
    const Trace& run = RunIt(setup, {}, [] {
        Start();
        PrintText("a");
        Mark("a");
        ClearScreen();
        Mark("cleared");
        PrintText("b");
    });
    ASSERT_TRUE(run.exited && run.code == 0);
    EXPECT_EQ(Calls(run, Call::DRAW_FRAME).size(), 0u);
    EXPECT_EQ(Count(ScreenBytes(run, 0, run.events.size()), "\x1b[?2026h"), 0u);
    std::string cleared = ScreenBytes(run, MarkAt(run, "a"), MarkAt(run, "cleared"));
    EXPECT_EQ(cleared.substr(0, 1), "a");
    EXPECT_NE(cleared.find("\x1b[H\x1b[2J"), std::string::npos);
    EXPECT_EQ(Calls(run, Call::BLANK_SCREEN).size(), GetParam().drawing ? 1u : 0u);
    Shown end = ShowScreen(setup, run);
    EXPECT_EQ(end.rows[0], "b");
}

// --- Repaints ------------------------------------------------------------------------

struct RepaintCase {
    const char* name;
    const char* screen; // "blank" (before the maze), "maze", "notice"
    bool ctrl_l;        // else the screen is lost (a resume)
    bool releases;      // the terminal reports releases: Ctrl+L as kitty sends it
};

// Whatever the screen lost comes back whole at once, from every screen that
// has frames: the blank screen before the maze, the idle maze, the notice.
// Ctrl+L asks for the same repaint and is no key: on the blank screen it
// does not pass the wait.
TEST_P(CoreTest, RepaintBringsBackEveryScreenThatHasFrames) {
    const RepaintCase CASES[] = {
        {"blank lost", "blank", false, false},       {"blank Ctrl+L", "blank", true, false},
        {"blank kitty Ctrl+L", "blank", true, true}, {"maze lost", "maze", false, false},
        {"maze Ctrl+L", "maze", true, false},        {"maze kitty Ctrl+L", "maze", true, true},
        {"notice lost", "notice", false, false},     {"notice Ctrl+L", "notice", true, false},
    };
    for (const RepaintCase& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string screen = c.screen;
        Config setup = screen == "notice" ? ConfigFor(GetParam(), 40, 20) : ConfigFor(GetParam());
        setup.releases = c.releases;
        const int64_t at_ms = screen == "blank" ? 1500 : 3000;
        const int64_t next_ms = screen == "blank" ? BLANK_KEY_MS : 4000;
        // Ctrl+L repaints what someone else drew over and never told.
        std::vector<Input> disturbance = {fake_device::Lose(at_ms)};
        if (c.ctrl_l) {
            disturbance = {fake_device::Scribble(at_ms),
                           fake_device::Bytes(at_ms, c.releases ? KITTY_CTRL_L : CTRL_L)};
        }
        std::vector<Input> inputs = With(With(IntoMaze(), disturbance), {fake_device::Gone(4000)});
        const Trace& run = RunIt(setup, inputs, Game);
        EXPECT_EQ(run.code, fake_device::HANG_UP_EXIT);
        Shown before = ShowScreen(setup, run, ArrivalAt(run, at_ms));
        Shown after = ShowScreen(setup, run, ArrivalAt(run, next_ms));
        if (screen == "blank") {
            EXPECT_EQ(Text(after), std::string(30, '\n'));
            // Ctrl+L did not end the wait: the maze began with the Enter.
            EXPECT_GT(MarkAt(run, "maze"), ArrivalAt(run, BLANK_KEY_MS));
        } else if (screen == "maze") {
            EXPECT_EQ(BoardDiff(before, {2, 1}), "");
            EXPECT_EQ(BoardDiff(after, {2, 1}), "");
        } else {
            EXPECT_EQ(before.rows[9], std::string(" ") + NOTICE);
            EXPECT_EQ(Text(after), Text(before));
        }
        // Once, whole: a console that draws is blanked first; a VT screen
        // gets one update that overwrites every cell, erased only where the
        // picture is blank (the blank screen is an erase of it all).
        const std::string sent = SentBytes(run, ArrivalAt(run, at_ms), ArrivalAt(run, next_ms));
        if (GetParam().drawing) {
            EXPECT_EQ(Count(sent, "\x1b[2J"), 1u);
        } else {
            EXPECT_EQ(Count(sent, "\x1b[?2026h"), 1u);
            EXPECT_EQ(Count(sent, "\x1b[2J"), screen == "blank" ? 1u : 0u);
        }
        if (screen == "maze") {
            EXPECT_EQ(Count(sent, "■"), 337u);
        }
    }
}

// At the title the game only waits for a key: a VT screen that lost the
// title gets its text again with the prompt and the name, from the top (the
// shell wrote below it meanwhile); a console that
// draws keeps its own text and gets nothing. Ctrl+L there is a key like any
// other and passes the wait.
TEST_P(CoreTest, TheTitleIsWrittenAgainAfterALossAndCtrlLIsAKeyThere) {
    Config setup = ConfigFor(GetParam());
    const Trace& lost = RunIt(setup, With(IntoMaze(), {fake_device::Lose(500)}), ToMaze);
    Shown after = ShowScreen(setup, lost, ArrivalAt(lost, TITLE_KEY_MS));
    if (GetParam().drawing) {
        EXPECT_EQ(SentBytes(lost, ArrivalAt(lost, 500), ArrivalAt(lost, TITLE_KEY_MS)), "");
    } else {
        EXPECT_EQ(after.rows[0], std::string(PROMPT_UTF8) + "player") << Text(after);
        EXPECT_EQ(after.rows[1], BANNER_FIRST) << Text(after);
        EXPECT_EQ(after.rows[13], RULES_LAST) << Text(after);
        EXPECT_EQ(Text(after).find("someone"), std::string::npos) << Text(after);
    }
    EXPECT_TRUE(after.cursor_visible);

    const Trace& ctrl_l = RunIt(setup, With(IntoMaze(), {fake_device::Bytes(500, CTRL_L)}), ToMaze);
    EXPECT_TRUE(ctrl_l.exited && ctrl_l.code == 0);
    EXPECT_GT(MarkAt(ctrl_l, "blank"), ArrivalAt(ctrl_l, 500));
    EXPECT_LT(MarkAt(ctrl_l, "blank"), ArrivalAt(ctrl_l, TITLE_KEY_MS));
    EXPECT_LT(MarkAt(ctrl_l, "maze"), ArrivalAt(ctrl_l, BLANK_KEY_MS));
}

// A resize at the title to a screen too small for it and back: the prompt,
// the name and the title's lines come back whole, wrapped where the screen
// wraps them, from the row where they began.
TEST(CoreTitle, ComesBackWholeAfterAResizeAndBack) {
    Config setup = ConfigFor(DEVICES[0], 100, 40);
    const Trace run = fake_device::RunProgram(
        setup,
        With(IntoMaze(), {fake_device::Resize(300, 30, 20), fake_device::Resize(600, 100, 40)}),
        ToMaze);
    ASSERT_EQ(run.error, "");
    Shown small = ShowScreen(setup, run, ArrivalAt(run, 600));
    Shown after = ShowScreen(setup, run, ArrivalAt(run, TITLE_KEY_MS));
    // The terminal cut the prompt's line at 30 columns; it comes back whole,
    // with the name.
    EXPECT_EQ(after.rows[0], std::string(PROMPT_UTF8) + "player") << Text(small) << Text(after);
    EXPECT_EQ(after.rows[1], BANNER_FIRST) << Text(after);
    EXPECT_EQ(after.rows[10], "#               #  #                 #  ## # # # #  # # # # # #");
    EXPECT_EQ(after.rows[13], RULES_LAST);
    EXPECT_EQ(after.rows[14], "");
}

// --- Too small and back --------------------------------------------------------------

// A game begun in a terminal too small for the board shows the notice in
// place of the maze, once, and drops the keys pressed meanwhile; grown, the
// whole board comes back with the heart where it was; shrunk again, the
// notice.
TEST_P(CoreTest, NoticeWhileTooSmallKeysDroppedBoardBackWhenItFits) {
    Config setup = ConfigFor(GetParam(), 40, 20);
    const Trace& run = RunIt(
        setup,
        With(IntoMaze(),
             {fake_device::Bytes(2500, ArrowPress('B')), fake_device::Bytes(2600, ArrowPress('C')),
              fake_device::Resize(3000, 44, 23), fake_device::Bytes(3500, ArrowPress('B')),
              fake_device::Resize(4000, 44, 22), fake_device::Gone(5000)}),
        Game);
    EXPECT_EQ(run.code, fake_device::HANG_UP_EXIT);
    Shown notice = ShowScreen(setup, run, ArrivalAt(run, 2500));
    EXPECT_EQ(notice.rows[9], std::string(" ") + NOTICE) << Text(notice);
    EXPECT_EQ(Text(notice).find("■"), std::string::npos);
    EXPECT_FALSE(notice.cursor_visible);
    // Nothing more while it is unchanged, keys or none.
    EXPECT_EQ(SentBytes(run, ArrivalAt(run, 2500), ArrivalAt(run, 3000)), "");
    setup.cols = 44;
    setup.rows = 23;
    Shown fits = ShowScreen(setup, run, ArrivalAt(run, 3500));
    EXPECT_EQ(BoardDiff(fits, {2, 1}), "");
    Shown moved = ShowScreen(setup, run, ArrivalAt(run, 4000));
    EXPECT_EQ(BoardDiff(moved, {2, 2}), "");
    setup.rows = 22;
    Shown again = ShowScreen(setup, run, ArrivalAt(run, 5000));
    EXPECT_EQ(again.rows[10], std::string("   ") + NOTICE) << Text(again);
    EXPECT_EQ(Text(again).find("■"), std::string::npos);
}

// --- Idle and woken ------------------------------------------------------------------

// A frame that changed nothing while every sampled key is up sleeps until
// input comes, at once, without sleeping out its period first; the period
// starts anew when the game wakes, so the frame that reads the key runs at
// once (after a wait of a few milliseconds for the rest of a chord) and the
// next one comes one period after the key.
TEST_P(CoreTest, IdleFrameSleepsUntilInputAndTheWokenFrameStartsThePeriod) {
    Config setup = ConfigFor(GetParam());
    const Trace& run = RunIt(
        setup,
        With(IntoMaze(), {fake_device::Bytes(5000, ArrowPress('B')), fake_device::Gone(9000)}),
        Game);
    EXPECT_EQ(run.code, fake_device::HANG_UP_EXIT);
    const size_t first = MarkAt(run, "maze");
    const size_t awake = ArrivalAt(run, 5000);
    // The first frame of the maze is drawn (its period, begun on the blank
    // screen, is over); the next, the same, is still and waits at once.
    std::vector<const Event*> awaits = Calls(run, Call::AWAIT, first, awake);
    ASSERT_EQ(awaits.size(), 1u);
    EXPECT_EQ(awaits[0]->now_us, BLANK_KEY_MS * MS);
    EXPECT_EQ(Values(run, Call::SLEEP, first, awake),
              (std::vector<int64_t>{TITLE_KEY_MS * MS + FRAME_US}));
    // Woken at the key: the chord's wait, the frame with the move, the next
    // one period after the key, which is still and waits for input at once.
    std::vector<int64_t> sleeps = Values(run, Call::SLEEP, awake, ArrivalAt(run, 9000));
    ASSERT_EQ(sleeps.size(), 2u);
    EXPECT_GT(sleeps[0], 5000 * MS);
    EXPECT_LE(sleeps[0], 5015 * MS);
    EXPECT_EQ(sleeps[1], 5000 * MS + FRAME_US);
    std::vector<const Event*> woken_awaits = Calls(run, Call::AWAIT, awake, ArrivalAt(run, 9000));
    ASSERT_EQ(woken_awaits.size(), 1u);
    EXPECT_EQ(woken_awaits[0]->now_us, sleeps[1]);
    // The move was sent by the woken frame, at the chord's deadline.
    size_t sent = NONE;
    for (size_t i = awake; i < run.events.size() && sent == NONE; ++i) {
        const Event& e = run.events[i];
        if ((e.call == Call::WRITE && e.bytes.find("♥") != std::string::npos) ||
            (e.call == Call::DRAW_FRAME && e.value == 1)) {
            sent = i;
        }
    }
    ASSERT_NE(sent, NONE);
    EXPECT_EQ(run.events[sent].now_us, sleeps[0]);
    EXPECT_EQ(BoardDiff(ShowScreen(setup, run, sent + 1), {2, 2}), "");
}

// The first frame after `from` that sent a change, or NONE.
size_t FirstChangeSent(const Trace& run, size_t from) {
    for (size_t i = from; i < run.events.size(); ++i) {
        const Event& e = run.events[i];
        if ((e.call == Call::WRITE && e.bytes.find("\x1b[?2026h") != std::string::npos) ||
            (e.call == Call::DRAW_FRAME && e.value == 1)) {
            return i;
        }
    }
    return NONE;
}

// A key pressed at any moment after a move shows by the start of the next
// period at the latest: on the beat while the period after the move runs,
// and within the chord's wait once the frame after it found nothing to do.
TEST_P(CoreTest, AKeyAfterAMoveShowsByTheNextPeriodsStart) {
    // After the key that woke the game at 5000: its move at 5015, the next
    // frames' starts at 5080 (still: it waits at once), then none.
    const int DELAYS_MS[] = {1, 20, 50, 64, 65, 66, 70, 79, 80, 81, 95, 120, 200};
    for (int delay : DELAYS_MS) {
        SCOPED_TRACE(std::to_string(delay) + " ms after the move");
        Config setup = ConfigFor(GetParam());
        const int64_t press = 5015 + delay;
        const Trace& run = RunIt(
            setup,
            With(IntoMaze(), {fake_device::Bytes(5000, ArrowPress('B')),
                              fake_device::Bytes(press, ArrowPress('B')), fake_device::Gone(9000)}),
            Game);
        const size_t sent = FirstChangeSent(run, ArrivalAt(run, press));
        ASSERT_NE(sent, NONE);
        const int64_t shown_us = run.events[sent].now_us;
        const int64_t beat_us = 5000 * MS + FRAME_US;
        if (press * MS <= beat_us) {
            EXPECT_EQ(shown_us, beat_us);
        } else {
            EXPECT_GT(shown_us, press * MS);
            EXPECT_LE(shown_us, press * MS + 15 * MS);
        }
        EXPECT_EQ(BoardDiff(ShowScreen(setup, run, sent + 1), {2, 3}), "");
    }
}

struct HoldCase {
    int hold_eighths; // of a frame period
    int cells;        // moved by a hold from rest
};

// On a terminal that reports releases, a key held from rest: each frame of
// the hold one period after the last, the first at once; a tap moves one
// cell. While the key is down no frame sleeps for input. The holds, in
// eighths of a period, are 10, 30, 70, 100, 200 and 450 ms at 80 ms.
TEST_P(CoreTest, HoldFromRestMovesOneCellAPeriod) {
    const HoldCase CASES[] = {{1, 1}, {3, 1}, {7, 1}, {10, 2}, {20, 3}, {45, 6}};
    for (const HoldCase& c : CASES) {
        const int64_t hold_ms = MAZE_TEST_FRAME_MS * c.hold_eighths / 8;
        SCOPED_TRACE(std::to_string(hold_ms) + " ms");
        Config setup = ConfigFor(GetParam());
        setup.releases = true;
        const int64_t press = 5000, release = 5000 + hold_ms;
        const Trace& run = RunIt(setup,
                                 With(IntoMaze(), {fake_device::Bytes(press, ArrowPress('B')),
                                                   fake_device::Bytes(release, ArrowRelease('B')),
                                                   fake_device::Gone(9000)}),
                                 Game);
        EXPECT_EQ(BoardDiff(ShowScreen(setup, run, ArrivalAt(run, 9000)), {2, 1 + c.cells}), "");
        EXPECT_EQ(Calls(run, Call::AWAIT, ArrivalAt(run, press), ArrivalAt(run, release)).size(),
                  0u);
        std::vector<int64_t> sleeps =
            Values(run, Call::SLEEP, ArrivalAt(run, press), ArrivalAt(run, 9000));
        ASSERT_GE(sleeps.size(), 2u);
        for (size_t i = 2; i < sleeps.size(); ++i) {
            EXPECT_EQ(sleeps[i] - sleeps[i - 1], FRAME_US) << "sleep " << i;
        }
    }
}

// An arrow pressed at the title passes both waits; held on, it moves the
// heart in no frame, its repeats included, until it is let go; only a later
// press moves. Holds of 30, 120 and 400 ms of Up, Down and Right.
TEST_P(CoreTest, AnArrowHeldFromTheTitleMovesNothingUntilPressedAgain) {
    const int HOLDS_MS[] = {30, 120, 400};
    const char ARROWS[] = {'A', 'B', 'C'};
    for (int hold_ms : HOLDS_MS) {
        for (char arrow : ARROWS) {
            SCOPED_TRACE(std::to_string(hold_ms) + " ms of " + arrow);
            Config setup = ConfigFor(GetParam());
            setup.releases = true;
            std::vector<Input> inputs = {fake_device::Bytes(TITLE_KEY_MS, ArrowPress(arrow))};
            // Repeats every 33 ms from 250 ms on, as a keyboard sends them.
            for (int at = 250; at < hold_ms; at += 33) {
                inputs.push_back(
                    fake_device::Bytes(TITLE_KEY_MS + at, std::string("\x1b[1;1:2") + arrow));
            }
            const int64_t release = TITLE_KEY_MS + hold_ms;
            inputs.push_back(fake_device::Bytes(release, ArrowRelease(arrow)));
            inputs.push_back(fake_device::Bytes(3000, ArrowPress('B')));
            inputs.push_back(fake_device::Bytes(3010, ArrowRelease('B')));
            inputs.push_back(fake_device::Gone(4000));
            const Trace& run = RunIt(setup, inputs, Game);
            EXPECT_EQ(run.code, fake_device::HANG_UP_EXIT);
            ASSERT_NE(MarkAt(run, "maze"), NONE);
            EXPECT_LT(MarkAt(run, "maze"), ArrivalAt(run, release));
            EXPECT_EQ(BoardDiff(ShowScreen(setup, run, ArrivalAt(run, 3000)), {2, 1}), "");
            EXPECT_EQ(BoardDiff(ShowScreen(setup, run, ArrivalAt(run, 4000)), {2, 2}), "");
        }
    }
}

// A key held when the screen is lost (a suspend: its release went to the
// shell) no longer counts as down after the loss; the heart stops.
TEST_P(CoreTest, KeysHeldWhenTheScreenIsLostAreLetGo) {
    Config setup = ConfigFor(GetParam());
    setup.releases = true;
    // A quarter of a period after the second frame: at 80 ms, 5100.
    const int64_t lost = 5000 + MAZE_TEST_FRAME_MS * 5 / 4;
    const Trace& run = RunIt(setup,
                             With(IntoMaze(), {fake_device::Bytes(5000, ArrowPress('B')),
                                               fake_device::Lose(lost), fake_device::Gone(9000)}),
                             Game);
    // The frames woken at 5000 and the next a period later moved it; the
    // loss came before the third, whose samples find the key let go.
    EXPECT_EQ(BoardDiff(ShowScreen(setup, run, ArrivalAt(run, 9000)), {2, 3}), "");
}

// Two arrows pressed a few milliseconds apart from rest make one diagonal
// move: the woken frame samples both.
TEST_P(CoreTest, ArrowsPressedTogetherFromRestMoveDiagonally) {
    for (bool releases : {false, true}) {
        SCOPED_TRACE(releases ? "releases" : "presses only");
        Config setup = ConfigFor(GetParam());
        setup.releases = releases;
        std::vector<Input> chord = {fake_device::Bytes(5000, ArrowPress('C')),
                                    fake_device::Bytes(5005, ArrowPress('B')),
                                    fake_device::Gone(9000)};
        if (releases) {
            chord.push_back(fake_device::Bytes(5030, ArrowRelease('C')));
            chord.push_back(fake_device::Bytes(5030, ArrowRelease('B')));
        }
        const Trace& run = RunIt(setup, With(IntoMaze(), chord), Game);
        // Every frame sent after the wake shows the heart where the chord put it.
        std::vector<std::pair<int, int>> hearts;
        for (size_t i = ArrivalAt(run, 5000); i < run.events.size(); ++i) {
            const Event& e = run.events[i];
            if ((e.call == Call::WRITE && e.bytes.find("♥") != std::string::npos) ||
                (e.call == Call::DRAW_FRAME && e.value == 1)) {
                hearts.push_back(Heart(ShowScreen(setup, run, i + 1)));
            }
        }
        EXPECT_EQ(hearts, (std::vector<std::pair<int, int>>{{4, 2}}));
    }
}

// --- The cursor -----------------------------------------------------------------------

// Shown where the player types or reads (the prompt, the title, the blank
// screen before the maze, text after the maze); hidden over the maze and
// over the notice that takes its place.
TEST_P(CoreTest, CursorShownAtPromptTitleAndBlankScreenHiddenInTheMaze) {
    Config setup = ConfigFor(GetParam());
    const Trace& run =
        RunIt(setup,
              With(IntoMaze(), {fake_device::Resize(3000, 40, 20),
                                fake_device::Resize(4000, 100, 30), fake_device::Gone(5000)}),
              Game);
    struct Point {
        const char* name;
        size_t at;
        bool shown;
    };
    const Point POINTS[] = {
        {"prompt", Find(run, Call::ECHO), true},
        {"title", ArrivalAt(run, TITLE_KEY_MS), true},
        {"blank screen", ArrivalAt(run, BLANK_KEY_MS), true},
        {"maze", ArrivalAt(run, 3000), false},
        {"notice", ArrivalAt(run, 4000), false},
        {"maze again", ArrivalAt(run, 5000), false},
    };
    for (const Point& p : POINTS) {
        ASSERT_NE(p.at, NONE) << p.name;
        EXPECT_EQ(ShowScreen(setup, run, p.at).cursor_visible, p.shown) << p.name;
    }

    // A key wait after frames have hidden it shows it while it waits.
    const Trace& waits = RunIt(setup, {fake_device::Bytes(TITLE_KEY_MS, "\r")}, [] {
        Start();
        ClearScreen();
        DrawBoard();
        ClearScreen();
        Mark("hidden");
        WaitKey();
    });
    EXPECT_FALSE(ShowScreen(setup, waits, MarkAt(waits, "hidden")).cursor_visible);
    EXPECT_TRUE(ShowScreen(setup, waits, ArrivalAt(waits, TITLE_KEY_MS)).cursor_visible);

    // After the win, the score board's text: shown.
    const Trace& won = RunIt(setup, WinFrom(IntoMaze(), 3000), Game);
    EXPECT_TRUE(won.exited && won.code == 0) << won.code;
    Shown end = ShowScreen(setup, won, Find(won, Call::CLOSE));
    EXPECT_TRUE(end.cursor_visible);
    EXPECT_EQ(end.rows[28], "player    10") << Text(end);
}

// --- Where the drawing ends ----------------------------------------------------------

// The device is told how many rows the frames' drawing takes whenever a
// frame changed the screen, and that it ends at the cursor once text
// scrolls after it: the blank screen, the board, the heart below the board,
// the board again after a restart, the notice, the board once it fits, the
// score board's text.
TEST_P(CoreTest, DrawnRowsFollowEveryFrameThatChangedTheScreen) {
    Config setup = ConfigFor(GetParam());
    std::vector<Input> inputs =
        With(IntoMaze(),
             {
                 fake_device::Bytes(3000, ArrowPress('A')), // to the open corner
                 fake_device::Bytes(3200, ArrowPress('A')), // off the grid: below the board
                 fake_device::Bytes(3400, ArrowPress('C')), // a wall there: back to the start
                 fake_device::Resize(3600, 40, 20),
                 fake_device::Resize(3800, 100, 30),
             });
    int64_t at_ms = 0;
    const Trace& run = RunIt(setup, WinFrom(inputs, 4000, &at_ms), Game);
    EXPECT_TRUE(run.exited && run.code == 0) << run.code;
    auto drawn = [&](int64_t from_ms, int64_t to_ms) {
        return Values(run, Call::DRAWN_ROWS, ArrivalAt(run, from_ms), ArrivalAt(run, to_ms));
    };
    EXPECT_EQ(Values(run, Call::DRAWN_ROWS, 0, ArrivalAt(run, BLANK_KEY_MS)),
              std::vector<int64_t>{0});
    EXPECT_EQ(drawn(BLANK_KEY_MS, 3000), std::vector<int64_t>{MAZE_SIZE});
    EXPECT_EQ(drawn(3000, 3200), std::vector<int64_t>{MAZE_SIZE});
    EXPECT_EQ(drawn(3200, 3400), std::vector<int64_t>{MAZE_SIZE + 1});
    // The key on the wall sends the frame without the heart, then the
    // restart's frame.
    EXPECT_EQ(drawn(3400, 3600), (std::vector<int64_t>{MAZE_SIZE, MAZE_SIZE}));
    EXPECT_EQ(drawn(3600, 3800), std::vector<int64_t>{10}); // the notice's one line on row 9
    EXPECT_EQ(drawn(3800, 4000), std::vector<int64_t>{MAZE_SIZE});
    // On the goal: the frame without the heart, the win's blank screen, then
    // the message below the screen scrolls it.
    EXPECT_EQ(Values(run, Call::DRAWN_ROWS, ArrivalAt(run, at_ms)),
              (std::vector<int64_t>{MAZE_SIZE, 0, -1}));
}

// --- The column rule -----------------------------------------------------------------

struct ColumnCase {
    const char* name;
    int cols, rows;
    bool frames;  // after ClearScreen; else in the title's text
    int x, y;     // MoveCursor(x, y), then "X" printed
    int col, row; // where "X" shows
    int scrolled;
};

// A column at or past the right edge leaves the cursor where it is (after
// ClearScreen, the top-left, where the win message then prints on a screen
// narrower than 51 columns); a row below the screen scrolls it until that
// row is the last; a negative coordinate leaves the cursor.
TEST_P(CoreTest, MoveCursorPastTheRightEdgeStaysARowBelowScrolls) {
    const ColumnCase CASES[] = {
        {"frames 44x23 (50,50)", 44, 23, true, 50, 50, 0, 0, 0},
        {"frames 50x30 (50,50)", 50, 30, true, 50, 50, 0, 0, 0},
        {"frames 51x30 (50,50)", 51, 30, true, 50, 50, 50, 29, 21},
        {"frames 44x23 (44,5)", 44, 23, true, 44, 5, 0, 0, 0},
        {"frames 44x23 (43,5)", 44, 23, true, 43, 5, 43, 5, 0},
        {"frames 100x30 (10,40)", 100, 30, true, 10, 40, 10, 29, 11},
        {"frames 100x30 (-1,5)", 100, 30, true, -1, 5, 0, 0, 0},
        {"frames 100x30 (5,-1)", 100, 30, true, 5, -1, 0, 0, 0},
        {"text 44x23 (50,3)", 44, 23, false, 50, 3, 2, 1, 0},
        {"text 44x23 (43,3)", 44, 23, false, 43, 3, 43, 3, 0},
        {"text 100x30 (10,40)", 100, 30, false, 10, 40, 10, 29, 11},
    };
    for (const ColumnCase& c : CASES) {
        SCOPED_TRACE(c.name);
        Config setup = ConfigFor(GetParam(), c.cols, c.rows);
        const Trace& run = RunIt(setup, {}, [&c] {
            Start();
            if (c.frames) {
                ClearScreen();
                ClearScreen();
            } else {
                PrintText("ab");
            }
            MoveCursor(c.x, c.y);
            PrintText("X");
        });
        EXPECT_TRUE(run.exited && run.code == 0);
        Shown end = ShowScreen(setup, run);
        int col = -1, row = -1;
        for (int r = 0; r < c.rows; ++r) {
            size_t at = end.rows[static_cast<size_t>(r)].find('X');
            if (at != std::string::npos && r != 0) {
                col = static_cast<int>(at);
                row = r;
            } else if (at != std::string::npos) {
                col = static_cast<int>(at);
                row = 0;
            }
        }
        EXPECT_EQ(std::make_pair(col, row), std::make_pair(c.col, c.row)) << Text(end);
        EXPECT_EQ(end.scrolled, c.scrolled);
    }
}

// --- Ways out ------------------------------------------------------------------------

struct ExitCase {
    const char* name;
    void (*program)();
    int row;        // where "bye" shows at the close
    int drawn_rows; // the device's last word on the drawing
};

// The normal way out writes everything printed, then closes the device,
// whatever the screen held: frames, text that scrolled after them, the
// title's text.
TEST_P(CoreTest, ExitFlushesThenClosesTheDevice) {
    const ExitCase CASES[] = {
        {"in frames",
         [] {
             Start();
             ClearScreen();
             ClearScreen();
             PrintText("\n\nbye");
         },
         2, 3},
        {"text after the frames",
         [] {
             Start();
             ClearScreen();
             ClearScreen();
             MoveCursor(0, 40);
             PrintText("bye");
         },
         29, -1},
        {"the title's text",
         [] {
             Start();
             PrintText("bye");
         },
         1, NONE_ROWS},
    };
    for (const ExitCase& c : CASES) {
        SCOPED_TRACE(c.name);
        Config setup = ConfigFor(GetParam());
        const Trace& run = RunIt(setup, {}, c.program);
        ASSERT_TRUE(run.exited && run.code == 0);
        ASSERT_FALSE(run.events.empty());
        EXPECT_EQ(run.events.back().call, Call::CLOSE);
        EXPECT_EQ(Calls(run, Call::CLOSE).size(), 1u);
        Shown end = ShowScreen(setup, run, run.events.size() - 1);
        EXPECT_EQ(end.rows[static_cast<size_t>(c.row)], "bye") << Text(end);
        // The cursor where text would go next, after what was drawn.
        EXPECT_EQ(std::make_pair(end.col, end.row), std::make_pair(3, c.row));
        std::vector<int64_t> drawn = Values(run, Call::DRAWN_ROWS);
        if (c.drawn_rows == NONE_ROWS) {
            EXPECT_TRUE(drawn.empty());
        } else {
            ASSERT_FALSE(drawn.empty());
            EXPECT_EQ(drawn.back(), c.drawn_rows);
        }
    }
}

// When the keyboard goes away the game ends as a hang-up does, from every
// wait: the title, the blank screen, the idle maze, a held key, the notice.
TEST_P(CoreTest, KeyboardGoneEndsTheGameAsAHangUp) {
    struct GoneCase {
        const char* name;
        int cols, rows;
        bool releases;
        std::vector<Input> inputs;
    };
    const GoneCase CASES[] = {
        {"title", 100, 30, false, {fake_device::Gone(500)}},
        {"blank screen",
         100,
         30,
         false,
         {fake_device::Bytes(TITLE_KEY_MS, "\r"), fake_device::Gone(1500)}},
        {"idle maze", 100, 30, false, With(IntoMaze(), {fake_device::Gone(3000)})},
        {"held key", 100, 30, true,
         With(IntoMaze(), {fake_device::Bytes(3000, ArrowPress('B')), fake_device::Gone(3100)})},
        {"notice", 40, 20, false, With(IntoMaze(), {fake_device::Gone(3000)})},
    };
    for (const GoneCase& c : CASES) {
        SCOPED_TRACE(c.name);
        Config setup = ConfigFor(GetParam(), c.cols, c.rows);
        setup.releases = c.releases;
        const Trace& run = RunIt(setup, c.inputs, Game);
        EXPECT_TRUE(run.exited && run.code == fake_device::HANG_UP_EXIT) << run.code;
        ASSERT_FALSE(run.events.empty());
        EXPECT_EQ(run.events.back().call, Call::HANG_UP);
        EXPECT_EQ(Calls(run, Call::CLOSE).size(), 0u);
        // At once, or within a frame's sleep or a poll of the notice.
        int64_t gone_us = -1;
        for (const Event* e : Calls(run, Call::ARRIVED)) {
            if (e->value == Input::GONE) {
                gone_us = e->now_us;
            }
        }
        ASSERT_GE(gone_us, 0);
        EXPECT_LE(run.events.back().now_us - gone_us, FRAME_US);
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, CoreTest, testing::ValuesIn(DEVICES), DeviceName);

} // namespace
