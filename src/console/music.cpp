// Placeholder until the music lands: the key wait alone.
#include "music.h"

#include "console.h"

void StartMusic() { WaitKey(); }
