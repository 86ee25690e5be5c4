// The music file's location, one translation unit per built executable.
#include "music_player.h"

const char MUSIC_FILE_PATH[] = MAZE_MUSIC_FILE_PATH;
