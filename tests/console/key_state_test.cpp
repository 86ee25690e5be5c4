// The key state and the probe's replies, fed with the bytes real terminals
// send.
#include "console/keys/key_state.h"
#include "console/vt/terminal_keyboard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Random bytes in random chunks at growing times: nothing crashes, every
// event is well formed, and a key just released is never down.
TEST(KeyDecoder, RandomInputKeepsTheStateSound) {
    Keyboard keyboard;
    KeyState& keys = keyboard.keys;
    keys.reports_releases = true;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245 + 12345;
        return (seed >> 16) & 0x7FFF;
    };
    const char alphabet[] = "\x1b[O;:?<0123456789ABCDHFPQRSu~cIZ\x80\xc3\xe0\xff\r a";
    unsigned char chunk[64];
    int64_t now = 0;
    for (int round = 0; round < 5000; ++round) {
        size_t len = next() % sizeof chunk;
        for (size_t i = 0; i < len; ++i) {
            chunk[i] = static_cast<unsigned char>(
                next() % 3 == 0 ? next() & 0xFF : alphabet[next() % (sizeof alphabet - 1)]);
        }
        now += next() % 80;
        FeedKeys(keyboard, chunk, len, now);
        ASSERT_GE(keys.wait_parts, 0);
        ASSERT_LE(keys.wait_parts, MAX_WAIT_PARTS);
        ASSERT_GE(GlyphColumns(keyboard.probe), 0);
    }
    KeyEvent release;
    release.action = KeyAction::RELEASE;
    release.vk = VK_DOWN;
    keys.down[VK_DOWN] = true;
    ApplyKeyEvent(keys, release);
    EXPECT_FALSE(keys.down[VK_DOWN]);
}

void Feed(Keyboard& keyboard, const std::string& bytes) {
    FeedKeys(keyboard, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0);
}

TEST(KeyState, PlainTerminalCountsAKeyOncePerPress) {
    Keyboard keyboard;
    KeyState& keys = keyboard.keys;
    EXPECT_FALSE(SampleKey(keys, VK_DOWN));
    Feed(keyboard, "\x1b[B");
    EXPECT_TRUE(SampleKey(keys, VK_DOWN));
    EXPECT_FALSE(SampleKey(keys, VK_DOWN)); // no release comes: one sample only
    // Two repeats between two samples still count once: one move per frame.
    Feed(keyboard, "\x1b[B\x1b[B");
    EXPECT_TRUE(SampleKey(keys, VK_DOWN));
    EXPECT_FALSE(SampleKey(keys, VK_DOWN));
    // Each key has its own latch; sampling one leaves the others.
    Feed(keyboard, "\x1b[A\x1b[D");
    EXPECT_FALSE(SampleKey(keys, VK_RIGHT));
    EXPECT_TRUE(SampleKey(keys, VK_LEFT));
    EXPECT_TRUE(SampleKey(keys, VK_UP));
    EXPECT_FALSE(keys.down[VK_UP]);
}

TEST(KeyState, KittyKeyIsDownFromPressToRelease) {
    Keyboard keyboard;
    KeyState& keys = keyboard.keys;
    keys.reports_releases = true;
    Feed(keyboard, "\x1b[B");
    for (int frame = 0; frame < 5; ++frame) {
        EXPECT_TRUE(SampleKey(keys, VK_DOWN)) << frame;
        Feed(keyboard, "\x1b[1;1:2B"); // repeats while held
    }
    Feed(keyboard, "\x1b[1;1:3B");
    EXPECT_FALSE(SampleKey(keys, VK_DOWN)); // a repeat before the release adds no move
    // A tap whose press and release fall between two samples moves once.
    Feed(keyboard, "\x1b[C\x1b[1;1:3C");
    EXPECT_TRUE(SampleKey(keys, VK_RIGHT));
    EXPECT_FALSE(SampleKey(keys, VK_RIGHT));
    // Two keys held together are both down.
    Feed(keyboard, "\x1b[D\x1b[C");
    EXPECT_TRUE(SampleKey(keys, VK_LEFT));
    EXPECT_TRUE(SampleKey(keys, VK_RIGHT));
    EXPECT_TRUE(SampleKey(keys, VK_LEFT));
}

