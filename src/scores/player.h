// The player record that main keeps for the whole run and hands, by value,
// to the score stages. It sits with the score code, which the game builds
// on, so that the score code never includes the game's headers.
#pragma once

#include <cstdint>

inline constexpr int PLAYER_NAME_SIZE = 100; // a name of at most 99 bytes + NUL
inline constexpr int32_t PLAYER_SCORE = 10;  // every finished run scores 10

struct Player {
    char name[PLAYER_NAME_SIZE];
    int32_t score;
};
