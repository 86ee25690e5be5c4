// Preloaded into the game by a test: SDL cannot be loaded, as on a machine
// without it. A dlopen of SDL fails and is noted, one name a line, in the
// file that MAZE_REFUSED_LIBRARIES names, so that the test knows the game
// asked; every other dlopen goes through.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

using Real = void* (*)(const char*, int);
Real real = nullptr;

// Found when the library is loaded, before the game runs: a static of the
// call itself would bring the C++ runtime's guards, and with them
// libstdc++, into the game whose libraries are counted.
[[gnu::constructor]] void FindRealDlopen() {
    real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "dlopen"));
}

} // namespace

extern "C" void* dlopen(const char* file, int flags) {
    if (file == nullptr || std::strstr(file, "libSDL2") == nullptr) {
        return real(file, flags);
    }
    if (const char* log = getenv("MAZE_REFUSED_LIBRARIES")) {
        int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            size_t len = std::strlen(file);
            bool written =
                write(fd, file, len) == static_cast<ssize_t>(len) && write(fd, "\n", 1) == 1;
            static_cast<void>(written); // the test finds a short note wrong
            close(fd);
        }
    }
    return nullptr;
}
