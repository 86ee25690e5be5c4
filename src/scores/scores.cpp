// The score file "score.txt" in the working directory: one record
// "%s   %d" and a line end per finished run, oldest first, only ever appended
// to: a record is written whole or not at all.
#include "scores/scores.h"

#include <cstdio>

#include "console/console.h"
#include "scores/score_board.h"
#include "scores/score_file.h"

namespace {

// The one failure the player is told of: the file could not be opened, or
// the record could not be written whole.
void PrintOpenFailure() {
    // "스코어 파일을 열 수 없습니다.\n"
    PrintText("\xbd\xba\xc4\xda\xbe\xee \xc6\xc4\xc0\xcf\xc0\xbb \xbf\xad \xbc\xf6 "
              "\xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9.\n");
}

} // namespace

void SaveScore(Player p) {
    // Runs in the same directory may save at the same time: each record goes
    // out as a single write on a file opened for appending, so records never
    // interleave or overwrite one another.
    char record[MAX_RECORD];
    int length = snprintf(record, sizeof record, "%.*s   %d%s", PLAYER_NAME_SIZE - 1, p.name,
                          static_cast<int>(p.score), SCORE_LINE_END);
    bool formed = length > 0 && static_cast<size_t>(length) < sizeof record;
    if (!formed || !AppendToScoreFile(record, static_cast<size_t>(length))) {
        PrintOpenFailure();
    }
}

void ShowScores(Player scratch) {
    FILE* file = OpenScoreFile();
    if (file == nullptr) {
        PrintOpenFailure();
        return;
    }
    // "********** 스코어 **********\n"
    PrintText("********** \xbd\xba\xc4\xda\xbe\xee **********\n");
    // "\t점수:\n"
    PrintText("\t\xc1\xa1\xbc\xf6:\n");
    PrintScoreBoard(file, scratch);
    fclose(file);
}
