// Shortest routes through a maze grid, found by breadth-first search, as
// the key sets a player holds frame after frame.
#pragma once

#include <functional>
#include <set>
#include <vector>

#include "console/console.h"
#include "game/maze.h"

struct Cell {
    int col, row;
    bool operator==(const Cell&) const = default;
};

// Moves a player can make in one frame: one arrow, or (with `diagonal`) an
// arrow of each axis held together.
inline std::vector<std::pair<Cell, std::set<int>>> FrameMoves(bool diagonal) {
    std::vector<std::pair<Cell, std::set<int>>> moves = {
        {{-1, 0}, {VK_LEFT}}, {{1, 0}, {VK_RIGHT}}, {{0, -1}, {VK_UP}}, {{0, 1}, {VK_DOWN}}};
    if (diagonal) {
        for (auto [dc, h] : {std::pair{-1, VK_LEFT}, std::pair{1, VK_RIGHT}}) {
            for (auto [dr, v] : {std::pair{-1, VK_UP}, std::pair{1, VK_DOWN}}) {
                moves.push_back({{dc, dr}, {h, v}});
            }
        }
    }
    return moves;
}

// Whether the cell in column `col`, row `row` of the grid is a wall.
using IsWall = std::function<bool(int col, int row)>;

// The game's own grid.
inline bool IsGameWall(int col, int row) {
    return GetCellKind(col, row) == CELL_KIND_WALL;
}

// The frames of a shortest route from `from` to `to` over cells of a
// MAZE_SIZE x MAZE_SIZE grid that are not walls; empty when `to` cannot be
// reached.
inline std::vector<std::set<int>> ShortestRoute(Cell from, Cell to, bool diagonal,
                                                const IsWall& is_wall = IsGameWall) {
    struct Step {
        int prev = -1;
        std::set<int> keys;
        bool seen = false;
    };
    std::vector<Step> steps(MAZE_SIZE * MAZE_SIZE);
    auto index = [](Cell c) { return c.row * MAZE_SIZE + c.col; };
    std::vector<Cell> queue = {from};
    steps[index(from)].seen = true;
    for (size_t head = 0; head < queue.size(); head++) {
        Cell here = queue[head];
        for (const auto& [delta, keys] : FrameMoves(diagonal)) {
            Cell next = {here.col + delta.col, here.row + delta.row};
            if (next.col < 0 || next.row < 0 || next.col >= MAZE_SIZE || next.row >= MAZE_SIZE ||
                is_wall(next.col, next.row) || steps[index(next)].seen) {
                continue;
            }
            steps[index(next)] = {index(here), keys, true};
            queue.push_back(next);
        }
    }
    std::vector<std::set<int>> route;
    if (!steps[index(to)].seen) {
        return route;
    }
    for (int at = index(to); at != index(from); at = steps[at].prev) {
        route.insert(route.begin(), steps[at].keys);
    }
    return route;
}
