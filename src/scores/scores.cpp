// The score file "score.txt" in the working directory: one record
// "%s   %d\n" per finished run, oldest first, only ever appended to.
#include "scores.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.h"
#include "score_board.h"

namespace {

constexpr const char* SCORE_FILE = "score.txt";

void PrintOpenFailure() {
    // "스코어 파일을 열 수 없습니다.\n"
    PrintText("\xbd\xba\xc4\xda\xbe\xee \xc6\xc4\xc0\xcf\xc0\xbb \xbf\xad \xbc\xf6 "
              "\xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9.\n");
}

// Writes all `length` bytes; gives up on an error other than an interrupt.
void WriteAll(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, bytes, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        bytes += written;
        length -= static_cast<size_t>(written);
    }
}

// The score file for reading, or nullptr. A directory of that name cannot
// be read as one, so it counts as a file that cannot be opened.
FILE* OpenForReading() {
    int fd = open(SCORE_FILE, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, "r");
    if (file == nullptr) {
        close(fd);
    }
    return file;
}

} // namespace

void SaveScore(Player p) {
    // Runs in the same directory may save at the same time: each record goes
    // out as a single write on a file opened for appending, so records never
    // interleave or overwrite one another.
    int fd = open(SCORE_FILE, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        PrintOpenFailure();
        return;
    }
    char record[PLAYER_NAME_SIZE + 32];
    int length = snprintf(record, sizeof record, "%.*s   %d\n", PLAYER_NAME_SIZE - 1, p.name,
                          static_cast<int>(p.score));
    if (length > 0) {
        WriteAll(fd, record, static_cast<size_t>(length));
    }
    close(fd);
}

void ShowScores(Player scratch) {
    FILE* file = OpenForReading();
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
