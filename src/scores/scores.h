// The score file "score.txt" in the working directory and its score board.
#pragma once

#include "player.h"

// Appends the record "%s   %d\n" of `p` to the score file.
void SaveScore(Player p);

// Prints every record of the score file, reading each into `scratch`.
void ShowScores(Player scratch);
