// The real console behind the device's table of calls (console_calls.h).
#include "console/windows/console_calls.h"

namespace {

HANDLE WINAPI OpenConsoleInput() {
    return CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

int64_t NowUs() {
    static LARGE_INTEGER frequency = {};
    if (frequency.QuadPart == 0) {
        QueryPerformanceFrequency(&frequency);
    }
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart / frequency.QuadPart * 1000000 +
           now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}

void SleepMs(DWORD ms) {
    Sleep(ms);
}

// Wine gives the console of a Unix terminal a window that it never shows.
bool IsTerminalConsole() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    bool wine = ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    HWND window = GetConsoleWindow();
    return wine && (window == nullptr || !IsWindowVisible(window));
}

} // namespace

ConsoleCalls console_calls = {
    GetStdHandle,
    OpenConsoleInput,
    GetConsoleMode,
    SetConsoleMode,
    GetConsoleScreenBufferInfo,
    GetConsoleCursorInfo,
    SetConsoleCursorInfo,
    SetConsoleCursorPosition,
    SetConsoleWindowInfo,
    WriteConsoleW,
    WriteFile,
    FillConsoleOutputCharacterW,
    FillConsoleOutputAttribute,
    WaitForSingleObject,
    ReadConsoleInputW,
    FlushConsoleInputBuffer,
    ReadConsoleW,
    GetConsoleProcessList,
    GetConsoleCP,
    GetConsoleOutputCP,
    SetConsoleCP,
    SetConsoleOutputCP,
    SetConsoleCtrlHandler,
    ExitProcess,
    IsTerminalConsole,
    NowUs,
    SleepMs,
};