// A key still held when a key wait ends counts as up until it is let go,
// its repeats included; a press after the release counts again: in a kitty
// and a win32-input-mode terminal.
TEST(KeyState, AKeyHeldThroughTheEndOfAKeyWaitCountsOnlyAfterItsRelease) {
    struct Case {
        const char* name;
        const char* press;
        const char* repeat;
        const char* release;
        bool kitty;
    };
    const Case CASES[] = {
        {"kitty", "\x1b[1;1:1A", "\x1b[1;1:2A", "\x1b[1;1:3A", true},
        {"win32", "\x1b[38;72;0;1;0;1_", "\x1b[38;72;0;1;0;1_", "\x1b[38;72;0;0;0;1_", false},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Keyboard keyboard;
        KeyState& keys = keyboard.keys;
        keys.reports_releases = c.kitty;
        Feed(keyboard, c.press);
        ASSERT_TRUE(TakeWaitPart(keys));
        SpendHeldKeys(keys);
        EXPECT_FALSE(KeyCounts(keys, VK_UP));
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_FALSE(SampleKey(keys, VK_UP)) << frame;
            Feed(keyboard, c.repeat);
        }
        EXPECT_FALSE(SampleKey(keys, VK_UP));
        EXPECT_TRUE(keys.down[VK_UP]); // still held, as the keyboard says
        Feed(keyboard, c.release);
        EXPECT_FALSE(SampleKey(keys, VK_UP));
        Feed(keyboard, c.press); // a later press moves, while it is held
        EXPECT_TRUE(SampleKey(keys, VK_UP));
        EXPECT_TRUE(SampleKey(keys, VK_UP));
        // Spent again; a focus loss lets go of a spent key too.
        SpendHeldKeys(keys);
        EXPECT_FALSE(SampleKey(keys, VK_UP));
        ApplyKeyEvent(keys, KeyEvent{KeyEventType::FOCUS_OUT});
        EXPECT_FALSE(keys.spent[VK_UP]);
        EXPECT_FALSE(keys.down[VK_UP]);
    }
}

