// The arrows' state from the X server, through libX11 loaded at run time.
// The few types and calls used are declared here: the display is opaque, a
// window and a key symbol are the protocol's 32-bit numbers held in an
// unsigned long, a key code is a byte.
#include "console/posix/x_keyboard.h"

#include "console/posix/terminal.h"
#include "platform/shared_library.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct XDisplay;
using XWindow = unsigned long;
using XKeySym = unsigned long;
using XKeyCode = unsigned char;
using XErrorHandler = int (*)(XDisplay*, void*);
using XIOErrorHandler = int (*)(XDisplay*);

XDisplay* (*x_open_display)(const char*);
XKeyCode (*x_keysym_to_keycode)(XDisplay*, XKeySym);
int (*x_query_keymap)(XDisplay*, char*);
int (*x_get_input_focus)(XDisplay*, XWindow*, int*);
int (*x_query_tree)(XDisplay*, XWindow, XWindow*, XWindow*, XWindow**, unsigned int*);
int (*x_free)(void*);
XErrorHandler (*x_set_error_handler)(XErrorHandler);
XIOErrorHandler (*x_set_io_error_handler)(XIOErrorHandler);

const SharedCall X_CALLS[] = {
    {"XOpenDisplay", &x_open_display},
    {"XKeysymToKeycode", &x_keysym_to_keycode},
    {"XQueryKeymap", &x_query_keymap},
    {"XGetInputFocus", &x_get_input_focus},
    {"XQueryTree", &x_query_tree},
    {"XFree", &x_free},
    {"XSetErrorHandler", &x_set_error_handler},
    {"XSetIOErrorHandler", &x_set_io_error_handler},
};

// The arrows' key symbols, in the order of ARROW_VKS.
constexpr XKeySym ARROW_SYMS[ARROW_COUNT] = {0xff51, 0xff52, 0xff53, 0xff54};

// A query slower than this is a remote display's: every one of them is.
// Eight in a row (two frames' samples) turn the path off, so that a few
// held up by a busy machine do not.
constexpr int64_t SLOW_QUERY_US = 5000;
constexpr int SLOW_QUERIES = 8;
// Windows above a window, at most, when the tree is walked.
constexpr int MAX_DEPTH = 64;

XDisplay* display = nullptr;
bool asking = false; // the path is on
XWindow terminal_window = 0;
XKeyCode arrow_codes[ARROW_COUNT] = {};
int slow_queries = 0;
bool x_error = false;
// The last focus judged, and whether it was the terminal's.
XWindow judged_focus = 0;
bool focus_ours = false;

int64_t NowUs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// An error (a window gone while the tree was walked) spoils the one answer.
int NoteError(XDisplay*, void*) {
    x_error = true;
    return 0;
}

// The X server gone: the terminal on it has gone too.
int EndWithTheServer(XDisplay*) {
    EndAsHangUp();
}

// Whether `above` holds `window`, walking up from it.
bool Holds(XWindow above, XWindow window) {
    for (int depth = 0; depth < MAX_DEPTH && window != 0; ++depth) {
        XWindow root = 0, parent = 0;
        XWindow* children = nullptr;
        unsigned int count = 0;
        if (x_query_tree(display, window, &root, &parent, &children, &count) == 0) {
            return false;
        }
        if (children != nullptr) {
            x_free(children);
        }
        if (parent == above) {
            return true;
        }
        if (parent == root) {
            return false;
        }
        window = parent;
    }
    return false;
}

// The focus is the terminal's window, one that holds it (its frame, its
// top-level) or one that it holds.
bool FocusIsTheTerminals() {
    XWindow focus = 0;
    int revert = 0;
    x_get_input_focus(display, &focus, &revert);
    if (focus != judged_focus || x_error) {
        judged_focus = focus;
        // 0 and 1 are None and PointerRoot: no window of its own.
        focus_ours = focus > 1 && (focus == terminal_window || Holds(focus, terminal_window) ||
                                   Holds(terminal_window, focus));
    }
    return focus_ours;
}

// The display stays open, asked nothing more.
void TurnOff() {
    asking = false;
}

ArrowsReport AskX() {
    ArrowsReport report;
    if (!asking) {
        return report;
    }
    const int64_t start = NowUs();
    x_error = false;
    char keymap[32] = {};
    const bool ours = FocusIsTheTerminals();
    x_query_keymap(display, keymap);
    if (NowUs() - start > SLOW_QUERY_US) {
        if (++slow_queries >= SLOW_QUERIES) {
            TurnOff();
            return report;
        }
    } else {
        slow_queries = 0;
    }
    if (!ours || x_error) {
        return report;
    }
    report.known = true;
    for (int i = 0; i < ARROW_COUNT; ++i) {
        const XKeyCode code = arrow_codes[i];
        report.down[i] = code != 0 && (keymap[code / 8] & (1 << (code % 8))) != 0;
    }
    return report;
}

// XOpenDisplay may print why a display refused it (no authorization);
// the game writes nothing of its own on the terminal.
XDisplay* OpenQuietly(const char* name) {
    const int saved = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) {
        dup2(null, STDERR_FILENO);
    }
    XDisplay* opened = x_open_display(name);
    if (saved >= 0 && null >= 0) {
        dup2(saved, STDERR_FILENO);
    }
    if (saved >= 0) {
        close(saved);
    }
    if (null >= 0) {
        close(null);
    }
    return opened;
}

} // namespace

bool OpenXKeyboard() {
    const char* name = getenv("DISPLAY");
    const char* window = getenv("WINDOWID");
    if (name == nullptr || name[0] == '\0' || window == nullptr || window[0] == '\0') {
        return false;
    }
    char* end = nullptr;
    terminal_window = strtoul(window, &end, 0);
    if (*end != '\0' || terminal_window == 0) {
        return false;
    }
    if (OpenSharedLibrary("libX11.so.6", X_CALLS) == nullptr) {
        return false;
    }
    x_set_error_handler(NoteError);
    x_set_io_error_handler(EndWithTheServer);
    XDisplay* opened = OpenQuietly(name);
    if (opened == nullptr) {
        return false;
    }
    for (int i = 0; i < ARROW_COUNT; ++i) {
        arrow_codes[i] = x_keysym_to_keycode(opened, ARROW_SYMS[i]);
    }
    display = opened;
    asking = true;
    return true;
}

ArrowsReport ArrowsForKeys(const KeyState& keys) {
    if (!asking || keys.reports_releases) {
        return ArrowsReport{};
    }
    return AskX();
}

void FollowHeldArrows(KeyState& keys) {
    if (ArrowsHeldByX(keys)) {
        LetGoArrows(keys, AskX());
    }
}
