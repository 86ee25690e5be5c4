// The program's stages, strictly one after another, for one player.
#include "console/console.h"
#include "console/music/music.h"
#include "console/title.h"
#include "maze.h"
#include "scores/player.h"
#include "scores/scores.h"

int main() {
    if (!OpenConsole()) {
        return 1;
    }
    Player oi{};
    // "플레이어의 이름을 입력해주세요: "
    PrintText("\xc7\xc3\xb7\xb9\xc0\xcc\xbe\xee\xc0\xc7 \xc0\xcc\xb8\xa7\xc0\xbb "
              "\xc0\xd4\xb7\xc2\xc7\xd8\xc1\xd6\xbc\xbc\xbf\xe4: ");
    ReadName(oi.name, sizeof oi.name);
    oi.score = PLAYER_SCORE;
    StartRawMode();

    ShowTitle();
    StartMusic();
    RunMaze();
    SaveScore(oi);
    ShowScores(oi);
    // Nothing waits after the board; the music ends with the process.
    return 0;
}
