// The notice that takes the frame's place on a screen too small for the
// board: "터미널 창을 44x23 이상으로 키워 주세요". Pure: drawn into the model.
#pragma once

#include "console/screen/screen.h"
#include "console/text/codec.h"

// Draws the notice alone in the frame, centred, its lines broken only
// between words (a word wider than the screen is left to wrap).
void DrawNotice(ScreenModel& screen, TextCodec& codec);
