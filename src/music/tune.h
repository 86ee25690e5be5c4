#pragma once

#include <vector>

// The game's music, one sample a value in [-1, 1] at MUSIC_RATE, one
// channel: a whole number of bars, made to loop.
std::vector<double> ComposeTune();
