// Whether the calling process runs a single thread. A child forked beside
// other threads inherits the locks they held at that moment (the
// allocator's, stdio's) with no one left to release them, so until it execs
// it may make only async-signal-safe calls. A test whose child does more
// (saves a score, draws a board) forks only while it runs alone. Linux.
#pragma once

#include <filesystem>
#include <system_error>

inline bool OnlyThread() {
    std::error_code error;
    int threads = 0;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end;
         !error && task != end; task.increment(error)) {
        threads++;
    }
    return !error && threads == 1;
}
