// The pieces of the Windows music, open to tests.
#pragma once

#include <cstddef>

// The tune's path: maze.wav in the folder of the running program. False if
// the program's own path does not fit in path[0, size).
bool GetMusicPathBesideProgram(wchar_t* path, size_t size);

// The whole RIFF WAVE file at `path`, read into memory that is never freed,
// its length in *size; null when it cannot be opened or read whole, or is
// no WAVE file.
const char* LoadMusicFileW(const wchar_t* path, size_t* size);

// Starts `path` looping in the background from memory and returns at once;
// false, and silence, when the file cannot be loaded or played.
bool StartMusicFileW(const wchar_t* path);
