// Arrows held on a terminal that reports no releases, as the X server's
// keyboard tells: the terminal's bytes say that an arrow was pressed, the X
// server whether it is still down. Pure: the caller asks the X server and
// passes its answer.
#pragma once

#include "console/keys/key_state.h"
#include "console/vt/key_decoder.h"

inline constexpr int ARROW_COUNT = 4;
inline constexpr int ARROW_VKS[ARROW_COUNT] = {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN};

// The four arrows as the X server reports them, in the order of ARROW_VKS.
// Not known where it cannot be trusted to be this player's keyboard at
// this terminal (no display, the focus in another window).
struct ArrowsReport {
    bool known = false;
    bool down[ARROW_COUNT] = {};
};

// Before a terminal's key event is applied: an arrow pressed while the
// report has it down is held until a report has it up, as a release will
// tell; a press of an arrow held so is its auto-repeat, which adds no move.
// Other events, and every event of a terminal that reports releases, stay
// as they are.
void JudgeArrowPress(KeyState& keys, const ArrowsReport& report, KeyEvent& event);

// The arrows held by the X server's word that a report has up, or that a
// report can no longer tell of, are let go. A press not yet sampled still
// counts once.
void LetGoArrows(KeyState& keys, const ArrowsReport& report);

// Whether any arrow is held by the X server's word.
bool ArrowsHeldByX(const KeyState& keys);
