#include <gtest/gtest.h>

#include <string>

#include "game/maze.h"
#include "route.h"
#include "test_console.h"

namespace {

const std::string WALL = "\xa1\xe1"; // "■", as the player sees it

struct KindCase {
    int col, row;
    CellKind kind;
};

TEST(GetCellKind, KnownCellsColumnFirst) {
    const KindCase cases[] = {
        {1, 1, CELL_KIND_OPEN},   // the start
        {20, 21, CELL_KIND_GOAL}, // the only goal
        {21, 5, CELL_KIND_WALL},  // right border
        {2, 0, CELL_KIND_WALL},   // row 0, column 2
        {0, 2, CELL_KIND_OPEN},   // row 2, column 0: the order of arguments matters
        {0, 0, CELL_KIND_OPEN},   // the open corner
        {0, 3, CELL_KIND_OPEN},
        {0, 4, CELL_KIND_WALL},
        {12, 9, CELL_KIND_OPEN},
        // Off the grid, through the open corner or past any border.
        {-1, 0, CELL_KIND_WALL},
        {0, -1, CELL_KIND_WALL},
        {1, -1, CELL_KIND_WALL},
        {22, 0, CELL_KIND_WALL},
        {0, 22, CELL_KIND_WALL},
        {-1000, -1000, CELL_KIND_WALL},
        {INT32_MAX, 1, CELL_KIND_WALL},
        {1, INT32_MIN, CELL_KIND_WALL},
    };
    for (const KindCase& c : cases) {
        EXPECT_EQ(GetCellKind(c.col, c.row), c.kind) << "col " << c.col << " row " << c.row;
    }
}

TEST(Grid, HoldsTheKnownCounts) {
    int walls = 0, paths = 0, goals = 0, other = 0;
    for (const auto& row : maze) {
        for (char code : row) {
            walls += code == CELL_WALL;
            paths += code == CELL_PATH;
            goals += code == CELL_GOAL;
            other += code != CELL_WALL && code != CELL_PATH && code != CELL_GOAL;
        }
    }
    EXPECT_EQ(walls, 337);
    EXPECT_EQ(paths, 146);
    EXPECT_EQ(goals, 1);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(sizeof maze, 484u); // no terminator or separator between rows
}

TEST(Grid, ShortestRoutesAreKnown) {
    EXPECT_EQ(ShortestRoute({1, 1}, {20, 21}, false).size(), 47u);
    EXPECT_EQ(ShortestRoute({1, 1}, {20, 21}, true).size(), 32u);
    // The passage at column 12, row 9 is reached only by a diagonal move.
    EXPECT_TRUE(ShortestRoute({1, 1}, {12, 9}, false).empty());
    EXPECT_FALSE(ShortestRoute({1, 1}, {12, 9}, true).empty());
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) {
        out += s;
    }
    return out;
}

TEST(DrawBoard, PrintsEveryGlyphAndLineEndOnItsOwn) {
    test_console::Start({});
    DrawBoard();
    const auto& prints = test_console::Prints();
    ASSERT_EQ(prints.size(), size_t{22 * 22 + 22});

    std::string all = test_console::Output();
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos;
         start = end + 1) {
        lines.push_back(all.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), size_t{22});
    EXPECT_EQ(lines.front(), "    " + Repeat(WALL, 20));
    EXPECT_EQ(lines.back(), Repeat(WALL, 20) + "G " + WALL);
    EXPECT_EQ(lines[1], "    " + WALL + WALL + "  " + Repeat(WALL, 7) + "  " + WALL + "  " +
                            Repeat(WALL, 5) + "  " + WALL);
    // Every cell c of row r starts at console column 2c of row r.
    for (size_t i = 0; i < prints.size(); i++) {
        const auto& p = prints[i];
        // 22 cells and the line end per row.
        int row = static_cast<int>(i) / 23;
        int col = static_cast<int>(i) % 23;
        EXPECT_EQ(p.y, row);
        EXPECT_EQ(p.x, 2 * col);
    }
    // The board leaves the cursor at the start of the line below it.
    EXPECT_EQ(test_console::CursorX(), 0);
    EXPECT_EQ(test_console::CursorY(), 22);
}

} // namespace
