// Placeholder terminal console: plain stdio, to be replaced.
#include "console.h"

#include <cstdarg>
#include <cstdio>

void PrintText(const char* text, ...) {
    va_list args;
    va_start(args, text);
    vprintf(text, args);
    va_end(args);
    fflush(stdout);
}
void MoveCursor(int x, int y) {
    if (x >= 0 && y >= 0) {
        printf("\x1b[%d;%dH", y + 1, x + 1);
    }
}
void ClearScreen() { printf("\x1b[H\x1b[2J"); }
void WaitKey() { getchar(); }
bool IsKeyDown(int) { return false; }
bool OpenConsole() { return true; }
void ReadName(char* name, size_t size) {
    if (size > 0) {
        name[0] = '\0';
    }
    if (scanf("%99s", name) != 1) {
        name[0] = '\0';
    }
}
void StartRawMode() {}
