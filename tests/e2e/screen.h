// The terminal's screen for end-to-end tests: libvterm, as it shows at the
// end of each synchronized update, and the modes the program has set.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

// One character cell of the screen.
struct ScreenCell {
    std::string text; // UTF-8; " " for an empty cell
    int width = 1;    // columns the character takes
};

// DEC private modes the game sets and must reset (`CSI ? n h` / `l`).
enum PrivateMode {
    MODE_CURSOR_KEYS = 1,      // application cursor keys
    MODE_CURSOR_VISIBLE = 25,  // text cursor shown
    MODE_FOCUS_REPORTS = 1004, // focus in and out reported
    MODE_SYNCHRONIZED = 2026,  // output held back until the update ends
    MODE_WIN32_INPUT = 9001,   // keys as win32-input-mode records (Windows Terminal)
};

struct Screen {
    int rows = 0;
    int cols = 0;
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    bool cursor_visible = true;
    bool in_sync = false;
    std::chrono::steady_clock::time_point sync_since;
    // The last setting of each private mode the program wrote.
    std::map<int, bool> modes;
    // What the screen showed at the end of the last synchronized update.
    std::vector<ScreenCell> shown;
    std::pair<int, int> shown_cursor{0, 0};
    bool shown_cursor_visible = true;
    // The rows scrolled off the top, oldest first, as ScreenRow gives them.
    std::vector<std::string> scrollback;
};

// Makes a screen of `rows` x `cols`; libvterm's own answers to the
// program's queries go to `reply`, which must outlive the screen.
void StartScreen(Screen& screen, int rows, int cols,
                 const std::function<void(const char*, size_t)>* reply);
void StopScreen(Screen& screen);
// The screen is now `rows` x `cols`, keeping what fits.
void SetScreenSize(Screen& screen, int rows, int cols);
// Bytes for libvterm to draw or answer (nothing the harness handles itself).
void DrawOnScreen(Screen& screen, const char* bytes, size_t len);
// A private mode set or reset: `CSI ? n ; m h` or `l`.
void NoteModes(Screen& screen, const std::string& sequence);
// Takes what libvterm now shows as what the screen shows.
void TakeSnapshot(Screen& screen);
// Whether `mode` is on, by the program's last word on it (or `initially`).
bool ModeOn(const Screen& screen, int mode, bool initially);

std::string ScreenRow(const Screen& screen, int row);
ScreenCell ScreenCellAt(const Screen& screen, int col, int row);

// Keys as libvterm sends them in the modes the program has set: Enter, an
// arrow ('A' up, 'B' down, 'C' right, 'D' left), focus out and in.
void SendEnter(Screen& screen);
void SendArrow(Screen& screen, char direction);
void SendFocus(Screen& screen, bool in);

} // namespace e2e
