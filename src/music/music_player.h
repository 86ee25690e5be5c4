// The player behind StartMusic, open to tests: it starts on any file and
// tells how its start went, without a terminal.
#pragma once

#include <cstddef>

#include "music/wav_format.h"

// Where the game looks for its music, written to `path` (`size` bytes);
// false when the place cannot be told. Each built executable links one
// definition: the build tree's game a path fixed when it is built, the
// installed game one beside its own executable.
bool FindMusicFile(char* path, size_t size);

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
