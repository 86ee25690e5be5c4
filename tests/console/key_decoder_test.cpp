// The key decoder, driven with the bytes real terminals send (xterm, VT220,
// rxvt, the Linux console, kitty, Windows Terminal's win32-input-mode).
#include "console/vt/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Show(const KeyEvent& e) {
    char text[96];
    switch (e.type) {
    case KeyEventType::FOCUS_IN:
        return "focus-in";
    case KeyEventType::FOCUS_OUT:
        return "focus-out";
    case KeyEventType::CURSOR_REPORT:
        snprintf(text, sizeof text, "cpr %d;%d", e.row, e.col);
        return text;
    case KeyEventType::KEYBOARD_FLAGS:
        snprintf(text, sizeof text, "flags %u", e.flags);
        return text;
    case KeyEventType::DEVICE_ATTRIBUTES:
        return "da1";
    case KeyEventType::KEY:
        break;
    }
    static const char* ACTIONS[] = {"press", "repeat", "release"};
    std::string s = ACTIONS[static_cast<int>(e.action)];
    snprintf(text, sizeof text, " vk=%02X", e.vk);
    s += text;
    if (e.code != 0) {
        snprintf(text, sizeof text, " U+%04X", e.code);
        s += text;
    }
    if (e.two_part) {
        s += " two";
    }
    if (e.mods != 0) {
        snprintf(text, sizeof text, " mods=%d", e.mods);
        s += text;
    }
    if (e.release_follows) {
        s += " +up";
    }
    return s;
}

void Record(const KeyEvent& event, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(Show(event));
}

struct Decoding {
    KeyDecoder decoder;
    std::vector<std::string> events;
    void Feed(const std::string& bytes, int64_t now_ms = 0) {
        DecodeKeys(decoder, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                   now_ms, Record, &events);
    }
};

// `probing`: the start-up probe's replies are due (two cursor reports and
// the device attributes).
std::vector<std::string> Decode(const std::string& bytes, bool probing = false) {
    Decoding d;
    d.decoder.cursor_reports_due = probing ? 2 : 0;
    d.decoder.attributes_due = probing ? 1 : 0;
    d.Feed(bytes);
    return d.events;
}

using Events = std::vector<std::string>;

struct Case {
    const char* bytes;
    Events events;
};

void ExpectTable(const std::vector<Case>& cases, bool probing = false) {
    for (const Case& c : cases) {
        EXPECT_EQ(Decode(c.bytes, probing), c.events)
            << "bytes: " << testing::PrintToString(c.bytes);
    }
}

TEST(KeyDecoder, PlainBytesAndUtf8) {
    ExpectTable({
        {"a", {"press vk=41 U+0061"}},
        {"Z", {"press vk=5A U+005A"}},
        {"7", {"press vk=37 U+0037"}},
        {" ", {"press vk=20 U+0020"}},
        {"\r", {"press vk=0D U+000D"}},
        {"\n", {"press vk=0D U+000A"}},
        {"\t", {"press vk=09 U+0009"}},
        {"\x7f", {"press vk=08 U+007F"}},
        {"\x01", {"press vk=41 U+0001"}}, // Ctrl+A
        {"~", {"press vk=00 U+007E"}},
        {"\xea\xb0\x80", {"press vk=00 U+AC00"}},      // 가
        {"\xc3\xa9", {"press vk=00 U+00E9"}},          // é
        {"\xf0\x9f\x98\x80", {"press vk=00 U+1F600"}}, // emoji
        {"\xff", {"press vk=00 U+FFFD"}},              // never UTF-8
        {"\xc3(", {"press vk=00 U+FFFD", "press vk=00 U+0028"}},
        {"\xe0\x80\x80", Events(3, "press vk=00 U+FFFD")}, // overlong
        {"\xed\xa0\x80", Events(3, "press vk=00 U+FFFD")}, // surrogate
    });
}

