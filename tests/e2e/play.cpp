/*
 * Plays a maze game through a test terminal and judges it by what the screen shows. Positions are
 * console column and row, and a board cell is two columns wide, so console column 40 is board
 * column 20. Keys go out through Tap and FindHeart reads the outcome back from the screen; Step
 * joins the two, and WalkRoute and WinFromStart build on it. StartGame has to come before
 * WinFromStart, which takes the heart to be at START. Checks that return a string leave it empty
 * on success and otherwise say what differs.
 */
#include "play.h"

#include <filesystem>
#include <set>
#include <vector>

#include "route.h"
#include "test_files.h"

namespace e2e {

// Indexed by row, then by board column, not console column: START {2, 1} is BOARD[1][1] and GOAL
// {40, 21} is BOARD[21][20], the one '3'. Whoever changes the maze has to keep those constants in
// step.
const char* const BOARD[BOARD_SIZE] = {
    "1100000000000000000000", "1100100000001010000010", "1111111110101110000010",
    "1100000010001000011110", "0100000010000000010010", "0100111111110000011110",
    "0111100101010000010000", "0100010101010111010000", "0100010000110001010000",
    "0101110000101001111000", "0111011100000000001000", "0010000100011100001000",
    "0010100111110100000000", "0011100110000111111100", "0001000000000000000100",
    "0000000000000000000100", "0100000000000000011100", "0101111000000000010000",
    "0111001000000000011110", "0010001110000000010010", "0010000010000000110110",
    "0000000000000000000030",
};

std::vector<std::string> ExpectedBoardRow(int row) {
    std::vector<std::string> cells;
    for (int col = 0; col < BOARD_SIZE; col++) {
        char code = BOARD[row][col];
        cells.push_back(code == '0' ? "■" : code == '3' ? "G" : " ");
        cells.push_back(" ");
    }
    return cells;
}

std::string BoardDiff(const Terminal& term, std::pair<int, int> heart) {
    std::string diff;
    for (int row = 0; row < BOARD_SIZE; row++) {
        std::vector<std::string> cells = ExpectedBoardRow(row);
        // The heart replaces both console columns of its cell, so heart.first has to be at most
        // 42. A heart below the board matches no row here and is looked for after the loop.
        if (row == heart.second) {
            cells[static_cast<size_t>(heart.first)] = "♥";
            cells[static_cast<size_t>(heart.first) + 1] = " ";
        }
        // On a terminal wider than 44 columns one more blank is expected, so whatever is drawn in
        // the column right after the board shows up as a difference.
        if (term.Cols() > static_cast<int>(cells.size())) {
            cells.push_back(" "); // nothing right of the board
        }
        for (int col = 0; col < static_cast<int>(cells.size()); col++) {
            ScreenCell cell = term.CellAt(col, row);
            if (cell.text != cells[static_cast<size_t>(col)] || cell.width != 1) {
                diff += "row " + std::to_string(row) + " col " + std::to_string(col) + ": '" +
                        cell.text + "' (width " + std::to_string(cell.width) + "), expected '" +
                        cells[static_cast<size_t>(col)] + "'\n";
            }
        }
    }
    // The loop compares board rows only, so a heart under them needs its own search. An absent
    // heart is an empty optional, which also differs from the expected position.
    if (heart.second >= BOARD_SIZE && FindHeart(term) != heart) {
        diff += "no heart at col " + std::to_string(heart.first) + " row " +
                std::to_string(heart.second) + "\n";
    }
    return diff.empty() ? diff : diff + term.ScreenText();
}

// Scans row by row from the top left and stops at the first heart, so with two on screen the upper
// one is reported.
std::optional<std::pair<int, int>> FindHeart(const Terminal& term) {
    for (int row = 0; row < term.Rows(); row++) {
        for (int col = 0; col < term.Cols(); col++) {
            if (term.CellAt(col, row).text == "♥") {
                return std::make_pair(col, row);
            }
        }
    }
    return std::nullopt;
}

bool WaitForHeart(Terminal& term, std::pair<int, int> at, int timeout_ms) {
    return term.WaitFor([&] { return FindHeart(term) == at; }, timeout_ms);
}

// Sideways moves are two columns, one board cell: 'C' from {2, 1} gives {4, 1}. Walls and edges
// are not looked at, and a letter other than A, B or C counts as left, just as in ArrowKey.
std::pair<int, int> Moved(std::pair<int, int> from, char direction) {
    switch (direction) {
    case 'A':
        return {from.first, from.second - 1};
    case 'B':
        return {from.first, from.second + 1};
    case 'C':
        return {from.first + 2, from.second};
    default:
        return {from.first - 2, from.second};
    }
}

std::string ShortestRoute() {
    // Judged by the board as the player knows it, not by the game's grid.
    auto is_wall = [](int col, int row) { return BOARD[row][col] == '0'; };
    std::string route;
    // The leading colons reach the global search; without them the name would find this function,
    // which takes no arguments. Halving the console columns gives board cells, {1, 1} to {20, 21}.
    for (const std::set<int>& keys : ::ShortestRoute(
             {START.first / 2, START.second}, {GOAL.first / 2, GOAL.second}, false, is_wall)) {
        // Each move comes as a set of keys, of which the smallest is taken; an empty set would
        // break this line.
        switch (*keys.begin()) {
        case VK_UP:
            route += 'A';
            break;
        case VK_DOWN:
            route += 'B';
            break;
        case VK_RIGHT:
            route += 'C';
            break;
        default:
            route += 'D';
            break;
        }
    }
    return route;
}

Key ArrowKey(char direction) {
    switch (direction) {
    case 'A':
        return Up();
    case 'B':
        return Down();
    case 'C':
        return Right();
    default:
        return Left();
    }
}

void Tap(Terminal& term, const Key& key) {
    term.Batch([&] {
        term.Press(key);
        term.Release(key);
    });
}

namespace {

// Columns of the notice's text as the test terminal draws it: each Hangul
// syllable two, "×" and ASCII one.
int NoticeColumns(const std::string& text) {
    int cols = 0;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        cols += c >= 0xE0 ? 2 : 1;
        i += c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
    }
    return cols;
}

} // namespace

