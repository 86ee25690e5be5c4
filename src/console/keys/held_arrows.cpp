// Arrows held by the X server's word.
#include "console/keys/held_arrows.h"

namespace {

int ArrowIndex(int vk) {
    for (int i = 0; i < ARROW_COUNT; ++i) {
        if (ARROW_VKS[i] == vk) {
            return i;
        }
    }
    return -1;
}

} // namespace

void JudgeArrowPress(KeyState& keys, const ArrowsReport& report, KeyEvent& event) {
    const int arrow = ArrowIndex(event.vk);
    if (event.type != KeyEventType::KEY || arrow < 0 || keys.reports_releases ||
        event.release_follows || event.action != KeyAction::PRESS) {
        return;
    }
    // Tested before the report, so a further press of an arrow already held becomes a repeat even
    // when the report is unknown; ApplyKey then keeps it down without latching pressed again.
    if (keys.held_by_x[event.vk]) {
        event.action = KeyAction::REPEAT;
        event.release_follows = true;
    } else if (report.known && report.down[arrow]) {
        // With this set, ApplyKey marks the arrow down although reports_releases is false.
        event.release_follows = true;
        keys.held_by_x[event.vk] = true;
    }
}

void LetGoArrows(KeyState& keys, const ArrowsReport& report) {
    for (int i = 0; i < ARROW_COUNT; ++i) {
        const int vk = ARROW_VKS[i];
        if (keys.held_by_x[vk] && !(report.known && report.down[i])) {
            keys.held_by_x[vk] = false;
            keys.down[vk] = false;
            // Left set, this would survive the next held press, since ApplyKey keeps it while the
            // key is down, and that press would not count.
            keys.spent[vk] = false;
        }
    }
}

bool ArrowsHeldByX(const KeyState& keys) {
    for (int vk : ARROW_VKS) {
        if (keys.held_by_x[vk]) {
            return true;
        }
    }
    return false;
}
