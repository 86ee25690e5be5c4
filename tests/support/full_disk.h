// A full disk for tests: a small tmpfs mounted over a directory, inside a
// mount namespace of the calling process's own, and filled up. A file on it
// can then grow only into what is left of its last page.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace full_disk {

inline size_t PageSize() {
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Moves the calling process, which must be single-threaded, into a mount
// namespace of its own whose mounts are not seen outside it. False where
// that is not permitted (no root, a container without CAP_SYS_ADMIN).
inline bool EnterOwnMountNamespace() {
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

inline bool WriteAllTo(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Mounts a fresh tmpfs over `dir` (in the current mount namespace), writes
// `content` to the file `name` on it, and fills the rest with a file of its
// own, so that `name` can take only PageSize() - content.size() % PageSize()
// more bytes (none when that is a whole page). Processes whose working
// directory is `dir` must enter it again to see the tmpfs.
inline bool MountFullDisk(const std::string& dir, const std::string& name,
                          const std::string& content) {
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0) {
        return false;
    }
    int fd = open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    bool written = fd >= 0 && WriteAllTo(fd, content);
    if (fd >= 0) {
        close(fd);
    }
    int filler = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (!written || filler < 0) {
        return false;
    }
    const std::string block(PageSize(), 'x');
    ssize_t n;
    do {
        n = write(filler, block.data(), block.size());
    } while (n > 0);
    bool full = n < 0 && errno == ENOSPC;
    close(filler);
    return full;
}

} // namespace full_disk
