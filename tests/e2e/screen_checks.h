// Checks of what a game left in its terminal, shared by the end-to-end tests.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "harness.h"

namespace e2e {

// The terminal is left as the program found it: same termios, cursor shown,
// every mode it turned on turned off again.
inline void ExpectTerminalRestored(const Terminal& term) {
    EXPECT_EQ(TermiosDiff(term.InitialTermios(), term.CurrentTermios()), "");
    EXPECT_TRUE(term.CursorVisible());
    const std::string& out = term.Output();
    EXPECT_NE(out.rfind("\x1b[?25h"), std::string::npos);
    EXPECT_GT(out.rfind("\x1b[?25h") + 1, out.rfind("\x1b[?25l") + 1) << "cursor left hidden";
    for (const char* mode : {"\x1b[?1004", "\x1b[?2026"}) {
        size_t on = out.rfind(std::string(mode) + "h");
        size_t off = out.rfind(std::string(mode) + "l");
        if (on != std::string::npos) {
            EXPECT_TRUE(off != std::string::npos && off > on) << "mode left on: " << mode + 2;
        }
    }
}

// Text of the screen with its rows joined, so a line that wrapped reads whole.
inline std::string Joined(const Terminal& term) {
    std::string text;
    for (int row = 0; row < term.Rows(); row++) {
        text += term.Row(row);
    }
    return text;
}

} // namespace e2e
