// The probe's round trip and the reply bounds it sets.
#include "console/posix/reply_timing.h"

#include "console/posix/terminal.h"

#include <atomic>

namespace {

// When the probe's query went out, and when its attributes reply was read
// (-1: not yet). Read by the signal handlers.
std::atomic<int64_t> probe_sent_ms{-1};
std::atomic<int64_t> probe_answered_ms{-1};
static_assert(std::atomic<int64_t>::is_always_lock_free);
// Twice the round trip and a margin, within these bounds: over a slow link
// the reply also waits for everything written before the query.
constexpr int REPLY_FLOOR_MS = 200;
constexpr int REPLY_CAP_MS = 1500;

} // namespace

void NoteProbeSent() {
    probe_sent_ms = NowMs();
}

void NoteProbeAnswered() {
    if (probe_sent_ms >= 0 && probe_answered_ms < 0) {
        probe_answered_ms = NowMs();
    }
}

int ReplyBoundMs() {
    // A round trip longer than the cap: a reply would come after the wait,
    // and after the game, to the shell.
    const int64_t round_trip = probe_answered_ms - probe_sent_ms;
    if (probe_answered_ms < 0 || round_trip > REPLY_CAP_MS) {
        return -1;
    }
    int64_t bound = 2 * round_trip + 100;
    bound = bound < REPLY_FLOOR_MS ? REPLY_FLOOR_MS : bound;
    return static_cast<int>(bound > REPLY_CAP_MS ? REPLY_CAP_MS : bound);
}

int64_t ProbeAnswerDeadlineMs() {
    return probe_sent_ms < 0 || probe_answered_ms >= 0 ? -1 : probe_sent_ms + REPLY_CAP_MS;
}
