// A Windows program for the windowed-console tests: starts a game in a
// console of its own (a window, under wine with a display) and logs what
// that console's window shows each time it changes, so that a test on the
// Linux side can read a console that is no terminal.
//
// console_host LOG ATTACH_DELAY_MS PROGRAM [ARGS...]
//
// The log gets, for every change, a line "@MS COL ROW COLS ROWS" (the wall
// clock in milliseconds since 1970, which the test on the Linux side shares
// under wine, so that it can time what it sees from the keys it sends; the
// cursor in the window, the window's size) and the window's
// rows in UTF-8, trailing blanks dropped; and "exit CODE" when the game ends.
// Before the delay it does not join the console, so that the game starts
// alone on it, as when Explorer starts it.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// A FILETIME counts 100 ns from 1601; the Unix clock starts 11,644,473,600 s
// later.
long long UnixMs() {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    unsigned long long ticks =
        (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return static_cast<long long>((ticks - 116444736000000000ULL) / 10000);
}

std::string Utf8(const wchar_t* text, int len) {
    std::string out(static_cast<size_t>(len) * 4, '\0');
    int n = WideCharToMultiByte(CP_UTF8, 0, text, len, out.data(), static_cast<int>(out.size()),
                                nullptr, nullptr);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// What the window shows, with its header line; empty when it cannot be read.
std::string Picture(HANDLE console) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console, &info)) {
        return {};
    }
    SMALL_RECT window = info.srWindow;
    int cols = window.Right - window.Left + 1;
    int rows = window.Bottom - window.Top + 1;
    char header[96];
    snprintf(header, sizeof header, "%d %d %d %d\n", info.dwCursorPosition.X - window.Left,
             info.dwCursorPosition.Y - window.Top, cols, rows);
    std::string picture = header;
    static CHAR_INFO cells[512 * 256];
    if (cols <= 0 || rows <= 0 || cols * rows > 512 * 256) {
        return picture;
    }
    COORD size = {static_cast<SHORT>(cols), static_cast<SHORT>(rows)};
    SMALL_RECT area = window;
    if (!ReadConsoleOutputW(console, cells, size, COORD{0, 0}, &area)) {
        return {};
    }
    std::wstring row;
    for (int y = 0; y < rows; ++y) {
        row.clear();
        for (int x = 0; x < cols; ++x) {
            const CHAR_INFO& cell = cells[y * cols + x];
            if ((cell.Attributes & COMMON_LVB_TRAILING_BYTE) == 0) {
                row += cell.Char.UnicodeChar != 0 ? cell.Char.UnicodeChar : L' ';
            }
        }
        row.erase(row.find_last_not_of(L' ') + 1);
        picture += Utf8(row.data(), static_cast<int>(row.size())) + "\n";
    }
    return picture;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: console_host LOG ATTACH_DELAY_MS PROGRAM [ARGS...]\n");
        return 2;
    }
    FILE* log = _wfopen(argv[1], L"wb");
    if (log == nullptr) {
        return 2;
    }
    std::wstring command;
    for (int i = 3; i < argc; ++i) {
        command += (i > 3 ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
    }
    // The game in a job that ends it when this host ends, however it ends:
    // the tests share one wine server, which would keep a game whose test
    // is over, and its window, which would take the next game's keys.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job == nullptr ||
        !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        fprintf(log, "no job: %lu\n", GetLastError());
        return 2;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION game = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_CONSOLE | CREATE_SUSPENDED, nullptr, nullptr, &startup, &game) ||
        !AssignProcessToJobObject(job, game.hProcess) ||
        ResumeThread(game.hThread) == static_cast<DWORD>(-1)) {
        fprintf(log, "cannot start: %lu\n", GetLastError());
        return 2;
    }
    Sleep(static_cast<DWORD>(_wtoi(argv[2])));
    FreeConsole();
    HANDLE console = INVALID_HANDLE_VALUE;
    std::string shown;
    for (;;) {
        bool ended = WaitForSingleObject(game.hProcess, 2) == WAIT_OBJECT_0;
        if (console == INVALID_HANDLE_VALUE && AttachConsole(game.dwProcessId)) {
            console =
                CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        }
        if (console != INVALID_HANDLE_VALUE) {
            std::string picture = Picture(console);
            if (!picture.empty() && picture != shown) {
                fprintf(log, "@%lld %s", UnixMs(), picture.c_str());
                fflush(log);
                shown = picture;
            }
        }
        if (ended) {
            DWORD code = 0;
            GetExitCodeProcess(game.hProcess, &code);
            fprintf(log, "exit %lu\n", code);
            fclose(log);
            return 0;
        }
    }
}
