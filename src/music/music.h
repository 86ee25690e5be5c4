#pragma once

// Waits for one key on the blank screen, then starts the background music
// looping and returns at once.
void StartMusic();
