// Fuzz target of the terminal key decoder and the key state: arbitrary bytes,
// cut into reads at points the input chooses, each arriving at a time the
// input chooses, in the plain and the kitty keyboard mode, with or without
// win32-input-mode records among them (which report releases in either).
//
// Input: one byte of set-up (bit 0 kitty mode, bit 1 the probe's replies
// due, bit 2 the kitty flags pushed and their answer due), then chunks,
// each a header byte (low 5 bits: length, high 3 bits: time step) and that
// many bytes of terminal input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "console/keys/key_state.h"
#include "console/vt/key_decoder.h"
#include "console/vt/terminal_keyboard.h"
#include "fuzz_check.h"

namespace {

// Time steps around the decoder's two timeouts, and far past them.
constexpr int64_t TIME_STEPS[8] = {0,
                                   1,
                                   ESCAPE_TIMEOUT_MS - 1,
                                   ESCAPE_TIMEOUT_MS,
                                   SEQUENCE_TIMEOUT_MS - 1,
                                   SEQUENCE_TIMEOUT_MS,
                                   SEQUENCE_TIMEOUT_MS + 1,
                                   1000000};

struct Chunk {
    const unsigned char* bytes;
    size_t len;
    int64_t now_ms;
};

void CheckEvent(const KeyEvent& e) {
    FUZZ_CHECK(e.vk >= 0 && e.vk < VK_COUNT);
    FUZZ_CHECK(e.code <= 0x10FFFF);
}

// Applies each event to the state as FeedKeys would, checking the state
// after every event.
struct Checked {
    Keyboard* keyboard;
    std::vector<KeyEvent>* events;
    int reports_due; // at the start
    // Keys whose last event was a win32-input-mode down, which reports its
    // release, and no focus lost since.
    bool held_by_record[VK_COUNT] = {};
};

void CheckState(const KeyState& keys) {
    FUZZ_CHECK(keys.wait_parts >= 0 && keys.wait_parts <= MAX_WAIT_PARTS);
}

// A plain terminal reports no releases: outside the kitty mode a key may
// count as held only while a record that will report its release holds it.
FUZZ_ORACLE void CheckHeld(Checked& c, const KeyEvent& event) {
    if (event.type == KeyEventType::FOCUS_OUT) {
        for (bool& held : c.held_by_record) {
            held = false;
        }
    }
    if (event.type == KeyEventType::KEY) {
        c.held_by_record[event.vk] = event.release_follows && event.action != KeyAction::RELEASE;
    }
    const KeyState& keys = c.keyboard->keys;
    if (!keys.reports_releases) {
        for (int vk = 0; vk < VK_COUNT; vk++) {
            FUZZ_CHECK(!keys.down[vk] || c.held_by_record[vk]);
        }
    }
}

void ApplyChecked(const KeyEvent& event, void* context) {
    Checked& c = *static_cast<Checked*>(context);
    CheckEvent(event);
    // Cursor reports only as many as were due, and none after the
    // attributes reply.
    FUZZ_CHECK(
        event.type != KeyEventType::CURSOR_REPORT ||
        (c.keyboard->probe.cursor_reports < c.reports_due && !c.keyboard->probe.attributes_reply));
    FUZZ_CHECK(c.keyboard->decoder.cursor_reports_due >= 0 &&
               c.keyboard->decoder.attributes_due >= 0);
    ApplyTerminalEvent(*c.keyboard, event);
    CheckState(c.keyboard->keys);
    CheckHeld(c, event);
    if (event.type == KeyEventType::KEY && event.action == KeyAction::RELEASE) {
        // Released is never also down.
        FUZZ_CHECK(!c.keyboard->keys.down[event.vk]);
    }
    c.events->push_back(event);
}

bool SameEvent(const KeyEvent& a, const KeyEvent& b) {
    return a.type == b.type && a.action == b.action && a.mods == b.mods && a.vk == b.vk &&
           a.code == b.code && a.two_part == b.two_part && a.row == b.row && a.col == b.col &&
           a.flags == b.flags && a.release_follows == b.release_follows;
}

bool SameState(const Keyboard& x, const Keyboard& y) {
    const KeyState& a = x.keys;
    const KeyState& b = y.keys;
    return a.reports_releases == b.reports_releases && a.wait_parts == b.wait_parts &&
           x.flags_answer_due == y.flags_answer_due && x.signal == y.signal &&
           x.probe.cursor_reports == y.probe.cursor_reports &&
           std::memcmp(x.probe.col, y.probe.col, sizeof x.probe.col) == 0 &&
           std::memcmp(x.probe.row, y.probe.row, sizeof x.probe.row) == 0 &&
           x.probe.flags_reply == y.probe.flags_reply &&
           x.probe.attributes_reply == y.probe.attributes_reply &&
           std::memcmp(a.down, b.down, sizeof a.down) == 0 &&
           std::memcmp(a.pressed, b.pressed, sizeof a.pressed) == 0;
}

Keyboard FreshState(uint8_t setup) {
    Keyboard keyboard;
    keyboard.keys.reports_releases = (setup & 1) != 0;
    keyboard.decoder.cursor_reports_due = (setup & 2) != 0 ? 2 : 0;
    keyboard.decoder.attributes_due = (setup & 2) != 0 ? 1 : 0;
    if ((setup & 4) != 0) {
        AwaitKittyFlags(keyboard); // the flags pushed and asked for
    }
    return keyboard;
}

// Decodes the chunks at their times, checking every event; then lets the
// unfinished sequence, if any, time out.
void Run(Keyboard& keyboard, const std::vector<Chunk>& chunks, std::vector<KeyEvent>& events) {
    Checked c{&keyboard, &events, keyboard.decoder.cursor_reports_due};
    int64_t last_ms = 0;
    for (const Chunk& chunk : chunks) {
        DecodeKeys(keyboard.decoder, chunk.bytes, chunk.len, chunk.now_ms, ApplyChecked, &c);
        last_ms = chunk.now_ms;
        int64_t deadline = KeyDeadline(keyboard.decoder);
        // Whatever waits has a deadline still ahead, never more than the
        // longer bound away: the console neither spins nor waits too long.
        FUZZ_CHECK(deadline == -1 ||
                   (deadline > last_ms && deadline <= last_ms + SEQUENCE_TIMEOUT_MS));
    }
    int64_t deadline = KeyDeadline(keyboard.decoder);
    if (deadline >= 0) {
        // A call with no bytes at the deadline ends whatever was waiting.
        DecodeKeys(keyboard.decoder, nullptr, 0, deadline, ApplyChecked, &c);
        FUZZ_CHECK(KeyDeadline(keyboard.decoder) == -1);
    }
}

// The key waits take at most MAX_WAIT_PARTS parts and then none; sampling
// a key clears its latch.
FUZZ_ORACLE void DrainAndSample(KeyState& keys) {
    int taken = 0;
    while (TakeWaitPart(keys)) {
        taken++;
        FUZZ_CHECK(taken <= MAX_WAIT_PARTS);
    }
    FUZZ_CHECK(keys.wait_parts == 0);
    for (int vk = -1; vk <= VK_COUNT; vk++) {
        bool down = SampleKey(keys, vk);
        if (vk > 0 && vk < VK_COUNT) {
            FUZZ_CHECK(!keys.pressed[vk]);
            FUZZ_CHECK(down || !keys.down[vk]);
        } else {
            FUZZ_CHECK(!down);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t setup = data[0];
    std::vector<Chunk> chunks;
    std::vector<unsigned char> all; // every byte, in order, for the one-read pass
    int64_t now_ms = 1000;
    for (size_t i = 1; i < size;) {
        uint8_t header = data[i++];
        size_t len = header & 0x1f;
        if (len > size - i) {
            len = size - i;
        }
        now_ms += TIME_STEPS[header >> 5];
        chunks.push_back({data + i, len, now_ms});
        all.insert(all.end(), data + i, data + i + len);
        i += len;
    }

    // The reads as chosen, once through FeedKeys and once event by event:
    // both must leave the same state.
    Keyboard fed = FreshState(setup);
    for (const Chunk& chunk : chunks) {
        FeedKeys(fed, chunk.bytes, chunk.len, chunk.now_ms);
        CheckState(fed.keys);
    }
    Keyboard keyboard = FreshState(setup);
    std::vector<KeyEvent> events;
    Checked c{&keyboard, &events, keyboard.decoder.cursor_reports_due};
    for (const Chunk& chunk : chunks) {
        DecodeKeys(keyboard.decoder, chunk.bytes, chunk.len, chunk.now_ms, ApplyChecked, &c);
    }
    FUZZ_CHECK(SameState(fed, keyboard));
    DrainAndSample(keyboard.keys);

    // With the clock standing still, where the reads are cut cannot change
    // the events: the split reads give what one read of every byte gives.
    std::vector<Chunk> still = chunks;
    for (Chunk& chunk : still) {
        chunk.now_ms = 1000;
    }
    Keyboard split = FreshState(setup);
    std::vector<KeyEvent> split_events;
    Run(split, still, split_events);
    Keyboard whole = FreshState(setup);
    std::vector<KeyEvent> whole_events;
    Run(whole, {{all.data(), all.size(), 1000}}, whole_events);
    FUZZ_CHECK(split_events.size() == whole_events.size());
    for (size_t i = 0; i < split_events.size(); i++) {
        FUZZ_CHECK(SameEvent(split_events[i], whole_events[i]));
    }
    FUZZ_CHECK(SameState(split, whole));

    // The reads at their chosen times, to the end of any waiting sequence.
    Keyboard timed = FreshState(setup);
    std::vector<KeyEvent> timed_events;
    Run(timed, chunks, timed_events);
    DrainAndSample(timed.keys);
    return 0;
}
