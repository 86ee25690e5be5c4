// The score board of a large score file, printed to a file through the real
// console, against `iconv -f CP949 -t UTF-8` over the same file; and the
// board's peak memory for a small and a large file. The goal compares the
// processor time each took, which a busy machine adds little to; the wall
// clock times, which load stretches, are figures.
//
// Usage: board_bench [records] [runs]   (default 1000000 records, best of 3)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "console/console.h"
#include "scores/scores.h"
#include "test_files.h"

namespace {

struct Run {
    double seconds;     // wall clock, fork to exit
    double cpu_seconds; // the child's user and system time
    long max_rss_kib;
};

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

void WriteOrExit(int fd, const char* bytes, size_t length) {
    if (!WriteAll(fd, bytes, length)) {
        perror("write");
        exit(1);
    }
}

// A score file of `records` records: ASCII names and Hangul names (KS X 1001
// syllables, lead 0xB0-0xC8, trail 0xA1-0xFE), scores of varying width.
void WriteScoreFile(const std::string& path, long records) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        perror(path.c_str());
        exit(1);
    }
    static char buffer[1 << 16];
    size_t used = 0;
    unsigned seed = 1;
    for (long i = 0; i < records; i++) {
        if (used > sizeof buffer - 256) {
            WriteOrExit(fd, buffer, used);
            used = 0;
        }
        seed = seed * 1103515245 + 12345;
        if (i % 3 == 0) {
            used += static_cast<size_t>(snprintf(buffer + used, 64, "player%ld", i));
        } else {
            int syllables = 2 + static_cast<int>(seed >> 16) % 4;
            for (int s = 0; s < syllables; s++) {
                seed = seed * 1103515245 + 12345;
                buffer[used++] = static_cast<char>(0xb0 + (seed >> 16) % 25);
                buffer[used++] = static_cast<char>(0xa1 + (seed >> 8) % 94);
            }
        }
        int score = i % 10 == 0 ? static_cast<int>(seed % 100000) : 10;
        used += static_cast<size_t>(snprintf(buffer + used, 32, "   %d\n", score));
    }
    WriteOrExit(fd, buffer, used);
    close(fd);
}

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs `child` in a forked process whose standard output is `out_path`.
template <class Child> Run RunChild(const std::string& out_path, Child child) {
    double start = Now();
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        exit(1);
    }
    if (pid == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0) {
            _exit(126);
        }
        close(out);
        child();
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "child failed (status %d)\n", status);
        exit(1);
    }
    return {Now() - start, Seconds(usage.ru_utime) + Seconds(usage.ru_stime), usage.ru_maxrss};
}

// The console wants a controlling terminal (it is where keys come from):
// the board's child gets a pseudo-terminal of its own, while its standard
// output, where the board goes, is the file.
int OpenTerminalPair(std::string& slave_path) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        perror("posix_openpt");
        exit(1);
    }
    slave_path = ptsname(master);
    return master;
}

Run RunBoard(const std::string& dir, const std::string& out_path, int runs) {
    std::string slave_path;
    int master = OpenTerminalPair(slave_path);
    Run best{1e9, 1e9, 0};
    for (int i = 0; i < runs; i++) {
        Run r = RunChild(out_path, [&dir, &slave_path] {
            int null = open("/dev/null", O_RDONLY);
            if (setsid() < 0 || open(slave_path.c_str(), O_RDWR) < 0 || null < 0 ||
                dup2(null, STDIN_FILENO) < 0 || chdir(dir.c_str()) != 0 || !OpenConsole()) {
                _exit(125);
            }
            Player scratch{};
            scratch.score = 10;
            ShowScores(scratch);
            exit(0); // the console's output is flushed on the way out
        });
        best.seconds = std::min(best.seconds, r.seconds);
        best.cpu_seconds = std::min(best.cpu_seconds, r.cpu_seconds);
        best.max_rss_kib = std::max(best.max_rss_kib, r.max_rss_kib);
    }
    close(master);
    return best;
}

Run RunIconv(const std::string& in_path, const std::string& out_path, int runs) {
    Run best{1e9, 1e9, 0};
    for (int i = 0; i < runs; i++) {
        Run r = RunChild(out_path, [&in_path] {
            execlp("iconv", "iconv", "-f", "CP949", "-t", "UTF-8", in_path.c_str(),
                   static_cast<char*>(nullptr));
        });
        best.seconds = std::min(best.seconds, r.seconds);
        best.cpu_seconds = std::min(best.cpu_seconds, r.cpu_seconds);
        best.max_rss_kib = std::max(best.max_rss_kib, r.max_rss_kib);
    }
    return best;
}

long CountLines(const std::string& path) {
    FILE* f = fopen(path.c_str(), "r");
    long lines = 0;
    for (int c; f != nullptr && (c = getc(f)) != EOF;) {
        lines += c == '\n';
    }
    if (f != nullptr) {
        fclose(f);
    }
    return lines;
}

std::string MakeDir(const std::string& root, const char* name) {
    std::string dir = root + "/" + name;
    std::filesystem::create_directory(dir);
    return dir;
}

} // namespace

int main(int argc, char** argv) {
    long records = argc > 1 ? atol(argv[1]) : 1000000;
    int runs = argc > 2 ? atoi(argv[2]) : 3;
    const long SMALL = 10000;

    TempDir temp("board-bench");
    if (temp.path.empty()) {
        perror("mkdtemp");
        return 1;
    }
    const std::string& root = temp.path;
    std::string large = MakeDir(root, "large");
    std::string small = MakeDir(root, "small");
    WriteScoreFile(large + "/score.txt", records);
    WriteScoreFile(small + "/score.txt", SMALL);
    long bytes = static_cast<long>(std::filesystem::file_size(large + "/score.txt"));

    Run board = RunBoard(large, root + "/board.out", runs);
    Run iconv = RunIconv(large + "/score.txt", root + "/iconv.out", runs);
    Run board_small = RunBoard(small, root + "/board-small.out", runs);

    long lines = CountLines(root + "/board.out");
    long out_bytes = static_cast<long>(std::filesystem::file_size(root + "/board.out"));
    long iconv_bytes = static_cast<long>(std::filesystem::file_size(root + "/iconv.out"));
    printf("score file: %ld records, %ld bytes; board: %ld lines, %ld bytes (expected %ld lines, "
           "iconv output %ld bytes + heading + one space a record)\n",
           records, bytes, lines, out_bytes, records + 2, iconv_bytes);
    printf("board CPU time, %ld records: %.3f s; iconv -f CP949 -t UTF-8: %.3f s; ratio %.2fx "
           "(goal <= 3x)\n",
           records, board.cpu_seconds, iconv.cpu_seconds, board.cpu_seconds / iconv.cpu_seconds);
    printf("board time, %ld records: %.3f s; iconv -f CP949 -t UTF-8: %.3f s; ratio %.2fx\n",
           records, board.seconds, iconv.seconds, board.seconds / iconv.seconds);
    printf("board peak memory (ru_maxrss): %ld records %ld KiB, %ld records %ld KiB, growth "
           "%ld KiB (goal: independent of the file's size)\n",
           SMALL, board_small.max_rss_kib, records, board.max_rss_kib,
           board.max_rss_kib - board_small.max_rss_kib);
    printf("iconv peak memory: %ld KiB (for comparison)\n", iconv.max_rss_kib);

    return lines == records + 2 ? 0 : 1;
}
