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

// The calls that change what the console shows go one at a time, and a way
// out takes the turn for good (HoldConsoleOutput), so the process never ends
// in the middle of one. Wine's console of a Unix terminal draws each change
// with the terminal's cursor hidden, and it is in the game's job: where the
// session ends with the game, its hang-up cut the console off mid-change
// and left the cursor hidden.
CRITICAL_SECTION* NewSection() {
    static CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    return &section;
}

CRITICAL_SECTION* OutputTurn() {
    static CRITICAL_SECTION* turn = NewSection();
    return turn;
}

template <auto CALL, typename... Args> BOOL WINAPI InTurn(Args... args) {
    EnterCriticalSection(OutputTurn());
    BOOL done = CALL(args...);
    LeaveCriticalSection(OutputTurn());
    return done;
}

} // namespace

void HoldConsoleOutput() {
    EnterCriticalSection(OutputTurn());
}

ConsoleCalls console_calls = {
    GetStdHandle,
    OpenConsoleInput,
    GetConsoleMode,
    SetConsoleMode,
    GetConsoleScreenBufferInfo,
    GetConsoleCursorInfo,
    InTurn<SetConsoleCursorInfo>,
    InTurn<SetConsoleCursorPosition>,
    InTurn<SetConsoleWindowInfo>,
    InTurn<WriteConsoleW>,
    WriteFile,
    InTurn<FillConsoleOutputCharacterW>,
    InTurn<FillConsoleOutputAttribute>,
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
