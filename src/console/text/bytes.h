// Byte strings built in a caller's buffer: text and decimal numbers, with no
// library call and no locale, so that a signal handler may build them too
// (posix/terminal.cpp). The caller sees to the room.
#pragma once

#include <cstddef>

// Writes `value` in decimal so that it ends at `end`; returns its first byte.
inline char* FormatDecimal(int value, char* end) {
    // Magnitude in unsigned arithmetic, so INT_MIN needs no care.
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : value;
    char* d = end;
    do {
        *--d = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        *--d = '-';
    }
    return d;
}

// `text` (up to its NUL) at buffer[at]; returns where it ends.
inline size_t AppendString(char* buffer, size_t at, const char* text) {
    while (*text != '\0') {
        buffer[at++] = *text++;
    }
    return at;
}

// `value` in decimal at buffer[at]; returns where it ends.
inline size_t AppendDecimal(char* buffer, size_t at, int value) {
    char digits[12];
    char* end = digits + sizeof digits;
    for (const char* d = FormatDecimal(value, end); d < end; ++d) {
        buffer[at++] = *d;
    }
    return at;
}
