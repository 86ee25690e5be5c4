// The score file "score.txt" in the working directory and its score board.
#pragma once

#include "scores/player.h"

// Appends the record "%s   %d\n" of `p` to the score file, on a line of its
// own, whole or not at all. Anything but a regular file, or a record that
// cannot be written whole, gives the message that the file cannot be opened.
void SaveScore(Player p);

// Prints every record of the score file, reading each into `scratch`; a
// score file that is not a regular file cannot be opened.
void ShowScores(Player scratch);
