// The score file on Windows. The C runtime's O_APPEND seeks to the end and
// then writes, so two games saving at once can overwrite each other; a handle
// opened with FILE_APPEND_DATA and without FILE_WRITE_DATA makes the system
// put every WriteFile at the end, whole. Wine does not keep that promise
// between processes (one of twenty simultaneous saves is lost now and then),
// so saves of the same file also take turns through a named mutex.
#include "scores/score_file.h"

#include "platform/windows_api.h"

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <fcntl.h>
#include <io.h>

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

// Keeps `file` when it is a file on a disk; else closes it. A device (CON,
// NUL, a named pipe) would block the save or feed the board forever, so it
// counts as a file that cannot be opened.
HANDLE KeepIfDiskFile(HANDLE file) {
    if (file != INVALID_HANDLE_VALUE && GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

constexpr DWORD SHARING = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The score file for appending, created when missing. Read access lets the
// save look at the file's last byte; a file the player may append to but not
// read is still appended to, without that look.
HANDLE OpenForAppending() {
    HANDLE file = CreateFileW(SCORE_FILE, FILE_APPEND_DATA | FILE_READ_DATA, SHARING, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        file = CreateFileW(SCORE_FILE, FILE_APPEND_DATA, SHARING, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    return KeepIfDiskFile(file);
}

// Whether the file of `size` bytes has a last line without its line end, onto
// which a new record would be glued. False when that cannot be told.
bool LacksFinalNewline(HANDLE file, LONGLONG size) {
    if (size <= 0) {
        return false;
    }
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>((size - 1) & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>((size - 1) >> 32);
    char last = '\n';
    DWORD got = 0;
    return ReadFile(file, &last, 1, &got, &at) && got == 1 && last != '\n';
}

// Takes back the `written` bytes of a record that went out in part (a full
// disk), so that no torn record glues onto the next one. An append handle may
// not cut the file, so a second handle does, and only while those bytes are
// still the file's end.
void RemoveTornRecord(LONGLONG before, DWORD written) {
    HANDLE file =
        KeepIfDiskFile(CreateFileW(SCORE_FILE, FILE_WRITE_DATA | FILE_READ_ATTRIBUTES, SHARING,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    LARGE_INTEGER size;
    if (GetFileSizeEx(file, &size) && size.QuadPart == before + written) {
        FILE_END_OF_FILE_INFO end = {};
        end.EndOfFile.QuadPart = before;
        SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end);
    }
    CloseHandle(file);
}

// Writes `record` in one WriteFile, starting it on a line of its own; false
// unless all of it was written.
bool AppendRecord(HANDLE file, const char* record, size_t len) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) {
        return false;
    }
    char line[2 + MAX_RECORD];
    size_t length = 0;
    if (LacksFinalNewline(file, size.QuadPart)) {
        memcpy(line, SCORE_LINE_END, 2);
        length = 2;
    }
    memcpy(line + length, record, len);
    length += len;
    DWORD written = 0;
    if (WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr) && written == length) {
        return true;
    }
    if (written > 0) {
        RemoveTornRecord(size.QuadPart, written);
    }
    return false;
}

} // namespace

// Windows text files end their lines in CR LF; the board reads either.
const char SCORE_LINE_END[] = "\r\n";

bool AppendToScoreFile(const char* record, size_t len) {
    if (len == 0 || len > MAX_RECORD) {
        return false;
    }
    HANDLE turn = TakeSaveTurn();
    HANDLE file = OpenForAppending();
    bool saved = file != INVALID_HANDLE_VALUE && AppendRecord(file, record, len);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    GiveUpSaveTurn(turn);
    return saved;
}

FILE* OpenScoreFile() {
    HANDLE file = KeepIfDiskFile(CreateFileW(SCORE_FILE, GENERIC_READ, SHARING, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    // Binary: the board sees the CR of each line end and takes it as the
    // white space it is.
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        return nullptr;
    }
    FILE* stream = _fdopen(fd, "rb");
    if (stream == nullptr) {
        _close(fd);
    }
    return stream;
}
