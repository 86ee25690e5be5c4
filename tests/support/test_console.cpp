/*
 * Answers the game's console calls from a key script and logs what they print, all through one set
 * of file-level variables. The frame counter ties them together: ClearScreen advances it,
 * IsKeyDown indexes the script with it and PrintText stamps it on each record. Start resets all of
 * this, so it comes before each scripted run.
 */
#include "test_console.h"

#include <cstdarg>
#include <cstdio>

#include "console/console.h"

namespace test_console {
namespace {
std::vector<std::set<int>> script;
int spare = 0;
int frames = 0;
int wait_keys = 0;
std::vector<int> queries;
std::vector<Print> prints;
int cursor_x = 0;
int cursor_y = 0;

// Advances the cursor over CP949 text: ASCII takes one column, a
// double-byte character two, "\n" starts the next row.
void Advance(const std::string& text) {
    // "A" and one double-byte character move the cursor three columns. A lead byte with nothing
    // after it counts as one.
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            cursor_x = 0;
            cursor_y++;
        } else if (c >= 0x81 && c <= 0xfe && i + 1 < text.size()) {
            cursor_x += 2;
            i++;
        } else {
            cursor_x++;
        }
    }
}
} // namespace

void Start(std::vector<std::set<int>> frame_keys, int spare_frames) {
    script = std::move(frame_keys);
    spare = spare_frames;
    frames = 0;
    wait_keys = 0;
    queries.clear();
    prints.clear();
    cursor_x = 0;
    cursor_y = 0;
}

int Frames() {
    return frames;
}
int WaitKeys() {
    return wait_keys;
}
std::vector<int> KeyQueries() {
    return queries;
}
const std::vector<Print>& Prints() {
    return prints;
}
std::string Output() {
    std::string all;
    for (const Print& p : prints) {
        all += p.text;
    }
    return all;
}
int CursorX() {
    return cursor_x;
}
int CursorY() {
    return cursor_y;
}

} // namespace test_console

using namespace test_console;

void PrintText(const char* text, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, text);
    vsnprintf(buffer, sizeof buffer, text, args);
    va_end(args);
    // Recorded before Advance moves the cursor, so x and y are where the text began. Text past
    // 4095 bytes is cut.
    prints.push_back({cursor_x, cursor_y, buffer, frames});
    Advance(buffer);
}

void FlushText() {}

void MoveCursor(int x, int y) {
    if (x < 0 || y < 0) {
        return;
    }
    cursor_x = x;
    cursor_y = y;
}

void ClearScreen() {
    frames++;
    cursor_x = 0;
    cursor_y = 0;
    // With two scripted frames and three spare, the sixth call throws.
    if (frames > static_cast<int>(script.size()) + spare) {
        throw ScriptEnded();
    }
}

void WaitKey() {
    wait_keys++;
}

bool IsKeyDown(int vk) {
    // Queries are logged even past the script's end, where every key reads as up.
    queries.push_back(vk);
    return frames < static_cast<int>(script.size()) && script[frames].count(vk) > 0;
}

bool OpenConsole() {
    return true;
}
void ReadName(char* name, size_t size) {
    if (size > 0) {
        name[0] = '\0';
    }
}
void StartRawMode() {}
