// Preloaded into the game by a test: the terminal refuses raw mode. Any
// tcsetattr that turns line editing off fails (MAZE_REFUSE_RAW_MODE=fail),
// or "succeeds" with line editing and echo kept on, as tcsetattr may when
// only some of the changes took (=partial). Every other call goes through.
#include <dlfcn.h>
#include <termios.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" int tcsetattr(int fd, int action, const termios* settings) {
    using Real = int (*)(int, int, const termios*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "tcsetattr"));
    const char* mode = getenv("MAZE_REFUSE_RAW_MODE");
    if (mode == nullptr || (settings->c_lflag & ICANON) != 0) {
        return real(fd, action, settings);
    }
    if (std::strcmp(mode, "partial") == 0) {
        termios kept = *settings;
        kept.c_lflag |= ICANON | ECHO;
        return real(fd, action, &kept);
    }
    errno = EIO;
    return -1;
}
