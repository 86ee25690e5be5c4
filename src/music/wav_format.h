// The sample format of the game's music: the composer writes its WAV in it
// and the player opens the device in it, so the two cannot drift apart.
#pragma once

inline constexpr int MUSIC_RATE = 22050;
inline constexpr int MUSIC_CHANNELS = 1;
