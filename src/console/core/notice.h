// The notice that takes the frame's place on a screen too small for the
// board: "터미널 창을 44×23 이상으로 키워 주세요". Pure: drawn into the model.
#pragma once

#include "console/screen/screen.h"
#include "console/text/codec.h"

// Draws the notice alone in the frame, centred, its lines broken only
// between words (a word wider than the screen is left to wrap). The "×"
// takes one column where the codec pads narrow glyphs (it is not padded,
// so that the size reads "44×23"), else two.
void DrawNotice(ScreenModel& screen, TextCodec& codec);