TEST(KeyDecoder, LegacyNavigationKeys) {
    ExpectTable({
        {"\x1b[A", {"press vk=26 two"}},
        {"\x1b[B", {"press vk=28 two"}},
        {"\x1b[C", {"press vk=27 two"}},
        {"\x1b[D", {"press vk=25 two"}},
        {"\x1bOA", {"press vk=26 two"}}, // application cursor keys
        {"\x1bOD", {"press vk=25 two"}},
        {"\x1b[1;5A", {"press vk=26 two mods=4"}},
        {"\x1b[1;2D", {"press vk=25 two mods=1"}},
        {"\x1b[1;3B", {"press vk=28 two mods=2"}},
        {"\x1bO5C", {"press vk=27 two mods=4"}},
        {"\x1b[H", {"press vk=24 two"}},
        {"\x1b[F", {"press vk=23 two"}},
        {"\x1bOH", {"press vk=24 two"}},
        {"\x1bOF", {"press vk=23 two"}},
        {"\x1b[1~", {"press vk=24 two"}},
        {"\x1b[7~", {"press vk=24 two"}},
        {"\x1b[4~", {"press vk=23 two"}},
        {"\x1b[8~", {"press vk=23 two"}},
        {"\x1b[2~", {"press vk=2D two"}},
        {"\x1b[3~", {"press vk=2E two"}},
        {"\x1b[3;5~", {"press vk=2E two mods=4"}},
        {"\x1b[5~", {"press vk=21 two"}},
        {"\x1b[6~", {"press vk=22 two"}},
        {"\x1b[E", {"press vk=00"}}, // keypad middle: types nothing, one part
        {"\x1b[Z", {"press vk=09 U+0009 mods=1"}},
    });
}

// rxvt's arrows with Shift (CSI, lower-case final) and with Ctrl (SS3).
TEST(KeyDecoder, RxvtModifiedArrows) {
    ExpectTable({
        {"\x1b[a", {"press vk=26 two mods=1"}},
        {"\x1b[b", {"press vk=28 two mods=1"}},
        {"\x1b[c", {"press vk=27 two mods=1"}},
        {"\x1b[d", {"press vk=25 two mods=1"}},
        {"\x1bOa", {"press vk=26 two mods=4"}},
        {"\x1bOb", {"press vk=28 two mods=4"}},
        {"\x1bOc", {"press vk=27 two mods=4"}},
        {"\x1bOd", {"press vk=25 two mods=4"}},
        {"\x1b[e", {}},
        {"\x1bOe", {}},
    });
}

