// The music file of the installed game: at a path fixed when it is built,
// relative to the directory of the game's own executable, so that an
// installed tree moved anywhere else still plays.
#include "music/music_player.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

const char MUSIC_FROM_GAME[] = MAZE_MUSIC_FROM_GAME;

bool FindMusicFile(char* path, size_t size) {
    // The kernel's link names the executable itself, symbolic links
    // resolved; one system call, so the start of the music never waits.
    ssize_t length = readlink("/proc/self/exe", path, size);
    if (length <= 0 || static_cast<size_t>(length) >= size) {
        return false;
    }
    path[length] = '\0';
    char* slash = strrchr(path, '/');
    if (slash == nullptr) {
        return false;
    }
    size_t dir = static_cast<size_t>(slash - path) + 1;
    int added = snprintf(path + dir, size - dir, "%s", MUSIC_FROM_GAME);
    return added >= 0 && static_cast<size_t>(added) < size - dir;
}
