#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "game/maze.h"
#include "route.h"
#include "test_console.h"

namespace {

// What the player sees, written out here so that a changed constant in the
// game shows up as a failure.
// "게임을 성공적으로 끝내셨습니다 축하드립니다"
const std::string CONGRATULATIONS =
    "\xb0\xd4\xc0\xd3\xc0\xbb \xbc\xba\xb0\xf8\xc0\xfb\xc0\xb8\xb7\xce "
    "\xb3\xa1\xb3\xbb\xbc\xcc\xbd\xc0\xb4\xcf\xb4\xd9 "
    "\xc3\xe0\xc7\xcf\xb5\xe5\xb8\xb3\xb4\xcf\xb4\xd9";
const std::string HEART = "\xa2\xbe"; // "♥"

using Frames = std::vector<std::set<int>>;

struct Pos {
    int x, y;
    bool operator==(const Pos&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Pos& p) {
    return os << "(" << p.x << ", " << p.y << ")";
}

// Where the heart was printed in each frame that printed one.
std::vector<Pos> Hearts() {
    std::vector<Pos> hearts;
    for (const auto& p : test_console::Prints()) {
        if (p.text == HEART) {
            hearts.push_back({p.x, p.y});
        }
    }
    return hearts;
}

std::optional<Pos> WinMessage() {
    for (const auto& p : test_console::Prints()) {
        if (p.text == CONGRATULATIONS) {
            return Pos{p.x, p.y};
        }
    }
    return std::nullopt;
}

// Plays `frames` through RunMaze; true when it returned (a win), false when
// the script ran out with the loop still running.
bool Play(Frames frames) {
    test_console::Start(std::move(frames));
    try {
        RunMaze();
        return true;
    } catch (const test_console::ScriptEnded&) {
        return false;
    }
}

Frames Concat(Frames a, const Frames& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Frames TO_GOAL = ShortestRoute({1, 1}, {20, 21}, false);

TEST(RunMaze, IdleFramesShowTheHeartAtTheStart) {
    EXPECT_FALSE(Play({{}, {}, {}, {}}));
    auto hearts = Hearts();
    ASSERT_GE(hearts.size(), 4u);
    for (Pos p : hearts) {
        EXPECT_EQ(p, (Pos{2, 1})); // column 1, row 1
    }
    // Each frame draws the whole board before its heart.
    const auto& prints = test_console::Prints();
    // 484 cells, 22 line ends and the heart.
    EXPECT_EQ(prints.size(), hearts.size() * 507u);
}

TEST(RunMaze, SamplesTheArrowsInFixedOrder) {
    Play({{}, {}});
    auto queries = test_console::KeyQueries();
    ASSERT_GE(queries.size(), 8u);
    const int order[] = {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN};
    for (size_t i = 0; i < queries.size(); i++) {
        EXPECT_EQ(queries[i], order[i % 4]);
    }
}

struct MoveCase {
    const char* what;
    Frames frames;
    std::vector<Pos> hearts; // the heart of each frame, in order
};

TEST(RunMaze, MovesAndRestarts) {
    const MoveCase cases[] = {
        {"down moves one row", {{VK_DOWN}}, {{2, 2}}},
        {"a move onto a wall is made", {{VK_RIGHT}, {}}, {{4, 1}, {4, 1}}},
        {"any key on a wall restarts, skipping the heart",
         {{VK_RIGHT}, {VK_LEFT}, {}},
         {{4, 1}, {2, 1}}},
        {"right and down together pass the wall corner",
         {{VK_RIGHT, VK_DOWN}, {VK_DOWN}},
         {{4, 2}, {4, 3}}},
        {"left and right cancel", {{VK_LEFT, VK_RIGHT}, {VK_UP, VK_DOWN}}, {{2, 1}, {2, 1}}},
        {"all keys on an open cell act, the first leading onto a wall",
         {{VK_RIGHT, VK_UP}},
         {{4, 0}}},
        {"standing on a wall with no key down, nothing happens",
         {{VK_RIGHT}, {}, {}, {VK_DOWN}, {}},
         {{4, 1}, {4, 1}, {4, 1}, {2, 1}}},
        // Through the open corner and off the grid: the cursor move to a
        // negative row is ignored, so the heart lands below the board.
        {"off the grid upward", {{VK_UP}, {VK_UP}, {}}, {{2, 0}, {0, 22}, {0, 22}}},
        {"off the grid is a wall", {{VK_UP}, {VK_UP}, {VK_DOWN}, {}}, {{2, 0}, {0, 22}, {2, 1}}},
        {"off the grid leftward", {{VK_LEFT}, {VK_LEFT}, {}}, {{0, 1}, {0, 22}, {0, 22}}},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Play(c.frames));
        auto hearts = Hearts();
        hearts.resize(std::min(hearts.size(), c.hearts.size()));
        EXPECT_EQ(hearts, c.hearts);
    }
}

TEST(RunMaze, ShortestRouteOfSingleMovesWins) {
    ASSERT_EQ(TO_GOAL.size(), 47u);
    ASSERT_TRUE(Play(Concat(TO_GOAL, {{VK_DOWN}})));
    auto hearts = Hearts();
    ASSERT_EQ(hearts.size(), 47u);
    EXPECT_EQ(hearts.back(), (Pos{40, 21}));
    EXPECT_EQ(WinMessage(), (Pos{50, 50}));
    // The message is the last thing printed, right after a clearing.
    EXPECT_EQ(test_console::Prints().back().text, CONGRATULATIONS);
    EXPECT_EQ(test_console::Prints().back().frame, 48);
}

TEST(RunMaze, ShortestRouteWithDiagonalFramesWins) {
    Frames route = ShortestRoute({1, 1}, {20, 21}, true);
    ASSERT_EQ(route.size(), 32u);
    EXPECT_TRUE(Play(Concat(route, {{VK_UP}})));
    ASSERT_EQ(Hearts().size(), 32u);
    EXPECT_EQ(Hearts().back(), (Pos{40, 21}));
}

TEST(RunMaze, DiagonalReachesColumn12Row9) {
    Frames route = ShortestRoute({1, 1}, {12, 9}, true);
    ASSERT_FALSE(route.empty());
    EXPECT_FALSE(Play(route));
    auto hearts = Hearts();
    ASSERT_GE(hearts.size(), route.size());
    // No restart on the way: the route's last frame already stands there.
    EXPECT_EQ(hearts[route.size() - 1], (Pos{24, 9}));
    EXPECT_EQ(hearts.back(), (Pos{24, 9}));
}

struct WinCase {
    std::set<int> keys;
    Pos message;
};

TEST(RunMaze, WinMessagePlaceDependsOnTheFirstKeyDown) {
    const WinCase cases[] = {
        {{VK_LEFT}, {0, 0}},
        {{VK_RIGHT}, {50, 50}},
        {{VK_UP}, {50, 50}},
        {{VK_DOWN}, {50, 50}},
        {{VK_LEFT, VK_DOWN}, {0, 0}}, // the left key is tested first
        {{VK_RIGHT, VK_DOWN}, {50, 50}},
    };
    for (const WinCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys));
        // Idle frames on the goal change nothing; the keyed frame wins.
        ASSERT_TRUE(Play(Concat(TO_GOAL, {{}, {}, c.keys})));
        EXPECT_EQ(WinMessage(), c.message);
        EXPECT_EQ(test_console::Prints().back().text, CONGRATULATIONS);
    }
}

TEST(RunMaze, RestartBehavesLikeANewRun) {
    // Onto a wall, restart, then the whole route again.
    Frames frames = Concat({{VK_RIGHT}, {VK_DOWN}}, TO_GOAL);
    ASSERT_TRUE(Play(Concat(frames, {{VK_RIGHT}})));
    auto hearts = Hearts();
    ASSERT_EQ(hearts.size(), 1u + 47u);
    EXPECT_EQ(hearts.back(), (Pos{40, 21}));
    int wins = 0;
    for (const auto& p : test_console::Prints()) {
        wins += p.text == CONGRATULATIONS;
    }
    EXPECT_EQ(wins, 1);
}

} // namespace
