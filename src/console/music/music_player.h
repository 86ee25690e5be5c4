// The player behind StartMusic, open to tests: it starts on any file and
// tells how its start went, without a terminal.
#pragma once

#include "wav_format.h"

// Where the game looks for its music; fixed when the program is built.
extern const char MUSIC_FILE_PATH[];

enum MusicState {
    MUSIC_NOT_STARTED,
    MUSIC_LOADING, // the device is being opened or the file loaded
    MUSIC_PLAYING, // looping until the process ends
    MUSIC_SILENT,  // no device, no usable file: nothing plays
};

// Opens the audio device and starts `path` looping on a thread of its own,
// and returns at once. Only the first call in a process does anything.
void StartMusicFile(const char* path);

MusicState GetMusicState();