// Arrows on a terminal that reports no releases, by the X server's word:
// each step is bytes from the terminal (perhaps none), what the X server
// reports of Down when they are read, and whether Down then counts in a
// frame's sample (or no sample).
TEST(KeyState, AnArrowPressedWhileTheXServerHasItDownIsHeldUntilItHasItUp) {
    enum Report { UNKNOWN, UP, DOWN };
    enum Sample { NONE, NO, YES };
    struct Step {
        const char* bytes;
        Report report;
        Sample sample;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case CASES[] = {
        {"held, its repeats add nothing, let go",
         {{"\x1b[B", DOWN, YES},
          {"", DOWN, YES},
          {"\x1b[B\x1b[B", DOWN, YES},
          {"\x1b[B", UP, NO},
          {"", UP, NO}}},
        {"a tap: up by the time its press is read", {{"\x1b[B", UP, YES}, {"", UP, NO}}},
        {"let go before the frame: the press still counts once",
         {{"\x1b[B", DOWN, NONE}, {"", UP, YES}, {"", UP, NO}}},
        {"no report (no display, focus elsewhere): a press, once",
         {{"\x1b[B", UNKNOWN, YES}, {"", UNKNOWN, NO}}},
        {"the report lost while held lets go",
         {{"\x1b[B", DOWN, YES}, {"", UNKNOWN, NO}, {"\x1b[B", UNKNOWN, YES}}},
        {"a focus report out lets go", {{"\x1b[B", DOWN, YES}, {"\x1b[O", DOWN, NO}}},
        {"pressed again after the release",
         {{"\x1b[B", DOWN, YES}, {"", UP, NO}, {"\x1bOB", DOWN, YES}, {"", DOWN, YES}}},
        {"another arrow's press holds no Down", {{"\x1b[A", DOWN, NO}, {"", DOWN, NO}}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Keyboard keyboard;
        KeyState& keys = keyboard.keys;
        int step = 0;
        for (const Step& s : c.steps) {
            ArrowsReport report;
            report.known = s.report != UNKNOWN;
            report.down[3] = s.report == DOWN; // Down, by ARROW_VKS
            keyboard.arrows = report;
            Feed(keyboard, s.bytes);
            LetGoArrows(keys, report);
            if (s.sample != NONE) {
                EXPECT_EQ(SampleKey(keys, VK_DOWN), s.sample == YES) << "step " << step;
            }
            ++step;
        }
    }
}

// A terminal that reports releases, or a win32-input-mode record, is judged
// by its own releases: the X server's report changes nothing.
TEST(KeyState, TerminalsWithReleasesIgnoreTheXServersReport) {
    ArrowsReport down;
    down.known = true;
    down.down[3] = true;
    Keyboard kitty;
    kitty.keys.reports_releases = true;
    kitty.arrows = down;
    Feed(kitty, "\x1b[1;1:1B\x1b[1;1:3B");
    EXPECT_FALSE(kitty.keys.held_by_x[VK_DOWN]);
    EXPECT_FALSE(kitty.keys.down[VK_DOWN]);
    Keyboard win32;
    win32.arrows = down;
    Feed(win32, "\x1b[40;80;0;1;0;1_\x1b[40;80;0;0;0;1_");
    EXPECT_FALSE(win32.keys.held_by_x[VK_DOWN]);
    EXPECT_FALSE(win32.keys.down[VK_DOWN]);
}

TEST(KeyState, FocusOutReleasesEveryKey) {
    for (bool kitty : {false, true}) {
        Keyboard keyboard;
        KeyState& keys = keyboard.keys;
        keys.reports_releases = kitty;
        Feed(keyboard, "\x1b[B\x1b[D\x1b[O");
        EXPECT_FALSE(SampleKey(keys, VK_DOWN)) << kitty;
        EXPECT_FALSE(SampleKey(keys, VK_LEFT)) << kitty;
    }
}

TEST(KeyState, KeyWaitPartsCountPressesOfTypingAndTwoPartKeys) {
    struct PartsCase {
        const char* bytes;
        int parts;
    };
    const PartsCase cases[] = {
        {"a", 1},
        {"\r", 1},
        {"\x1b[A", 2},
        {"\x1b[15~", 2},
        {"\x1b[13u\x1b[13;1:3u", 1},       // one Enter: press and release
        {"\x1b[13;1:2u", 0},               // repeat only
        {"\x1b[57441u\x1b[57441;2:3u", 0}, // Shift alone
        {"\x1b[57358u", 0},                // Caps Lock alone
        {"\x1b[25~", 0},                   // F13
        {"\x1b[I\x1b[O", 0},
        {"\x1b[27u", 1},
    };
    for (const PartsCase& c : cases) {
        Keyboard keyboard;
        KeyState& keys = keyboard.keys;
        keys.reports_releases = true;
        Feed(keyboard, c.bytes);
        EXPECT_EQ(keys.wait_parts, c.parts) << testing::PrintToString(c.bytes);
    }
    Keyboard keyboard;
    KeyState& keys = keyboard.keys;
    Feed(keyboard, "\x1b[Ab");
    EXPECT_TRUE(TakeWaitPart(keys));
    EXPECT_TRUE(TakeWaitPart(keys));
    EXPECT_TRUE(TakeWaitPart(keys));
    EXPECT_FALSE(TakeWaitPart(keys));
    for (int i = 0; i < 100; ++i) {
        Feed(keyboard, "\x1b[A");
    }
    EXPECT_EQ(keys.wait_parts, MAX_WAIT_PARTS);
}

TEST(KeyState, ControlKeysOfTheKittyProtocolStandForSignals) {
    struct SignalCase {
        const char* bytes;
        KeySignal signal;
    };
    const SignalCase cases[] = {
        {"\x1b[99;5u", KeySignal::INTERRUPT},  {"\x1b[99;6u", KeySignal::INTERRUPT}, // with Shift
        {"\x1b[99;69u", KeySignal::INTERRUPT},                                       // Caps Lock on
        {"\x1b[92;5u", KeySignal::QUIT},       {"\x1b[122;5u", KeySignal::SUSPEND},
        {"\x1b[99;5:3u", KeySignal::NONE}, // the release
        {"\x1b[99;5:2u", KeySignal::NONE},     {"\x1b[99u", KeySignal::NONE},
        {"\x1b[99;7u", KeySignal::NONE}, // Ctrl+Alt+C
        {"\x1b[100;5u", KeySignal::NONE},
    };
    for (const SignalCase& c : cases) {
        Keyboard keyboard;
        KeyState& keys = keyboard.keys;
        keys.reports_releases = true;
        Feed(keyboard, c.bytes);
        EXPECT_EQ(keyboard.signal, c.signal) << testing::PrintToString(c.bytes);
        if (c.signal != KeySignal::NONE) {
            EXPECT_EQ(keys.wait_parts, 0);
        }
    }
}

// win32-input-mode reports releases though the kitty protocol is not there:
// a key is down from its first record to its release, Enter passes one key
// wait and an arrow both, modifiers alone none, and the control keys stand
// for their signals.
TEST(KeyState, Win32RecordsHoldKeysCountWaitsAndStandForSignals) {
    struct Win32Case {
        const char* bytes;
        int parts;
        KeySignal signal;
        bool down_held; // Down counts as held after the bytes, sample after sample
    };
    const Win32Case cases[] = {
        {"\x1b[40;80;0;1;256;1_", 2, KeySignal::NONE, true},
        {"\x1b[40;80;0;1;256;1_\x1b[40;80;0;1;256;1_", 2, KeySignal::NONE, true}, // repeat
        {"\x1b[40;80;0;1;256;1_\x1b[40;80;0;0;256;1_", 2, KeySignal::NONE, false},
        {"\x1b[40;80;0;1;256;1_\x1b[O", 2, KeySignal::NONE, false}, // focus lost
        {"\x1b[13;28;13;1;0;1_\x1b[13;28;13;0;0;1_", 1, KeySignal::NONE, false},
        {"\x1b[231;0;54620;1;0;1_", 1, KeySignal::NONE, false},
        {"\x1b[16;42;0;1;16;1_\x1b[17;29;0;1;24;1_\x1b[17;29;0;0;16;1_\x1b[16;42;0;0;0;1_", 0,
         KeySignal::NONE, false},
        {"\x1b[67;46;3;1;8;1_", 0, KeySignal::INTERRUPT, false},
        {"\x1b[220;43;28;1;8;1_", 0, KeySignal::QUIT, false},
        {"\x1b[90;44;26;1;8;1_", 0, KeySignal::SUSPEND, false},
        {"\x1b[67;46;3;1;10;1_", 1, KeySignal::NONE, false}, // Ctrl+Alt+C
        {"\x1b[67;46;3;0;8;1_", 0, KeySignal::NONE, false},  // the release
    };
    for (const Win32Case& c : cases) {
        Keyboard keyboard;
        KeyState& keys = keyboard.keys;
        Feed(keyboard, c.bytes);
        EXPECT_EQ(keys.wait_parts, c.parts) << testing::PrintToString(c.bytes);
        EXPECT_EQ(keyboard.signal, c.signal) << testing::PrintToString(c.bytes);
        SampleKey(keys, VK_DOWN);
        EXPECT_EQ(SampleKey(keys, VK_DOWN), c.down_held) << testing::PrintToString(c.bytes);
    }
}

// After the push, the answer to the flags query decides: releases are
// reported from then on only if its flags have the event types.
TEST(KeyState, TheFlagsAnswerAfterThePushDecidesWhetherReleasesAreReported) {
    struct FlagsCase {
        const char* reply;
        bool kitty;
    };
    const FlagsCase cases[] = {
        {"\x1b[?11u", true}, {"\x1b[?15u", true}, {"\x1b[?1u", false}, {"\x1b[?0u", false}};
    for (const FlagsCase& c : cases) {
        Keyboard keyboard;
        KeyState& keys = keyboard.keys;
        keyboard.probe.attributes_reply = true; // the probe is over
        AwaitKittyFlags(keyboard);
        Feed(keyboard, c.reply);
        EXPECT_EQ(keys.reports_releases, c.kitty) << c.reply;
        Feed(keyboard, "\x1b[B");
        EXPECT_EQ(keys.down[VK_DOWN], c.kitty) << c.reply;
        EXPECT_TRUE(SampleKey(keys, VK_DOWN)) << c.reply;
        EXPECT_EQ(SampleKey(keys, VK_DOWN), c.kitty) << c.reply;
        // Only the answer to the query after the push decides.
        Feed(keyboard, c.kitty ? "\x1b[?0u" : "\x1b[?11u");
        EXPECT_EQ(keys.reports_releases, c.kitty) << c.reply;
    }
}

// A kitty terminal found by the probe's late answer, over a slow link: the
// bytes as the game reads them, in one read or in several. The game pushes
// the flags and asks for them; an arrow pressed before the terminal saw
// the push comes as "CSI B" with no release, and so does an arrow pressed
// after it (its release then follows). Until the answer each press counts
// once; from the answer on a press holds its key until its release.
TEST(KeyState, KeysBeforeTheAnswerToTheFlagsQueryCountOncePerPress) {
    constexpr char PROBE_ANSWER[] = "\x1b[5;1R\x1b[5;2R\x1b[?0u\x1b[?62;22c";
    constexpr char FLAGS_ANSWER[] = "\x1b[?11u\x1b[?62;22c";
    struct Case {
        const char* name;
        std::vector<std::string> reads; // after the push
        bool down_held;                 // VK_DOWN held at the end
    };
    const Case cases[] = {
        {"legacy press alone", {"\x1b[B"}, false},
        {"legacy press, then the answer", {"\x1b[B", FLAGS_ANSWER}, false},
        {"legacy press and the answer in one read", {std::string("\x1b[B") + FLAGS_ANSWER}, false},
        {"a tap after the push, before the answer", {"\x1b[B\x1b[1;1:3B", FLAGS_ANSWER}, false},
        {"a press after the answer, in the same read",
         {std::string("\x1b[B") + FLAGS_ANSWER + "\x1b[B"},
         true},
        {"a press after the answer, released", {FLAGS_ANSWER, "\x1b[B", "\x1b[1;1:3B"}, false},
        {"the answer split across reads", {"\x1b[B\x1b[?1", "1u\x1b[?62;22c\x1b[B"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Keyboard keyboard;
        KeyState& keys = keyboard.keys;
        keyboard.decoder.cursor_reports_due = 2;
        keyboard.decoder.attributes_due = 1;
        Feed(keyboard, PROBE_ANSWER);
        ASSERT_TRUE(keyboard.probe.flags_reply);
        AwaitKittyFlags(keyboard);
        ++keyboard.decoder.attributes_due;
        for (const std::string& read : c.reads) {
            Feed(keyboard, read);
        }
        EXPECT_TRUE(SampleKey(keys, VK_DOWN)); // each sequence has a press
        EXPECT_EQ(SampleKey(keys, VK_DOWN), c.down_held);
        EXPECT_EQ(keys.down[VK_DOWN], c.down_held);
    }
}

// An arrow that passed the title's key wait before the answer is not held
// into the maze: the first press there counts, and holds once answered.
TEST(KeyState, AnArrowThatEndedAKeyWaitBeforeTheAnswerLeavesTheNextPressCounting) {
    Keyboard keyboard;
    KeyState& keys = keyboard.keys;
    keyboard.probe.attributes_reply = true;
    AwaitKittyFlags(keyboard);
    Feed(keyboard, "\x1b[B"); // sent before the terminal saw the push
    ASSERT_TRUE(TakeWaitPart(keys));
    SpendHeldKeys(keys);
    Feed(keyboard, "\x1b[?11u\x1b[?62;22c");
    EXPECT_FALSE(KeyCounts(keys, VK_DOWN));
    Feed(keyboard, "\x1b[B");
    EXPECT_TRUE(SampleKey(keys, VK_DOWN));
    EXPECT_TRUE(SampleKey(keys, VK_DOWN)); // held
    Feed(keyboard, "\x1b[1;1:3B");
    EXPECT_FALSE(SampleKey(keys, VK_DOWN));
}

TEST(KeyState, ProbeRepliesGiveTheGlyphWidthAndTheProtocol) {
    struct ProbeCase {
        const char* bytes;
        int columns;
        bool kitty;
        bool attributes;
    };
    const ProbeCase cases[] = {
        {"\x1b[5;1R\x1b[5;3R\x1b[?0u\x1b[?62;22c", 2, true, true},
        {"\x1b[5;34R\x1b[5;35R\x1b[?62c", 1, false, true},
        {"\x1b[?62c\x1b[?1u", 0, false, true},         // flags after the attributes: no probe reply
        {"\x1b[30;100R\x1b[30;100R", 0, false, false}, // clipped at the right margin
        {"\x1b[3;99R\x1b[4;3R", 0, false, false},      // wrapped
        {"\x1b[1;2R", 0, false, false},                // the second report not yet come
        {"", 0, false, false},
    };
    for (const ProbeCase& c : cases) {
        Keyboard keyboard;
        KeyState& keys = keyboard.keys;
        keyboard.decoder.cursor_reports_due = 2;
        keyboard.decoder.attributes_due = 1;
        Feed(keyboard, c.bytes);
        EXPECT_EQ(GlyphColumns(keyboard.probe), c.columns) << testing::PrintToString(c.bytes);
        EXPECT_EQ(keyboard.probe.flags_reply, c.kitty) << testing::PrintToString(c.bytes);
        EXPECT_EQ(keyboard.probe.attributes_reply, c.attributes) << testing::PrintToString(c.bytes);
        EXPECT_EQ(keys.wait_parts, 0);
    }
}

} // namespace

namespace {

// A key that raises a signal or asks for a repaint is still held only where
// its release will be reported: a held key pressed again in a form that
// reports no release (a kitty Ctrl+C on a terminal not in that mode) is no
// longer down.
TEST(KeyState, ASignalKeyKeepsNoKeyDownThatNoReleaseWillEnd) {
    KeyEvent held;
    held.vk = 'C';
    held.code = 'c';
    held.release_follows = true; // a win32-input-mode record
    KeyEvent interrupt = held;
    interrupt.mods = MOD_CTRL;
    interrupt.release_follows = false;
    KeyEvent repaint = interrupt;
    repaint.vk = 'L';
    repaint.code = 'l';
    for (const KeyEvent* press : {&interrupt, &repaint}) {
        KeyState keys;
        keys.repaint_key = true;
        KeyEvent first = *press;
        first.mods = 0;
        first.release_follows = true;
        ApplyKeyEvent(keys, first);
        ASSERT_TRUE(keys.down[press->vk]);
        ApplyKeyEvent(keys, *press);
        EXPECT_FALSE(keys.down[press->vk]) << press->code;
        EXPECT_TRUE(IsSignalKey(*press) || keys.repaint) << press->code;
        EXPECT_EQ(keys.wait_parts, 1) << press->code; // the first press only
    }
}

} // namespace
