// The score file on Windows. The C runtime's O_APPEND seeks to the end and
// then writes, so two games saving at once can overwrite each other; a handle
// opened with FILE_APPEND_DATA alone makes the system put every WriteFile at
// the end, whole. Wine does not keep that promise between processes (one of
// twenty simultaneous saves is lost now and then), so saves of the same file
// also take turns through a named mutex.
#include "score_file.h"

#include "console/windows_api.h"

#include <cwchar>
#include <cwctype>

namespace {

constexpr const wchar_t* SCORE_FILE = L"score.txt";
constexpr DWORD TURN_WAIT_MS = 5000;

// A mutex named after the file's full path, held while appending; nullptr
// when none could be had (the append then goes ahead alone).
HANDLE TakeSaveTurn() {
    wchar_t name[MAX_PATH + 32] = L"maze-score-file:";
    size_t prefix = wcslen(name);
    DWORD len = GetFullPathNameW(SCORE_FILE, MAX_PATH, name + prefix, nullptr);
    if (len == 0 || len >= MAX_PATH) {
        return nullptr;
    }
    for (wchar_t* c = name + prefix; *c != L'\0'; ++c) {
        *c = *c == L'\\' ? L'/' : static_cast<wchar_t>(towlower(*c)); // no \ in a name
    }
    HANDLE turn = CreateMutexW(nullptr, FALSE, name);
    if (turn != nullptr && WaitForSingleObject(turn, TURN_WAIT_MS) == WAIT_TIMEOUT) {
        CloseHandle(turn);
        return nullptr;
    }
    return turn;
}

void GiveUpSaveTurn(HANDLE turn) {
    if (turn != nullptr) {
        ReleaseMutex(turn);
        CloseHandle(turn);
    }
}

} // namespace

// Windows text files end their lines in CR LF; the board reads either.
const char SCORE_LINE_END[] = "\r\n";

bool AppendToScoreFile(const char* bytes, size_t len) {
    HANDLE turn = TakeSaveTurn();
    HANDLE file = CreateFileW(SCORE_FILE, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool opened = file != INVALID_HANDLE_VALUE;
    if (opened) {
        DWORD written = 0;
        WriteFile(file, bytes, static_cast<DWORD>(len), &written, nullptr);
        CloseHandle(file);
    }
    GiveUpSaveTurn(turn);
    return opened;
}

FILE* OpenScoreFile() {
    DWORD attributes = GetFileAttributesW(SCORE_FILE);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return nullptr;
    }
    // Binary: the board sees the CR of each line end and takes it as the
    // white space it is.
    return _wfopen(SCORE_FILE, L"rb");
}
