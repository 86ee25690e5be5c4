// Virtual-key codes: every key IsKeyDown can name, with the numbers of the
// keyboard the game was made for. They are kept here and nowhere else, so
// that a platform whose own headers define the same names has one place to
// reconcile them.
#pragma once

// The four arrow keys, as the game samples them.
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;

inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_PRIOR = 0x21; // Page Up
inline constexpr int VK_NEXT = 0x22;  // Page Down
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_INSERT = 0x2D;
inline constexpr int VK_DELETE = 0x2E;
inline constexpr int VK_F1 = 0x70; // F1 .. F12 are VK_F1 + 0 .. 11

// Codes are below this; letters and digits are their upper-case ASCII.
inline constexpr int VK_COUNT = 256;
