// Placeholder until the score file lands.
#include "scores.h"

void SaveScore(Player) {}
void ShowScores(Player) {}
