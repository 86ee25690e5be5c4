// The Windows console's key records in the key state.
#include <gtest/gtest.h>

#include <string>

#include "console/windows/windows_keys.h"

namespace {

constexpr WORD VK_SHIFT_KEY = 0x10;
constexpr WORD VK_A = 0x41;

// The record starts zeroed, so the scan code and control key state stay 0 and a case rests on the
// key code, the typed character and the repeat count alone.
INPUT_RECORD KeyRecord(WORD vk, wchar_t typed, bool down, WORD repeats = 1) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = repeats;
    record.Event.KeyEvent.wVirtualKeyCode = vk;
    record.Event.KeyEvent.uChar.UnicodeChar = typed;
    return record;
}

// Drains the queue to count it: the loop ends only when TakeWaitPart has nothing left, so a second
// call without new records would give 0.
int WaitParts(KeyState& keys) {
    int parts = 0;
    while (TakeWaitPart(keys)) {
        ++parts;
    }
    return parts;
}

struct PartsCase {
    const char* label;
    WORD vk;
    wchar_t typed;
    WORD repeats;
    // The total over all repeats, not per repeat: "a" held for 3 repeats gives 3.
    int parts;
};

// As _getch counts them: 224 and a code for a key with a two-part code, one
// character for a key that types one, nothing for a modifier alone.
void PrintTo(const PartsCase& c, std::ostream* os) {
    *os << c.label;
}

// The typed character alone can't settle the count: the right arrow and Shift both type 0, yet one
// gives 2 parts and the other none.
const PartsCase PARTS_CASES[] = {
    {"ArrowIsTwoParts", VK_RIGHT, 0, 1, 2},     {"F1IsTwoParts", VK_F1, 0, 1, 2},
    {"DeleteIsTwoParts", VK_DELETE, 0, 1, 2},   {"LetterIsOnePart", VK_A, L'a', 1, 1},
    {"EnterIsOnePart", VK_RETURN, L'\r', 1, 1}, {"ShiftAloneIsNone", VK_SHIFT_KEY, 0, 1, 0},
    {"RepeatsTypeAgain", VK_A, L'a', 3, 3},
};

class PartsTest : public ::testing::TestWithParam<PartsCase> {};

TEST_P(PartsTest, KeyDownQueuesTheKnownParts) {
    const PartsCase& c = GetParam();
    KeyState keys;
    ApplyInputRecord(keys, KeyRecord(c.vk, c.typed, true, c.repeats));
    // The release is applied before counting, so a part wrongly queued by a key going up would
    // make the total too high.
    ApplyInputRecord(keys, KeyRecord(c.vk, c.typed, false));
    EXPECT_EQ(WaitParts(keys), c.parts);
}

INSTANTIATE_TEST_SUITE_P(Keys, PartsTest, ::testing::ValuesIn(PARTS_CASES),
                         [](const ::testing::TestParamInfo<PartsCase>& p) {
                             return std::string(p.param.label);
                         });

TEST(KeyRecords, HeldFromDownToUp) {
    KeyState keys;
    ApplyInputRecord(keys, KeyRecord(VK_LEFT, 0, true));
    EXPECT_TRUE(SampleKey(keys, VK_LEFT));
    // No record arrives between the two samples, so this one can only be true because the key is
    // still down, not because of a fresh press.
    EXPECT_TRUE(SampleKey(keys, VK_LEFT)) << "still held";
    EXPECT_FALSE(SampleKey(keys, VK_RIGHT));
    ApplyInputRecord(keys, KeyRecord(VK_LEFT, 0, false));
    EXPECT_FALSE(SampleKey(keys, VK_LEFT));
}

// Under wine the release follows the press at once: the press still counts
// in the next sample, once.
TEST(KeyRecords, TapBetweenSamplesMovesOnce) {
    KeyState keys;
    ApplyInputRecord(keys, KeyRecord(VK_UP, 0, true));
    ApplyInputRecord(keys, KeyRecord(VK_UP, 0, false));
    EXPECT_TRUE(SampleKey(keys, VK_UP));
    EXPECT_FALSE(SampleKey(keys, VK_UP));
}

TEST(KeyRecords, FocusLostReleasesEveryKey) {
    KeyState keys;
    ApplyInputRecord(keys, KeyRecord(VK_DOWN, 0, true));
    ApplyInputRecord(keys, KeyRecord(VK_RIGHT, 0, true));
    // Neither key gets a release record, and neither press has been sampled yet. Losing the focus
    // must therefore clear the held state and the waiting press as well, unlike a quick tap, whose
    // press survives its release.
    INPUT_RECORD focus{};
    focus.EventType = FOCUS_EVENT;
    focus.Event.FocusEvent.bSetFocus = FALSE;
    ApplyInputRecord(keys, focus);
    EXPECT_FALSE(SampleKey(keys, VK_DOWN));
    EXPECT_FALSE(SampleKey(keys, VK_RIGHT));
}

} // namespace
