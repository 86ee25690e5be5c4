// The music file of the game built in the build tree: a path fixed when it
// is built.
#include "music/music_player.h"

#include <cstdio>

const char MUSIC_FILE_PATH[] = MAZE_MUSIC_FILE_PATH;

bool FindMusicFile(char* path, size_t size) {
    int length = snprintf(path, size, "%s", MUSIC_FILE_PATH);
    return length >= 0 && static_cast<size_t>(length) < size;
}
