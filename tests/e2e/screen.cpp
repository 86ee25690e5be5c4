/*
 * Runs a libvterm terminal in memory: program output goes in through DrawOnScreen, and what the
 * terminal would send back, key presses included, comes out through the reply callback. ScreenRow
 * and ScreenCellAt read a copy of the cells, not the live terminal, so drawn output shows there
 * after the next TakeSnapshot. StartScreen must come before the calls that draw, send keys or take
 * a snapshot. Private modes are tracked apart from libvterm, by NoteModes from the escape
 * sequences it is handed.
 */
#include "screen.h"

#include <vterm.h>

#include "utf8.h"

#include <cstdint>
#include <cstdlib>

namespace e2e {

namespace {

void OnReply(const char* bytes, size_t len, void* user) {
    (*static_cast<const std::function<void(const char*, size_t)>*>(user))(bytes, len);
}

} // namespace

// Keeps the addresses of `screen` and `*reply` inside libvterm, so neither may move or go away
// before StopScreen.
void StartScreen(Screen& screen, int rows, int cols,
                 const std::function<void(const char*, size_t)>* reply) {
    screen.rows = rows;
    screen.cols = cols;
    screen.vt = vterm_new(rows, cols);
    vterm_set_utf8(screen.vt, 1);
    vterm_output_set_callback(screen.vt, &OnReply,
                              const_cast<std::function<void(const char*, size_t)>*>(reply));
    screen.screen = vterm_obtain_screen(screen.vt);
    // Static because libvterm keeps the pointer to this table instead of copying it.
    static const VTermScreenCallbacks callbacks = {
        .damage = nullptr,
        .moverect = nullptr,
        .movecursor = nullptr,
        .settermprop =
            [](VTermProp prop, VTermValue* value, void* user) {
                if (prop == VTERM_PROP_CURSORVISIBLE) {
                    static_cast<Screen*>(user)->cursor_visible = value->boolean != 0;
                }
                return 1;
            },
        .bell = nullptr,
        .resize = nullptr,
        .sb_pushline =
            [](int width, const VTermScreenCell* cells, void* user) {
                std::string text;
                for (int col = 0; col < width; col++) {
                    // A cell never written holds no character; a space in its place keeps later
                    // text in its column.
                    if (cells[col].chars[0] == 0) {
                        text.push_back(' ');
                    }
                    // The value -1 marks the right half of a wide character, whose text the cell
                    // to its left has already given.
                    for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cells[col].chars[k] != 0 &&
                                    cells[col].chars[k] != static_cast<uint32_t>(-1);
                         k++) {
                        AppendUtf8(text, cells[col].chars[k]);
                    }
                }
                // On a blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the
                // whole line is erased.
                text.erase(text.find_last_not_of(' ') + 1);
                static_cast<Screen*>(user)->scrollback.push_back(text);
                return 1;
            },
        .sb_popline = nullptr,
    };
    vterm_screen_set_callbacks(screen.screen, &callbacks, &screen);
    // Comes after the callbacks are set, so that the cursor visibility the reset announces reaches
    // `cursor_visible`.
    vterm_screen_reset(screen.screen, 1);
    TakeSnapshot(screen);
}

// May be called twice. The last snapshot stays readable, since it lives outside libvterm.
void StopScreen(Screen& screen) {
    if (screen.vt != nullptr) {
        vterm_free(screen.vt);
        screen.vt = nullptr;
    }
}

void SetScreenSize(Screen& screen, int rows, int cols) {
    vterm_set_size(screen.vt, rows, cols);
    screen.rows = rows;
    screen.cols = cols;
    TakeSnapshot(screen);
}

void DrawOnScreen(Screen& screen, const char* bytes, size_t len) {
    if (len > 0) {
        vterm_input_write(screen.vt, bytes, len);
    }
}

// Takes one whole sequence; "\x1b[?25;1049h" records 25 and 1049 as on, and the same with a final
// 'l' as off. The shortest that counts has one digit, hence 5 bytes.
void NoteModes(Screen& screen, const std::string& sequence) {
    if (sequence.size() < 5 || sequence.compare(0, 3, "\x1b[?") != 0 ||
        (sequence.back() != 'h' && sequence.back() != 'l')) {
        return;
    }
    const bool on = sequence.back() == 'h';
    const char* at = sequence.c_str() + 3;
    while (*at >= '0' && *at <= '9') {
        char* end = nullptr;
        screen.modes[static_cast<int>(std::strtol(at, &end, 10))] = on;
        // Steps over a ';' to the next number; at the final letter the loop ends.
        at = *end == ';' ? end + 1 : end;
    }
}

// `initially` answers for a mode that no noted sequence has set or reset.
bool ModeOn(const Screen& screen, int mode, bool initially) {
    auto found = screen.modes.find(mode);
    return found == screen.modes.end() ? initially : found->second;
}

void TakeSnapshot(Screen& screen) {
    const int rows = screen.rows, cols = screen.cols;
    screen.shown.assign(static_cast<size_t>(rows * cols), ScreenCell{});
    for (int row = 0; row < rows; row++) {
        for (int col = 0; col < cols; col++) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen.screen, {row, col}, &cell);
            // Row by row: with 100 columns, row 2, column 5 is cell 205.
            ScreenCell& out = screen.shown[static_cast<size_t>(row * cols + col)];
            out.text.clear();
            if (cell.chars[0] == static_cast<uint32_t>(-1)) {
                // Its text stays empty, so ScreenRow, joining the cells, gives a wide character
                // once.
                out.width = 0; // right half of a wide character
                continue;
            }
            out.width = cell.width;
            if (cell.chars[0] == 0) {
                out.text.push_back(' ');
            }
            for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; k++) {
                AppendUtf8(out.text, cell.chars[k]);
            }
        }
    }
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(screen.vt), &pos);
    // Column first, the reverse of libvterm's row and column.
    screen.shown_cursor = {pos.col, pos.row};
    screen.shown_cursor_visible = screen.cursor_visible;
}

std::string ScreenRow(const Screen& screen, int row) {
    std::string text;
    if (row < 0 || row >= screen.rows) {
        return text;
    }
    for (int col = 0; col < screen.cols; col++) {
        text += screen.shown[static_cast<size_t>(row * screen.cols + col)].text;
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

ScreenCell ScreenCellAt(const Screen& screen, int col, int row) {
    if (col < 0 || col >= screen.cols || row < 0 || row >= screen.rows) {
        return {};
    }
    return screen.shown[static_cast<size_t>(row * screen.cols + col)];
}

void SendEnter(Screen& screen) {
    vterm_keyboard_key(screen.vt, VTERM_KEY_ENTER, VTERM_MOD_NONE);
}

// 'A', 'B' and 'C' are up, down and right, as in the cursor key sequences; anything else is left.
void SendArrow(Screen& screen, char direction) {
    VTermKey key = direction == 'A'   ? VTERM_KEY_UP
                   : direction == 'B' ? VTERM_KEY_DOWN
                   : direction == 'C' ? VTERM_KEY_RIGHT
                                      : VTERM_KEY_LEFT;
    // libvterm knows whether the program asked for application cursor keys.
    vterm_keyboard_key(screen.vt, key, VTERM_MOD_NONE);
}

void SendFocus(Screen& screen, bool in) {
    // libvterm reports focus only when the program has asked for it.
    if (in) {
        vterm_state_focus_in(vterm_obtain_state(screen.vt));
    } else {
        vterm_state_focus_out(vterm_obtain_state(screen.vt));
    }
}

} // namespace e2e
