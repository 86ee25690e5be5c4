// Held arrows in real X terminals on Xvfb, keys pressed and released
// through the X server by xdotool, auto-repeat after 250 ms at 30 a second:
// the cells that a tap and holds of 100, 200, 450 and 1000 ms of Down move
// from rest, whether two arrows held from rest move diagonally, and what an
// arrow held while another window has the focus moves. One line per
// terminal; `--without-display` starts the game with DISPLAY unset.
//   build/bench/x_keys_bench [xterm|urxvt|st|tmux_in_xterm]... [--without-display]
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "x_terminal.h"

namespace {

using Position = std::pair<int, int>;

// Waits for the heart to stand still: where it is once it has not moved
// for half a second (or after ten seconds).
std::optional<Position> Settled(e2e::XSession& session) {
    std::optional<Position> at = e2e::XHeart(session);
    for (int tries = 0; tries < 20; tries++) {
        e2e::XWaitFor(
            session, [] { return false; }, 500);
        const std::optional<Position> now = e2e::XHeart(session);
        if (now == at) {
            return at;
        }
        at = now;
    }
    return at;
}

// From the start: column 1 is open down to row 10, the wall below it sends
// the heart back to the start, so the frames that had Down held come from
// where it stands (13 frames: rows 2 to 11, the restart, rows 2 and 3).
// A restart takes a frame of its own.
int FramesMoved(std::optional<Position> at, bool long_hold) {
    if (!at || at->first != 2) {
        return -1;
    }
    return long_hold && at->second <= 4 ? at->second - 1 + 11 : at->second - 1;
}

// Back to the start, one cell up at a time.
void BackToStart(e2e::XSession& session) {
    for (int i = 0; i < 12; i++) {
        const std::optional<Position> at = e2e::XHeart(session);
        if (!at || *at == e2e::START) {
            return;
        }
        e2e::Xdo(session, {"key", at->second > 1 ? "Up" : "Down"});
        Settled(session);
    }
}

std::string Cell(std::optional<Position> at) {
    if (!at) {
        return "-";
    }
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a
    // one-character literal put in front of a string.
    std::string text = "(";
    text += std::to_string(at->first);
    text += ',';
    text += std::to_string(at->second);
    text += ')';
    return text;
}

bool Measure(e2e::XTerminalKind kind, bool without_display) {
    e2e::XSession session;
    if (!e2e::XToolsPresent(kind) || !e2e::StartXSession(session, kind, without_display) ||
        !e2e::XStartGame(session)) {
        std::printf("x keys %s%s: did not start\n%s", e2e::XTerminalName(kind).c_str(),
                    without_display ? " without DISPLAY" : "",
                    session.dir.empty() ? "" : e2e::XScreenText(session).c_str());
        e2e::StopXSession(session);
        return false;
    }
    std::string line =
        "x keys " + e2e::XTerminalName(kind) + (without_display ? " without DISPLAY" : "") + ":";
    e2e::Xdo(session, {"key", "Down"});
    line += " tap " + std::to_string(FramesMoved(Settled(session), false));
    for (const char* hold : {"0.1", "0.2", "0.45", "1.0"}) {
        BackToStart(session);
        e2e::Xdo(session, {"keydown", "--delay", "0", "Down", "sleep", hold, "keyup", "--delay",
                           "0", "Down"});
        const int ms = static_cast<int>(std::stod(hold) * 1000 + 0.5);
        line += ", " + std::to_string(ms) + " ms " +
                std::to_string(FramesMoved(Settled(session), ms >= 1000));
    }
    BackToStart(session);
    const size_t before = session.frames.size();
    e2e::Xdo(session, {"keydown", "--delay", "0", "Right", "keydown", "--delay", "0", "Down",
                       "sleep", "0.05", "keyup", "--delay", "0", "Right", "keyup", "Down"});
    Settled(session);
    line += ", diagonal";
    for (size_t i = before; i < session.frames.size(); i++) {
        if (i == before || session.frames[i] != session.frames[i - 1]) {
            line += ' ';
            line += Cell(session.frames[i]);
        }
    }
    BackToStart(session);
    if (!e2e::OpenOtherWindow(session)) {
        line += ", other focus: no other window";
        std::printf("%s\n", line.c_str());
        e2e::StopXSession(session);
        return false;
    }
    e2e::Xdo(session, {"windowfocus", "--sync", session.other_window});
    e2e::Xdo(session,
             {"keydown", "--delay", "0", "Down", "sleep", "0.45", "keyup", "--delay", "0", "Down"});
    e2e::Xdo(session, {"windowfocus", "--sync", session.window});
    line += ", other focus " + Cell(Settled(session));
    std::printf("%s\n", line.c_str());
    e2e::StopXSession(session);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<e2e::XTerminalKind> kinds;
    bool without_display = false;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        bool known = false;
        for (e2e::XTerminalKind kind :
             {e2e::XTerminalKind::XTERM, e2e::XTerminalKind::URXVT, e2e::XTerminalKind::ST,
              e2e::XTerminalKind::TMUX_IN_XTERM}) {
            if (arg == e2e::XTerminalName(kind)) {
                kinds.push_back(kind);
                known = true;
            }
        }
        if (arg == "--without-display") {
            without_display = true;
        } else if (!known) {
            std::fprintf(stderr,
                         "usage: %s [xterm|urxvt|st|tmux_in_xterm]... [--without-display]\n",
                         argv[0]);
            return 2;
        }
    }
    if (kinds.empty()) {
        kinds = {e2e::XTerminalKind::XTERM};
    }
    for (e2e::XTerminalKind kind : kinds) {
        Measure(kind, without_display);
    }
    return 0;
}
