// Whole files and fresh directories for tests and benchmarks that meet the
// game's files: the score file, the tune, what an audio device wrote.
#pragma once

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

// The bytes of the file at `path`; empty when it cannot be read.
inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Writes all of `bytes` to `fd`, through interruptions and short writes;
// false when it stops short. Only write(2): safe between fork and exec.
inline bool WriteAll(int fd, const char* bytes, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, bytes, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// A new empty directory under the system's temporary directory, its name
// starting with `prefix`; empty when none can be made.
inline std::string MakeTempDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
#ifdef _WIN32
    std::error_code failed;
    bool made = _mktemp_s(pattern.data(), pattern.size() + 1) == 0 &&
                std::filesystem::create_directory(pattern, failed);
    return made ? pattern : std::string();
#else
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
#endif
}

// Removes `dir` and all it holds, quietly: a test's leftovers are no failure.
inline void RemoveTree(const std::string& dir) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

// A temporary directory for as long as the record lives.
struct TempDir {
    std::string path;
    explicit TempDir(const std::string& prefix) : path(MakeTempDir(prefix)) {}
    ~TempDir() {
        if (!path.empty()) {
            RemoveTree(path);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string File(const std::string& name) const { return path + "/" + name; }
};

// A stream holding `bytes`, read from the start. On Windows a file of a
// directory of this process's own: msvcrt's tmpfile() takes a name in the
// shared temporary directory, lets it go and opens it again, so that test
// processes running side by side can end up writing the same file.
inline FILE* OpenBytes(const std::string& bytes) {
#ifdef _WIN32
    static TempDir dir("maze-bytes");
    static int count = 0;
    // "D": deleted once closed.
    FILE* file = fopen(dir.File("bytes-" + std::to_string(count++)).c_str(), "w+bD");
#else
    FILE* file = tmpfile();
#endif
    if (file != nullptr) {
        fwrite(bytes.data(), 1, bytes.size(), file);
        rewind(file);
    }
    return file;
}
