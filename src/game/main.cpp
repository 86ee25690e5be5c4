// The program's stages, strictly one after another, for one player.
#include "console/console.h"
#include "game/maze.h"
#include "game/title.h"
#include "music/music.h"
#include "scores/player.h"
#include "scores/scores.h"

#include <cstring>

namespace {

// Korean first, then English; the lines fit 80 columns.
constexpr char USAGE[] =
    // "사용법: maze [--help | --version]"
    "\xbb\xe7\xbf\xeb\xb9\xfd: maze [--help | --version]\n"
    // "화살표 키로 하트를 움직여 미로의 G까지 가는 게임입니다."
    "\xc8\xad\xbb\xec\xc7\xa5 \xc5\xb0\xb7\xce \xc7\xcf\xc6\xae\xb8\xa6 \xbf\xf2\xc1\xf7\xbf\xa9 "
    "\xb9\xcc\xb7\xce\xc0\xc7 G\xb1\xee\xc1\xf6 \xb0\xa1\xb4\xc2 "
    "\xb0\xd4\xc0\xd3\xc0\xd4\xb4\xcf\xb4\xd9.\n"
    // "벽 위에서 키를 누르면 처음으로 돌아갑니다. Ctrl+C로 끝냅니다."
    "\xba\xae \xc0\xa7\xbf\xa1\xbc\xad \xc5\xb0\xb8\xa6 \xb4\xa9\xb8\xa3\xb8\xe9 "
    "\xc3\xb3\xc0\xbd\xc0\xb8\xb7\xce \xb5\xb9\xbe\xc6\xb0\xa9\xb4\xcf\xb4\xd9. "
    "Ctrl+C\xb7\xce \xb3\xa1\xb3\xc0\xb4\xcf\xb4\xd9.\n"
    // "점수는 현재 디렉터리의 score.txt에 남습니다."
    "\xc1\xa1\xbc\xf6\xb4\xc2 \xc7\xf6\xc0\xe7 \xb5\xf0\xb7\xba\xc5\xcd\xb8\xae\xc0\xc7 "
    "score.txt\xbf\xa1 \xb3\xb2\xbd\xc0\xb4\xcf\xb4\xd9.\n"
    // "  --help     이 도움말을 보이고 끝냅니다"
    "  --help     \xc0\xcc \xb5\xb5\xbf\xf2\xb8\xbb\xc0\xbb \xba\xb8\xc0\xcc\xb0\xed "
    "\xb3\xa1\xb3\xc0\xb4\xcf\xb4\xd9\n"
    // "  --version  버전을 보이고 끝냅니다"
    "  --version  \xb9\xf6\xc0\xfc\xc0\xbb \xba\xb8\xc0\xcc\xb0\xed "
    "\xb3\xa1\xb3\xc0\xb4\xcf\xb4\xd9\n"
    // "그 밖의 인수는 무시하고 게임을 시작합니다."
    "\xb1\xd7 \xb9\xdb\xc0\xc7 \xc0\xce\xbc\xf6\xb4\xc2 \xb9\xab\xbd\xc3\xc7\xcf\xb0\xed "
    "\xb0\xd4\xc0\xd3\xc0\xbb \xbd\xc3\xc0\xdb\xc7\xd5\xb4\xcf\xb4\xd9.\n"
    "\n"
    "Usage: maze [--help | --version]\n"
    "A maze game in Korean: steer the heart to the G with the arrow keys.\n"
    "A key pressed on a wall sends it back to the start. Ctrl+C quits.\n"
    "Scores are kept in score.txt in the current directory.\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "Any other argument is ignored and the game starts.\n";

constexpr char VERSION[] = "maze " MAZE_VERSION "\n" MAZE_MAINTAINER "\n";

// The first --help or --version among the arguments, or null: the game
// ignores every other argument, as it always has.
const char* PlainAnswer(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0) {
            return USAGE;
        }
        if (strcmp(argv[i], "--version") == 0) {
            return VERSION;
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (const char* answer = PlainAnswer(argc, argv)) {
        return PrintPlainText(answer) ? 0 : 1;
    }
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
