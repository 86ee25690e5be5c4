// A console for unit tests, linked in place of the terminal one: key states
// are scripted frame by frame (a frame ends at each ClearScreen), and
// everything printed is recorded together with where the cursor stood.
#pragma once

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_console {

struct Print {
    int x, y;         // cursor position where the text began
    std::string text; // formatted, still code page 949
    int frame;        // number of ClearScreen calls before it
};

// Thrown by ClearScreen once the script has run out and `spare_frames` more
// frames have passed, so a loop that never ends cannot hang a test.
struct ScriptEnded : std::runtime_error {
    ScriptEnded() : std::runtime_error("key script ran out") {}
};

// Frame i holds the keys that IsKeyDown reports as down in frame i.
void Start(std::vector<std::set<int>> frames, int spare_frames = 3);

int Frames();                  // ClearScreen calls so far
int WaitKeys();                // WaitKey calls so far
std::vector<int> KeyQueries(); // the vk of every IsKeyDown call, in order
const std::vector<Print>& Prints();
std::string Output(); // all printed text, concatenated
int CursorX();
int CursorY();

} // namespace test_console
