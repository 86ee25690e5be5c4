// The background music in a web page: the game composes its tune (tune.cpp)
// as the maze starts, and the page loops it through Web Audio, so that no
// sound file is fetched before the game can start. The key that starts the
// maze is a user gesture, which lets the page start sound; a page that may
// not play it stays silent.
#include "music/music.h"

#include "console/console.h"
#include "music/tune.h"
#include "music/wav_format.h"

#include <emscripten.h>
#include <vector>

namespace {

EM_JS(void, PlayTune, (const float* samples, int count, int rate),
      { Module.mazeWeb.playTune(HEAPF32.slice(samples >> 2, (samples >> 2) + count), rate); });

} // namespace

void StartMusic() {
    WaitKey();
    std::vector<double> tune = ComposeTune();
    std::vector<float> samples(tune.begin(), tune.end());
    PlayTune(samples.data(), static_cast<int>(samples.size()), MUSIC_RATE);
}
