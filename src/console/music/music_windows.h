// The pieces of the Windows music, open to tests.
#pragma once

#include <cstddef>

// The tune's path: maze.wav in the folder of the running program. False if
// the program's own path does not fit in path[0, size).
bool GetMusicPathBesideProgram(wchar_t* path, size_t size);

// Starts `path` looping in the background and returns at once; false, and
// silence, when the file is missing or cannot be played.
bool StartMusicFileW(const wchar_t* path);