bool ShowsNotice(const Terminal& term) {
    std::vector<int> rows;
    for (int row = 0; row < term.Rows(); row++) {
        if (!term.Row(row).empty()) {
            rows.push_back(row);
        }
    }
    const int lines = static_cast<int>(rows.size());
    // The empty case is tested first because front and back need an element. The rows must then be
    // adjacent and centred, an odd spare row going below: two lines on 11 rows start at row 4.
    if (lines == 0 || rows.back() - rows.front() + 1 != lines ||
        rows.front() != (term.Rows() > lines ? (term.Rows() - lines) / 2 : 0)) {
        return false;
    }
    std::string text;
    for (int row : rows) {
        const std::string line = term.Row(row);
        const size_t lead = line.find_first_not_of(' ');
        const std::string words = line.substr(lead);
        const int width = NoticeColumns(words);
        // Centring is counted in columns, not bytes: the whole notice is 38 columns, so on a
        // 60-column screen it starts at column 11. A line as wide as the screen starts at 0.
        if (static_cast<int>(lead) != (term.Cols() > width ? (term.Cols() - width) / 2 : 0)) {
            return false;
        }
        // A single space stands for each line break, so breaks between words give the notice back,
        // while one inside a word adds a space and fails the comparison.
        text += (text.empty() ? "" : " ") + words;
    }
    return text == NOTICE;
}

void EnterName(Terminal& term, const std::string& name) {
    term.WaitForText(NAME_PROMPT);
    term.Type(name);
    term.PressEnter();
}

bool StartGame(Terminal& term, const std::string& name) {
    EnterName(term, name);
    if (!term.WaitForText(TITLE_LAST_LINE)) {
        return false;
    }
    Tap(term, Enter());
    Tap(term, Enter());
    return WaitForHeart(term, START);
}

bool Step(Terminal& term, char direction, std::pair<int, int> to) {
    Tap(term, ArrowKey(direction));
    return WaitForHeart(term, to);
}

std::string WalkRoute(Terminal& term, std::pair<int, int>& at, const std::string& route) {
    for (size_t move = 0; move < route.size(); move++) {
        const std::pair<int, int> to = Moved(at, route[move]);
        if (!Step(term, route[move], to)) {
            return "move " + std::to_string(move + 1) + " of " + std::to_string(route.size()) +
                   " ('" + route[move] + "' to col " + std::to_string(to.first) + " row " +
                   std::to_string(to.second) + ") not seen\n" + term.ScreenText();
        }
        // Moves on only once the heart was seen there, so after a failure the caller's position is
        // still the last one confirmed.
        at = to;
    }
    return "";
}

