// Playing the maze through the harness's terminal: the board as the player
// knows it, the heart on screen, routes walked key by key, the start of a
// game, and the check that the terminal is left as it was found.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "terminal.h"

namespace e2e {

// Texts of the game as the screen shows them.
inline constexpr char NAME_PROMPT[] = "플레이어의 이름을 입력해주세요:";
inline constexpr char TITLE_LAST_LINE[] = "게임을 시작하려면 enter를 누르세요.";
inline constexpr char NOTICE[] = "터미널 창을 44x23 이상으로 키워 주세요";
inline constexpr char WIN_TEXT[] = "게임을 성공적으로 끝내셨습니다 축하드립니다";
inline constexpr int BOARD_SIZE = 22;
inline constexpr std::pair<int, int> START = {2, 1}; // console column, row
inline constexpr std::pair<int, int> GOAL = {40, 21};

// The maze as the player knows it, row by row: 0 wall, 1 passage, 3 goal.
extern const char* const BOARD[BOARD_SIZE];

// The 44 cells that board row `row` takes on screen, each "■", "G" or " ".
std::vector<std::string> ExpectedBoardRow(int row);
// Differences between the screen and the board, cell by cell, with the
// heart expected at `heart` (on the board or below it); empty when the
// screen shows exactly that.
std::string BoardDiff(const Terminal& term, std::pair<int, int> heart);

// Where the heart is on screen (console column, row), if it is.
std::optional<std::pair<int, int>> FindHeart(const Terminal& term);
bool WaitForHeart(Terminal& term, std::pair<int, int> at, int timeout_ms = 10000);

// A shortest route from the start to the goal, one arrow a move ('A' up,
// 'B' down, 'C' right, 'D' left), by breadth-first search over BOARD.
std::string ShortestRoute();
// Where `direction` moves a heart from `from`.
std::pair<int, int> Moved(std::pair<int, int> from, char direction);

// The notice of a screen too small for the board and nothing else: its
// lines, broken only between words, each centred, the block centred from
// top to bottom.
bool ShowsNotice(const Terminal& term);

// Types the name at the prompt and Enter.
void EnterName(Terminal& term, const std::string& name);
// From the prompt to the first frame of the maze: the name, then a press of
// Enter for the title and one for the music; true once the heart is at the
// start. Keys go as the terminal sends them in its current mode.
bool StartGame(Terminal& term, const std::string& name = "player");
// One press of an arrow (with its release), then waits for the heart to be
// at `to`.
bool Step(Terminal& term, char direction, std::pair<int, int> to);
// Steps along `route` from `at`, which follows the heart. Empty when every
// move was seen on screen; else which move was not, and the screen.
std::string WalkRoute(Terminal& term, std::pair<int, int>& at, const std::string& route);
// From the start along the shortest route to the goal, then Down there,
// which wins. Empty when every move was seen on screen; else as WalkRoute.
std::string WinFromStart(Terminal& term);
// Stops reading the game's output, as a stalled link does, and makes the
// game write until it blocks: an idle maze sends nothing, so the terminal is
// resized again and again, each time repainting the whole board. True once
// the game's main thread sits in a write.
bool StallOutput(Terminal& term);
// After the winning key of a game whose player is "player", in a directory
// of its own: what is wrong with its end, empty when it ended with status 0,
// the win message and the player's record on the screen, score.txt holding
// that one record and the terminal as found.
std::string EndedAtTheBoard(Terminal& term);
// A tap of a key: its press and release in one write, as a key let go
// before the terminal is read; two writes could fall in two frames.
void Tap(Terminal& term, const Key& key);
Key ArrowKey(char direction);

// What is left of what the program changed in the terminal once it has
// handed it back (ended or stopped): termios as found, the cursor shown,
// focus reports, synchronized output and win32-input-mode off, no kitty
// flags pushed. Empty
// when the terminal is as it was found.
std::string TerminalChanges(const Terminal& term);
// Waits for the terminal to be handed back as found: the restore may still
// be on its way when the program's stop is reported.
bool WaitForRestore(Terminal& term, int timeout_ms = 2000);

// Text of the screen with its rows joined, so a line that wrapped reads whole.
std::string Joined(const Terminal& term);

// The file `name` in the program's directory; empty when there is none.
std::string ReadFile(const Terminal& term, const std::string& name);
bool FileExists(const Terminal& term, const std::string& name);

} // namespace e2e
