// The background music on Windows: winmm's own asynchronous looping player.
// The tune lies beside maze.exe, so an unzipped folder plays from anywhere.
// It is read into memory through CreateFileW and played from there: winmm
// opens a file by its name in the ANSI code page, so a folder whose name
// that code page cannot spell (Hangul under a Western locale) would play
// nothing, though the file opens.
#include "platform/windows_api.h"

#include "console/console.h"
#include "music/music.h"
#include "music/music_windows.h"

#include <cstring>
#include <cwchar>

namespace {

// Larger than any tune of ours; a bigger file is not read whole.
constexpr DWORD MAX_MUSIC_BYTES = 64u << 20;

} // namespace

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

const char* LoadMusicFileW(const wchar_t* path, size_t* size) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    char* bytes = nullptr;
    LARGE_INTEGER file_size = {};
    DWORD len = 0;
    if (GetFileSizeEx(file, &file_size) && file_size.QuadPart >= 12 &&
        file_size.QuadPart <= MAX_MUSIC_BYTES) {
        len = static_cast<DWORD>(file_size.QuadPart);
        bytes = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, len));
    }
    DWORD done = 0;
    bool whole = bytes != nullptr && ReadFile(file, bytes, len, &done, nullptr) && done == len;
    CloseHandle(file);
    // winmm reports success for any bytes it is to play in the background,
    // so what is not a RIFF WAVE file is refused here.
    if (!whole || memcmp(bytes, "RIFF", 4) != 0 || memcmp(bytes + 8, "WAVE", 4) != 0) {
        if (bytes != nullptr) {
            HeapFree(GetProcessHeap(), 0, bytes);
        }
        return nullptr;
    }
    *size = len;
    return bytes;
}

bool StartMusicFileW(const wchar_t* path) {
    size_t size = 0;
    // Kept for the life of the process: the player reads it while it loops.
    const char* tune = LoadMusicFileW(path, &size);
    if (tune == nullptr) {
        return false;
    }
    return PlaySoundW(reinterpret_cast<LPCWSTR>(tune), nullptr,
                      SND_MEMORY | SND_ASYNC | SND_LOOP | SND_NODEFAULT) != 0;
}

void StartMusic() {
    WaitKey();
    static wchar_t path[MAX_PATH * 4];
    if (GetMusicPathBesideProgram(path, sizeof path / sizeof path[0])) {
        StartMusicFileW(path); // silence when it cannot play
    }
}