std::string WinFromStart(Terminal& term) {
    std::pair<int, int> at = START;
    std::string failed = WalkRoute(term, at, ShortestRoute());
    if (failed.empty()) {
        // The goal is on the board's last row, so this Down leads off the board. It is sent only
        // after a complete walk, and its effect is not awaited here; EndedAtTheBoard does that.
        Tap(term, Down());
    }
    return failed;
}

std::string EndedAtTheBoard(Terminal& term) {
    // The screen, the score file and the terminal state are judged only after the exit, when the
    // program can no longer change them. From there on the faults are collected, so one report
    // names them all.
    std::optional<ExitStatus> status = term.WaitForExit();
    if (!status.has_value()) {
        return "still running\n" + term.ScreenText();
    }
    std::string wrong;
    if (!status->exited || status->code != 0) {
        wrong += "ended: " + Describe(*status) + "\n";
    }
    const std::string screen = term.ScreenText();
    if (screen.find(WIN_TEXT) == std::string::npos) {
        wrong += "no win message\n";
    }
    if (screen.find("player    10") == std::string::npos) {
        wrong += "no record on the score board\n";
    }
    const std::string scores = ReadFile(term, "score.txt");
    // Comparing the whole file also catches a second record. The file has three spaces before the
    // score, the screen four.
    if (scores != "player   10\n") {
        wrong += "score.txt holds \"" + scores + "\"\n";
    }
    wrong += TerminalChanges(term);
    return wrong.empty() ? wrong : wrong + screen;
}

bool StallOutput(Terminal& term) {
    constexpr int FILLING_RESIZES = 60; // ~1.7 KB each, past any pty's buffer
    constexpr int FRAME_WAIT_MS = 90;   // a repaint goes out at the next frame
    term.StopReading(true);
    for (int i = 0; i < FILLING_RESIZES; i++) {
        // Alternates one row more and one row less, so every resize is a real change and the even
        // count ends at the starting size. At about 1.7 KB each, 60 repaints make some 100 KB.
        // Reading is still stopped on return.
        term.Resize(term.Rows() + (i % 2 == 0 ? 1 : -1), term.Cols());
        term.Pump(FRAME_WAIT_MS);
    }
    return term.WaitUntilOutputBlocked();
}

std::string TerminalChanges(const Terminal& term) {
    std::string changes;
    const std::string termios = TermiosDiff(term.InitialTermios(), term.CurrentTermios());
    if (!termios.empty()) {
        changes += "termios changed:\n" + termios;
    }
    // Both the cursor's state and its mode have to say visible; either one alone is reported.
    if (!term.CursorVisible() || !term.ModeOn(MODE_CURSOR_VISIBLE, true)) {
        changes += "cursor left hidden\n";
    }
    if (term.ModeOn(MODE_FOCUS_REPORTS)) {
        changes += "focus reports left on\n";
    }
    if (term.ModeOn(MODE_SYNCHRONIZED)) {
        changes += "synchronized output left on\n";
    }
    if (term.ModeOn(MODE_WIN32_INPUT)) {
        changes += "win32-input-mode left on\n";
    }
    if (!term.KittyStack().empty()) {
        changes +=
            "kitty keyboard flags left pushed: " + std::to_string(term.KittyStack().size()) + "\n";
    }
    return changes;
}

bool WaitForRestore(Terminal& term, int timeout_ms) {
    return term.WaitFor([&] { return TerminalChanges(term).empty(); }, timeout_ms);
}

// Nothing separates the rows, so a search can also match text that runs from the end of one row
// into an unrelated next one.
std::string Joined(const Terminal& term) {
    std::string text;
    for (int row = 0; row < term.Rows(); row++) {
        text += term.Row(row);
    }
    return text;
}

// A missing file and an empty one both read as an empty string; FileExists tells them apart.
std::string ReadFile(const Terminal& term, const std::string& name) {
    return ReadWholeFile(term.Dir() + "/" + name);
}

bool FileExists(const Terminal& term, const std::string& name) {
    return std::filesystem::exists(term.Dir() + "/" + name);
}

} // namespace e2e
