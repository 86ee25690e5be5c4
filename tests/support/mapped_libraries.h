// The shared libraries a running process has loaded, from /proc.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <set>
#include <string>

// The file names of the shared objects that `pid` has mapped (a library's
// file, which has its full version after its soname).
inline std::set<std::string> MappedLibraries(pid_t pid) {
    std::set<std::string> names;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        std::string path = line.substr(line.find_last_of(' ') + 1);
        std::string name = path.substr(path.find_last_of('/') + 1);
        if (path.find('/') != std::string::npos && name.find(".so") != std::string::npos) {
            names.insert(name);
        }
    }
    return names;
}

// Whether one of `names` is the library whose soname is `soname`.
inline bool HasLibrary(const std::set<std::string>& names, const std::string& soname) {
    auto at = names.lower_bound(soname);
    return at != names.end() && at->rfind(soname, 0) == 0;
}
