// The background music in a web page: the page's <audio loop> element plays
// the composed tune. The key that starts the maze is a user gesture, which
// lets the page start sound; a page that may not play it stays silent.
#include "music/music.h"

#include "console/console.h"

#include <emscripten.h>

namespace {

EM_JS(void, PlayTune, (), {
    const audio = document.getElementById("maze-music");
    if (audio) {
        audio.loop = true;
        const playing = audio.play();
        if (playing) {
            playing.catch(function(){}); // refused: silence, as with no sound card
        }
    }
});

} // namespace

void StartMusic() {
    WaitKey();
    PlayTune();
}
