// The score file on a POSIX system: appends with one write(2) on a
// descriptor opened with O_APPEND, which the kernel keeps atomic.
#include "scores/score_file.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* SCORE_FILE = "score.txt";

// Opening must not block or have side effects on a file that is not a
// regular one (a FIFO without a writer, a device): non-blocking, no
// controlling terminal.
constexpr int OPEN_FLAGS = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Keeps `fd` when it is a regular file, with blocking I/O back on; else
// closes it. A FIFO would block the save, and a device such as /dev/zero
// would feed the board NUL bytes forever, so any file that is not a regular
// one counts as one that cannot be opened.
int KeepIfRegular(int fd) {
    if (fd < 0) {
        return -1;
    }
    struct stat status;
    int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The score file for appending, created when missing, or -1. Read access
// lets the save look at the file's last byte; a file the player may append
// to but not read is still appended to, without that look.
int OpenForAppending() {
    int fd = open(SCORE_FILE, O_RDWR | O_APPEND | O_CREAT | OPEN_FLAGS, 0666);
    if (fd < 0 && errno == EACCES) {
        fd = open(SCORE_FILE, O_WRONLY | O_APPEND | O_CREAT | OPEN_FLAGS, 0666);
    }
    return KeepIfRegular(fd);
}

// Whether the file of `size` bytes has a last line without its newline (an
// editor's, or a torn record), onto which a new record would be glued. False
// when that cannot be told.
bool LacksFinalNewline(int fd, off_t size) {
    char last = '\n';
    return size > 0 && pread(fd, &last, 1, size - 1) == 1 && last != '\n';
}

// Takes back the `written` bytes of a record that went out in part (a full
// disk, a file size limit), so that no torn record glues onto the next one.
// With O_APPEND the file offset stands just past those bytes; only when they
// are still the file's end is it cut, so that a record another run appended
// meanwhile is never cut away.
void RemoveTornRecord(int fd, ssize_t written) {
    off_t end = lseek(fd, 0, SEEK_CUR);
    struct stat status;
    if (end >= written && fstat(fd, &status) == 0 && status.st_size == end) {
        (void)!ftruncate(fd, end - written);
    }
}

// Runs that save at the same time take turns, so that none looks at the
// file's end while another's record is only partly in (which would give a
// blank line) or cuts another's record away. Each holds the lock for one
// write; a run stopped while holding it must not hold the others up, so
// after LOCK_WAIT_MS the save goes ahead unlocked.
constexpr int LOCK_WAIT_MS = 500;
constexpr int LOCK_RETRY_MS = 10;

void LockForAppending(int fd) {
    const timespec retry = {0, LOCK_RETRY_MS * 1000000L};
    for (int waited = 0; waited < LOCK_WAIT_MS; waited += LOCK_RETRY_MS) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR)) {
            return; // locked, or a file system without locks
        }
        nanosleep(&retry, nullptr);
    }
}

// Writes `record` in one write(2), starting it on a line of its own; false
// unless all of it was written.
bool AppendRecord(int fd, const char* record, size_t len) {
    LockForAppending(fd);
    struct stat status;
    if (fstat(fd, &status) != 0) {
        return false;
    }
    char line[1 + MAX_RECORD];
    size_t length = 0;
    if (LacksFinalNewline(fd, status.st_size)) {
        line[length++] = '\n';
    }
    memcpy(line + length, record, len);
    length += len;
    ssize_t written;
    do {
        written = write(fd, line, length);
    } while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(length)) {
        return true;
    }
    if (written > 0) {
        RemoveTornRecord(fd, written);
    }
    return false;
}

} // namespace

const char SCORE_LINE_END[] = "\n";

bool AppendToScoreFile(const char* record, size_t len) {
    if (len == 0 || len > MAX_RECORD) {
        return false;
    }
    int fd = OpenForAppending();
    bool saved = fd >= 0 && AppendRecord(fd, record, len);
    if (fd >= 0) {
        close(fd);
    }
    return saved;
}

FILE* OpenScoreFile() {
    int fd = KeepIfRegular(open(SCORE_FILE, O_RDONLY | OPEN_FLAGS));
    if (fd < 0) {
        return nullptr;
    }
    FILE* file = fdopen(fd, "r");
    if (file == nullptr) {
        close(fd);
    }
    return file;
}