TEST(KeyDecoder, FunctionKeysInEveryForm) {
    const char* ss3[] = {"\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS"};
    const char* linux_console[] = {"\x1b[[A", "\x1b[[B", "\x1b[[C", "\x1b[[D", "\x1b[[E"};
    const int tilde[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
    char expected[32];
    for (int i = 0; i < 12; ++i) {
        snprintf(expected, sizeof expected, "press vk=%02X two", VK_F1 + i);
        std::string csi = "\x1b[" + std::to_string(tilde[i]) + "~";
        EXPECT_EQ(Decode(csi), Events{expected}) << csi;
        if (i < 4) {
            EXPECT_EQ(Decode(ss3[i]), Events{expected}) << i;
        }
        if (i < 5) {
            EXPECT_EQ(Decode(linux_console[i]), Events{expected}) << i;
        }
    }
    ExpectTable({
        {"\x1b[1;2P", {"press vk=70 two mods=1"}},
        {"\x1b[1;2R", {"press vk=72 two mods=1"}}, // Shift+F3, not a cursor report
        {"\x1b[15;5~", {"press vk=74 two mods=4"}},
        {"\x1b[25~", {"press vk=00"}}, // F13: no such key on the game's keyboard
    });
}

TEST(KeyDecoder, EscapeAndAlt) {
    ExpectTable({
        {"\x1b"
         "a",
         {"press vk=41 U+0061 mods=2"}},
        {"\x1b\r", {"press vk=0D U+000D mods=2"}},
        {"\x1b\x1b[A", {"press vk=1B U+001B", "press vk=26 two"}},
        {"\x1b[27u", {"press vk=1B U+001B"}},
    });
}

TEST(KeyDecoder, KittyProtocol) {
    ExpectTable({
        {"\x1b[97u", {"press vk=41 U+0061"}},
        {"\x1b[97;1:1u", {"press vk=41 U+0061"}},
        {"\x1b[97;1:2u", {"repeat vk=41 U+0061"}},
        {"\x1b[97;1:3u", {"release vk=41 U+0061"}},
        {"\x1b[97:65;2u", {"press vk=41 U+0061 mods=1"}}, // shifted key given
        {"\x1b[97;;97u", {"press vk=41 U+0061"}},         // associated text
        {"\x1b[13u", {"press vk=0D U+000D"}},
        {"\x1b[13;1:3u", {"release vk=0D U+000D"}},
        {"\x1b[9u", {"press vk=09 U+0009"}},
        {"\x1b[127u", {"press vk=08 U+007F"}},
        {"\x1b[32u", {"press vk=20 U+0020"}},
        {"\x1b[B", {"press vk=28 two"}},
        {"\x1b[1;1:2B", {"repeat vk=28 two"}},
        {"\x1b[1;1:3B", {"release vk=28 two"}},
        {"\x1b[1;3:3D", {"release vk=25 two mods=2"}},
        {"\x1b[3;1:3~", {"release vk=2E two"}},
        {"\x1b[99;5u", {"press vk=43 U+0063 mods=4"}},
        {"\x1b[99;69u", {"press vk=43 U+0063 mods=4"}}, // Caps Lock on
        {"\x1b[57441u", {"press vk=00"}},               // left Shift
        {"\x1b[57441;2:3u", {"release vk=00 mods=1"}},
        {"\x1b[57358u", {"press vk=00"}},        // Caps Lock
        {"\x1b[57376u", {"press vk=00"}},        // F13
        {"\x1b[57417u", {"press vk=25 two"}},    // keypad Left
        {"\x1b[57426u", {"press vk=2E two"}},    // keypad Delete
        {"\x1b[57399u", {"press vk=30 U+0030"}}, // keypad 0
        {"\x1b[57414u", {"press vk=0D U+000D"}}, // keypad Enter
        {"\x1b[44032u", {"press vk=00 U+AC00"}}, // a Hangul key
        {"\x1b[0u", {}},
        {"\x1b[1114112u", {}},
        {"\x1b[55296u", {}}, // a surrogate is no key
    });
}

// Records as Windows Terminal sends them: "CSI Vk ; Sc ; Uc ; Kd ; Cs ; Rc _".
// Arrows and the other navigation keys carry the enhanced-key bit (256),
// NumLock on adds 32.
TEST(KeyDecoder, Win32InputModeRecords) {
    ExpectTable({
        {"\x1b[38;72;0;1;256;1_", {"press vk=26 two +up"}},
        {"\x1b[40;80;0;1;256;1_", {"press vk=28 two +up"}},
        {"\x1b[37;75;0;1;288;1_", {"press vk=25 two +up"}},
        {"\x1b[39;77;0;0;256;1_", {"release vk=27 two +up"}},
        {"\x1b[13;28;13;1;0;1_", {"press vk=0D U+000D +up"}},
        {"\x1b[13;28;13;0;0;1_", {"release vk=0D U+000D +up"}},
        {"\x1b[65;30;97;1;32;1_", {"press vk=41 U+0061 +up"}},
        {"\x1b[112;59;0;1;0;1_", {"press vk=70 two +up"}},
        {"\x1b[46;83;0;1;256;1_", {"press vk=2E two +up"}},
        {"\x1b[27;1;27;1;0;1_", {"press vk=1B U+001B +up"}},
        // A Hangul syllable from the input method: no key behind it.
        {"\x1b[231;0;54620;1;0;1_", {"press vk=00 U+D55C +up"}},
        {"\x1b[0;0;44032;1;0;1_\x1b[0;0;44032;0;0;1_",
         {"press vk=00 U+AC00 +up", "release vk=00 U+AC00 +up"}},
        // Past the BMP: two records, the first makes no event.
        {"\x1b[231;0;55357;1;0;1_\x1b[231;0;56832;1;0;1_", {"press vk=00 U+1F600 +up"}},
        {"\x1b[231;0;56832;1;0;1_", {"press vk=00 U+FFFD +up"}}, // a lone second half
        {"\x1b[231;0;55357;1;0;1_a", {"press vk=41 U+0061"}},    // a lone first half
        // Modifiers: Shift 16, left Ctrl 8, right Ctrl 4, left Alt 2, right
        // Alt 1; the lock keys' bits are dropped.
        {"\x1b[16;42;0;1;16;1_", {"press vk=10 mods=1 +up"}},
        {"\x1b[16;42;0;0;0;1_", {"release vk=10 +up"}},
        {"\x1b[17;29;0;1;8;1_", {"press vk=11 mods=4 +up"}},
        {"\x1b[18;56;0;1;2;1_", {"press vk=12 mods=2 +up"}},
        {"\x1b[20;58;0;1;128;1_", {"press vk=14 +up"}}, // Caps Lock
        {"\x1b[65;30;65;1;16;1_", {"press vk=41 U+0041 mods=1 +up"}},
        {"\x1b[38;72;0;1;260;1_", {"press vk=26 two mods=4 +up"}},
        {"\x1b[38;72;0;1;275;1_", {"press vk=26 two mods=3 +up"}},
        // Control codes are named by their key, as the kitty protocol does.
        {"\x1b[67;46;3;1;8;1_", {"press vk=43 U+0063 mods=4 +up"}},
        {"\x1b[67;46;3;1;24;1_", {"press vk=43 U+0063 mods=5 +up"}},
        {"\x1b[220;43;28;1;4;1_", {"press vk=DC U+005C mods=4 +up"}},
        {"\x1b[90;44;26;1;40;1_", {"press vk=5A U+007A mods=4 +up"}},
        {"\x1b[81;16;64;1;9;1_", {"press vk=51 U+0040 mods=6 +up"}}, // AltGr+Q: @
        // The repeat count: more than one is a repeat; omitted, it is one.
        {"\x1b[40;80;0;1;256;3_", {"repeat vk=28 two +up"}},
        {"\x1b[40;80;0;1;256_", {"press vk=28 two +up"}},
        {"\x1b[40;80;0;1;256;0_", {"press vk=28 two +up"}},
        // Nothing to report, or fields out of their range.
        {"\x1b[_", {}},
        {"\x1b[0;0;0;1;0;1_", {}},
        {"\x1b[300;0;0;1;0;1_", {}},
        {"\x1b[65;30;65536;1;0;1_", {}},
        {"\x1b[?38;72;0;1;0;1_", {}},
    });
}

// A down for a key already down is a repeat; a lost focus loses the
// releases of the keys held, so the next down is a press again.
TEST(KeyDecoder, Win32InputModeRepeatsAndReleases) {
    const std::string down = "\x1b[40;80;0;1;256;1_", up = "\x1b[40;80;0;0;256;1_";
    const std::string left = "\x1b[37;75;0;1;256;1_";
    ExpectTable({
        {(down + down + down + up + down).c_str(),
         {"press vk=28 two +up", "repeat vk=28 two +up", "repeat vk=28 two +up",
          "release vk=28 two +up", "press vk=28 two +up"}},
        {(down + left + down + left).c_str(),
         {"press vk=28 two +up", "press vk=25 two +up", "repeat vk=28 two +up",
          "repeat vk=25 two +up"}},
        {(down + "\x1b[O" + down).c_str(),
         {"press vk=28 two +up", "focus-out", "press vk=28 two +up"}},
        {(down + "\x1b[I" + down).c_str(),
         {"press vk=28 two +up", "focus-in", "press vk=28 two +up"}},
        // The same character from the input method twice is typed twice.
        {"\x1b[231;0;54620;1;0;1_\x1b[231;0;54620;1;0;1_",
         {"press vk=00 U+D55C +up", "press vk=00 U+D55C +up"}},
    });
}

// A record may be cut anywhere between reads, and its second part may come
// up to the decoder's deadline for the first.
TEST(KeyDecoder, Win32RecordSplitAcrossReads) {
    const std::string input = "\x1b[38;72;0;1;256;1_\x1b[16;42;0;1;16;1_\x1b[231;0;55357;1;0;1_"
                              "\x1b[231;0;56832;1;0;1_\x1b[38;72;0;0;256;1_\x1b[?62c";
    const Events whole = Decode(input);
    ASSERT_EQ(whole, (Events{"press vk=26 two +up", "press vk=10 mods=1 +up",
                             "press vk=00 U+1F600 +up", "release vk=26 two +up", "da1"}));
    for (size_t cut = 1; cut < input.size(); ++cut) {
        Decoding d;
        d.Feed(input.substr(0, cut), 0);
        int64_t deadline = KeyDeadline(d.decoder);
        d.Feed(input.substr(cut), deadline < 0 ? 0 : deadline - 1);
        EXPECT_EQ(d.events, whole) << "cut at " << cut;
    }
}

TEST(KeyDecoder, FocusAndProbeReplies) {
    ExpectTable({
        {"\x1b[I", {"focus-in"}},
        {"\x1b[O", {"focus-out"}},
        {"\x1b[?1u", {"flags 1"}},
        {"\x1b[?0u", {"flags 0"}},
        {"\x1b[?62;22c", {"da1"}},
        {"\x1b[>1;4000;15c", {}}, // secondary attributes: ignored
    });
    ExpectTable({{"\x1b[2;3R", {"cpr 2;3"}}, {"\x1b[24;80R", {"cpr 24;80"}}}, /*probing=*/true);
}

// Which replies are due decides what CSI row;col R is, however late it
// comes: a cursor report for each one due, until the device attributes
// reply closes them; a key otherwise.
TEST(KeyDecoder, CursorReportsOnlyWhileDue) {
    struct DueCase {
        int reports_due;
        const char* bytes;
        Events events;
    };
    const DueCase cases[] = {
        {2, "\x1b[1;2R\x1b[1;4R\x1b[1;2R", {"cpr 1;2", "cpr 1;4", "press vk=72 two mods=1"}},
        {2, "\x1b[?62c\x1b[1;2R", {"da1", "press vk=72 two mods=1"}},
        {1, "\x1b[1;5R\x1b[?1u\x1b[?62c", {"cpr 1;5", "flags 1", "da1"}},
        {1, "\x1b[R", {"press vk=72 two"}}, // F3 alone is no report
        {0, "\x1b[7;9R", {"press vk=72 two mods=8"}},
    };
    for (const DueCase& c : cases) {
        Decoding d;
        d.decoder.cursor_reports_due = c.reports_due;
        d.decoder.attributes_due = 1;
        d.Feed(c.bytes);
        EXPECT_EQ(d.events, c.events) << testing::PrintToString(c.bytes);
    }
}

// Over a slow link a reply may come a byte at a time: while one is due its
// ESC waits for the rest instead of becoming the Escape key, and a lone ESC
// still is one after the longer gap.
TEST(KeyDecoder, RepliesByteByByteWhileDue) {
    const std::string replies = "\x1b[12;34R\x1b[12;36R\x1b[?11u\x1b[?62;22c";
    Decoding d;
    d.decoder.cursor_reports_due = 2;
    d.decoder.attributes_due = 1;
    int64_t now = 0;
    for (char c : replies) {
        now += 100;
        d.Feed("", now);
        d.Feed(std::string(1, c), now);
    }
    EXPECT_EQ(d.events, (Events{"cpr 12;34", "cpr 12;36", "flags 11", "da1"}));
    EXPECT_EQ(d.decoder.attributes_due, 0);
    // Nothing due any more: ESC is the Escape key after the short timeout.
    d.events.clear();
    d.Feed("\x1b", now);
    EXPECT_EQ(KeyDeadline(d.decoder), now + ESCAPE_TIMEOUT_MS);

    Decoding waiting;
    waiting.decoder.attributes_due = 1;
    waiting.Feed("\x1b", 0);
    EXPECT_EQ(KeyDeadline(waiting.decoder), REPLY_GAP_MS);
    waiting.Feed("", REPLY_GAP_MS - 1);
    EXPECT_TRUE(waiting.events.empty());
    waiting.Feed("", REPLY_GAP_MS);
    EXPECT_EQ(waiting.events, Events{"press vk=1B U+001B"});
    // A sequence that can be no reply keeps its own bound.
    waiting.Feed("\x1bO", 1000);
    EXPECT_EQ(KeyDeadline(waiting.decoder), 1000 + ESCAPE_TIMEOUT_MS);
}

TEST(KeyDecoder, GarbageIsDroppedWithoutLosingWhatFollows) {
    std::string digits(100, '9');
    ExpectTable({
        {"\x1b[?1;2$y"
         "a",
         {"press vk=41 U+0061"}}, // intermediate byte
        {"\x1b[<0;10;5M"
         "a",
         {"press vk=41 U+0061"}},                            // a mouse report
        {"\x1b[200~x\x1b[201~", {"press vk=58 U+0078"}},     // paste brackets
        {"\x1b[99999999999999999999A", {"press vk=26 two"}}, // saturated
        {"\x1b[1;2;3;4;5;6;7;8;9A", {"press vk=26 two mods=1"}},
        {"\x1b[1:2:3:4:5:6A", {"press vk=26 two"}},
        {"\x1b[5;5?A", {}}, // a marker after the parameters
        {"\x1b[1;5\rX", {"press vk=0D U+000D", "press vk=58 U+0058"}},
        {"\x1b[[Zb", {"press vk=42 U+0062"}},
        {"\x1bOzb", {"press vk=42 U+0062"}},
        {"\x1bO\x01", {"press vk=41 U+0001"}},
    });
    EXPECT_EQ(Decode("\x1b[" + digits + "A" + "b"), Events{"press vk=42 U+0062"});
    EXPECT_EQ(Decode("\x1b[" + digits + digits + digits + "\x1b[B"), Events{"press vk=28 two"});
}

TEST(KeyDecoder, SplitReadsGiveTheSameEvents) {
    const std::string input =
        "a\x1b[A\x1bOP\x1b[1;5C\x1b[3~\xea\xb0\x80\x1b[97;1:3u\x1b[?1u\x1b[?62c"
        "\x1b[I\x1b[O\x1b[[B\x1b"
        "b\r\x1b[57441u\x1b[15;2~\xf0\x9f\x98\x80z";
    const Events whole = Decode(input);
    ASSERT_EQ(whole.size(), 18u);
    for (size_t cut = 1; cut < input.size(); ++cut) {
        Decoding d;
        d.Feed(input.substr(0, cut));
        d.Feed(input.substr(cut));
        EXPECT_EQ(d.events, whole) << "cut at " << cut;
    }
    Decoding bytewise;
    for (char c : input) {
        bytewise.Feed(std::string(1, c));
    }
    EXPECT_EQ(bytewise.events, whole);
}

TEST(KeyDecoder, UnfinishedSequencesTimeOut) {
    struct Timed {
        const char* bytes;
        int64_t quiet_until; // no event at this time
        int64_t expires_at;  // the timeout fires here
        Events events;
    };
    const Timed cases[] = {
        {"\x1b", ESCAPE_TIMEOUT_MS - 1, ESCAPE_TIMEOUT_MS, {"press vk=1B U+001B"}},
        {"\x1b[", ESCAPE_TIMEOUT_MS - 1, ESCAPE_TIMEOUT_MS, {"press vk=00 U+005B mods=2"}},
        {"\x1bO", ESCAPE_TIMEOUT_MS - 1, ESCAPE_TIMEOUT_MS, {"press vk=4F U+004F mods=2"}},
        {"\x1b[1;5", SEQUENCE_TIMEOUT_MS - 1, SEQUENCE_TIMEOUT_MS, {}},
        {"\x1b[?", SEQUENCE_TIMEOUT_MS - 1, SEQUENCE_TIMEOUT_MS, {}},
        {"\x1b[[", SEQUENCE_TIMEOUT_MS - 1, SEQUENCE_TIMEOUT_MS, {}},
        {"\xe4\xb8", SEQUENCE_TIMEOUT_MS - 1, SEQUENCE_TIMEOUT_MS, {"press vk=00 U+FFFD"}},
    };
    for (const Timed& c : cases) {
        Decoding d;
        d.Feed(c.bytes, 0);
        EXPECT_EQ(KeyDeadline(d.decoder), c.expires_at) << c.bytes;
        d.Feed("", c.quiet_until);
        EXPECT_TRUE(d.events.empty()) << c.bytes;
        d.Feed("", c.expires_at);
        EXPECT_EQ(d.events, c.events) << c.bytes;
        EXPECT_EQ(KeyDeadline(d.decoder), -1);
        d.Feed("A", c.expires_at + 1); // the decoder starts afresh
        EXPECT_EQ(d.events.back(), "press vk=41 U+0041");
    }
    // The rest of a sequence in time completes it.
    Decoding d;
    d.Feed("\x1b", 0);
    d.Feed("[A", ESCAPE_TIMEOUT_MS - 1);
    EXPECT_EQ(d.events, Events{"press vk=26 two"});
    EXPECT_EQ(KeyDeadline(d.decoder), -1);
}

} // namespace
