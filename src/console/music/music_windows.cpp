// The background music on Windows: winmm's own asynchronous looping player.
// The tune lies beside maze.exe, so an unzipped folder plays from anywhere.
#include "console/windows_api.h"

#include "console/console.h"
#include "music.h"
#include "music_windows.h"

#include <cwchar>

bool GetMusicPathBesideProgram(wchar_t* path, size_t size) {
    DWORD len = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(size));
    if (len == 0 || len >= size) {
        return false; // no name, or cut short
    }
    wchar_t* slash = wcsrchr(path, L'\\');
    size_t folder = slash != nullptr ? static_cast<size_t>(slash - path) + 1 : 0;
    constexpr wchar_t FILE_NAME[] = L"maze.wav";
    if (folder + sizeof FILE_NAME / sizeof FILE_NAME[0] > size) {
        return false;
    }
    wcscpy(path + folder, FILE_NAME);
    return true;
}

bool StartMusicFileW(const wchar_t* path) {
    // PlaySoundW reports success for a file that is not there.
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    return PlaySoundW(path, nullptr, SND_FILENAME | SND_ASYNC | SND_LOOP | SND_NODEFAULT) != 0;
}

void StartMusic() {
    WaitKey();
    static wchar_t path[MAX_PATH * 4];
    if (GetMusicPathBesideProgram(path, sizeof path / sizeof path[0])) {
        StartMusicFileW(path); // silence when it cannot play
    }
}
