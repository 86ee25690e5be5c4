// Figures of a running process from /proc.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <string>

// A "Name:  value" field of a /proc status file, as a number (KiB for the
// memory fields); -1 if it is not there.
inline long StatusField(const std::string& status_path, const std::string& name) {
    std::ifstream status(status_path);
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(name + ":", 0) == 0) {
            return std::atol(line.c_str() + name.size() + 1);
        }
    }
    return -1;
}

// The peak resident memory of `pid` so far (VmHWM), in KiB; -1 if unknown.
inline long PeakMemoryKib(pid_t pid) {
    return StatusField("/proc/" + std::to_string(pid) + "/status", "VmHWM");
}

// How often the threads of `pid` that are running now have gone to sleep
// and been woken so far: their voluntary context switches, added up.
inline long WakeUps(pid_t pid) {
    const std::string tasks_path = "/proc/" + std::to_string(pid) + "/task";
    long total = 0;
    if (DIR* tasks = opendir(tasks_path.c_str())) {
        while (dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] != '.') {
                long count = StatusField(tasks_path + "/" + entry->d_name + "/status",
                                         "voluntary_ctxt_switches");
                total += count > 0 ? count : 0;
            }
        }
        closedir(tasks);
    }
    return total;
}
