/*
 * A linear search through inclusive code point ranges settles the width.
 */
#include "wide_chars.h"

bool IsWideCodePoint(uint32_t cp) {
    static constexpr uint32_t WIDE[][2] = {
        {0x1100, 0x115F}, {0x3000, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF},
        {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
        {0xFE30, 0xFE4F}, {0xFF01, 0xFF60}, {0xFFE0, 0xFFE6},
    };
    // Both ends count: U+303E is wide, U+303F falls between two ranges.
    for (const auto& range : WIDE) {
        if (cp >= range[0] && cp <= range[1]) {
            return true;
        }
    }
    return false;
}
