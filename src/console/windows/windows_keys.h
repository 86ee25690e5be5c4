// The Windows console's input records, applied to the key state that the
// console services answer from. Pure: tests hand it records.
#pragma once

#include "platform/windows_api.h"

#include "console/keys/key_state.h"

// Applies one input record: a key going down or up (a key that types a
// character queues one part for a key wait, one with a two-part code two,
// a modifier alone none), or the window losing the focus, which releases
// every key. The console reports releases, so keys are held from down to up.
void ApplyInputRecord(KeyState& keys, const INPUT_RECORD& record);
