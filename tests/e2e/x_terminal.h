// Real terminal emulators on an X server of their own (Xvfb), for tests and
// measurements of what a player's keyboard does: keys pressed and released
// through the X server by xdotool, auto-repeat after 250 ms at 30 a second.
// The game runs under script(1) inside the terminal, which passes every
// byte through and records what the game writes; the recording is read
// through the harness's libvterm screen.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "process.h"
#include "screen.h"

namespace e2e {

enum class XTerminalKind { XTERM, URXVT, ST, TMUX_IN_XTERM, KITTY };

std::string XTerminalName(XTerminalKind kind);

struct XSession {
    XTerminalKind kind = XTerminalKind::XTERM;
    pid_t xvfb = -1;
    pid_t terminal = -1;
    pid_t other = -1;             // a second window's xterm, once opened
    std::string other_window;     // its window
    std::string display;          // ":N"
    std::string dir;              // the game's working directory, the recording in it
    std::string window;           // the terminal's window, as xdotool names it
    std::string tmux_name;        // tmux's server socket, for TMUX_IN_XTERM
    bool without_display = false; // the game started with DISPLAY unset
    Screen screen;
    std::function<void(const char*, size_t)> reply; // libvterm's answers, dropped
    size_t fed = 0;                                 // bytes of the recording drawn so far
    std::string pending;                            // after the last complete frame
    // Where the heart stood at the end of each frame drawn so far.
    std::vector<std::optional<std::pair<int, int>>> frames;
};

constexpr char XVFB[] = "/usr/bin/Xvfb";

// Xvfb on a display it picks itself, listening on no TCP port, with
// `options` (its screens, its keyboard's repeat) after that: its process
// and its display (":N") once it serves. False when it did not start.
bool StartXvfb(const std::vector<std::string>& options, pid_t& xvfb, std::string& display);

// Whether Xvfb, xdotool, xset, script and the terminal are installed.
bool XToolsPresent(XTerminalKind kind);

// Xvfb, the repeat rate, the terminal 100 x 30 with the game, its window
// focused. False when any of it did not come up.
bool StartXSession(XSession& session, XTerminalKind kind, bool without_display = false);
void StopXSession(XSession& session);

// Another window on the display (an xterm that runs nothing), for the
// focus to go to.
bool OpenOtherWindow(XSession& session);

// xdotool with `args` on the session's display; its status and output.
DetachedRun Xdo(const XSession& session, const std::vector<std::string>& args);
// kitty's remote control of the session's kitty (`kitty @ args`).
DetachedRun KittyRemote(const XSession& session, const std::vector<std::string>& args);

// What the game has written so far, drawn: the screen as its last complete
// frame (or text) left it.
void ReadRecording(XSession& session);
std::string XScreenText(XSession& session);
std::optional<std::pair<int, int>> XHeart(XSession& session);
bool XWaitFor(XSession& session, const std::function<bool()>& done, int timeout_ms = 20000);

// From the prompt to the maze: a name, Enter at the title and on the blank
// screen; true once the heart stands at the start.
bool XStartGame(XSession& session);

} // namespace e2e
