// The maze: the one global grid, its cell codes and glyphs, the cell rules
// and the run loop.
#pragma once

#include <cstdint>

inline constexpr int MAZE_SIZE = 22;

// Cell codes as stored in the grid.
inline constexpr char CELL_WALL = '0';
inline constexpr char CELL_PATH = '1';
inline constexpr char CELL_GOAL = '3';

// What standing on a cell means to the run loop.
using CellKind = int32_t;
inline constexpr CellKind CELL_KIND_OPEN = 0;
inline constexpr CellKind CELL_KIND_WALL = 1;
inline constexpr CellKind CELL_KIND_GOAL = 2;

// Glyphs in code page 949; every cell is two console columns wide.
inline constexpr char GLYPH_WALL[] = "\xa1\xe1"; // "■"
inline constexpr char GLYPH_PATH[] = "  ";
inline constexpr char GLYPH_GOAL[] = "G ";
inline constexpr char GLYPH_PLAYER[] = "\xa2\xbe"; // "♥"

// Start position in console coordinates: cell column 1, row 1.
inline constexpr int32_t START_X = 2;
inline constexpr int32_t START_Y = 1;

// "게임을 성공적으로 끝내셨습니다 축하드립니다", printed without a newline.
inline constexpr char WIN_MESSAGE[] =
    "\xb0\xd4\xc0\xd3\xc0\xbb \xbc\xba\xb0\xf8\xc0\xfb\xc0\xb8\xb7\xce "
    "\xb3\xa1\xb3\xbb\xbc\xcc\xbd\xc0\xb4\xcf\xb4\xd9 "
    "\xc3\xe0\xc7\xcf\xb5\xe5\xb8\xb3\xb4\xcf\xb4\xd9";
inline constexpr int32_t WIN_MESSAGE_X = 50;
inline constexpr int32_t WIN_MESSAGE_Y = 50;

// Row after row, column after column; fixed at build time.
extern const char maze[MAZE_SIZE][MAZE_SIZE];

// The kind of the cell in column `col`, row `row`. Positions outside the
// grid (reachable through the open top-left corner) count as walls.
CellKind GetCellKind(int32_t col, int32_t row);

// Prints the whole grid from the cursor: 22 lines of 44 columns.
void DrawBoard();

// The frame loop; returns once the player has reached the goal.
void RunMaze();
