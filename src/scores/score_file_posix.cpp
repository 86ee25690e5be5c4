// The score file on a POSIX system: appends with one write(2) on a
// descriptor opened with O_APPEND, which the kernel keeps atomic.
#include "score_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* SCORE_FILE = "score.txt";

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

} // namespace

const char SCORE_LINE_END[] = "\n";

bool AppendToScoreFile(const char* bytes, size_t len) {
    int fd = open(SCORE_FILE, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    WriteAll(fd, bytes, len);
    close(fd);
    return true;
}

FILE* OpenScoreFile() {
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
