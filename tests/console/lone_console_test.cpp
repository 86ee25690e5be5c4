// When the game waits for a key before its console closes: only when it is
// alone on a console window of its own.
#include "console/windows/lone_console.h"

#include <gtest/gtest.h>

namespace {

struct LoneCase {
    const char* label;
    ConsoleOwners owners;
    bool waits;
};

void PrintTo(const LoneCase& c, std::ostream* os) {
    *os << c.label;
}

const LoneCase LONE_CASES[] = {
    // A double click in Explorer: a new console window for the game alone.
    {"StartedByExplorer", {1, true, false}, true},
    // cmd, PowerShell, Windows Terminal's shell: the shell shares the console.
    {"StartedFromAShell", {2, true, false}, false},
    {"StartedByAScriptInAShell", {3, true, false}, false},
    // The board went to a file: nobody reads it in the window.
    {"OutputToAFile", {1, false, false}, false},
    // wine run from a shell: the terminal stays.
    {"WineInATerminal", {1, true, true}, false},
    // The count failed: no wait rather than a window that never closes.
    {"CountFailed", {0, true, false}, false},
};

class LoneConsole : public testing::TestWithParam<LoneCase> {};

TEST_P(LoneConsole, WaitsOnlyWhenTheWindowClosesWithTheGame) {
    EXPECT_EQ(WaitsBeforeClosing(GetParam().owners), GetParam().waits);
}

INSTANTIATE_TEST_SUITE_P(Owners, LoneConsole, testing::ValuesIn(LONE_CASES),
                         [](const testing::TestParamInfo<LoneCase>& p) {
                             return std::string(p.param.label);
                         });

TEST(LoneConsole, ModifiersAloneCloseNothing) {
    for (WORD vk : {0x10, 0x11, 0x12, 0x14, 0x5B, 0x5C, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}) {
        EXPECT_TRUE(IsModifierKey(vk)) << vk;
    }
    for (WORD vk : {0x0D, 0x20, 0x1B, 0x25, 0x28, 0x41, 0x5A, 0x70}) {
        EXPECT_FALSE(IsModifierKey(vk)) << vk;
    }
}

} // namespace
