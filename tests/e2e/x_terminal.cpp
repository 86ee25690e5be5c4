// Real terminals on Xvfb, the game recorded by script(1) inside them.
#include "x_terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "test_files.h"

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// The terminal's size as TerminalArgv asks for it with "100x30". The recorded bytes are redrawn on
// a screen of this size, so wraps and cursor moves land on the same cells only while the two
// agree.
constexpr int ROWS = 30, COLS = 100;

// The default covers XTERM and TMUX_IN_XTERM alike, since tmux runs inside an xterm; XToolsPresent
// therefore checks for tmux separately.
const char* Program(XTerminalKind kind) {
    switch (kind) {
    case XTerminalKind::URXVT:
        return "/usr/bin/urxvt";
    case XTerminalKind::ST:
        return "/usr/bin/stterm";
    case XTerminalKind::KITTY:
        return "/usr/bin/kitty";
    default:
        return "/usr/bin/xterm";
    }
}

bool Installed(const char* path) {
    return access(path, X_OK) == 0;
}

// env sets DISPLAY for this one command, so the test process's own environment stays as it is. The
// arguments are taken by value because the env prefix is inserted in front of them.
DetachedRun RunOnDisplay(const XSession& session, std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/env", "DISPLAY=" + session.display});
    return RunWithoutTerminal("", args);
}

// The game, started by a script of the session's that first writes down
// its process: when the terminal goes, script(1) stays on with the game
// waiting for keys, outside the terminal's process group, so the session's
// end stops the game by that number.
std::string GameLauncher(const XSession& session) {
    const std::string launcher = session.dir + "/game.sh";
    // $$ is the shell's own process number, and exec keeps it, through env as well, so the number
    // in game.pid is the game's.
    WriteWholeFile(launcher, "#!/bin/sh\necho $$ > " + session.dir + "/game.pid\nexec " +
                                 (session.without_display ? "/usr/bin/env -u DISPLAY " : "") +
                                 MazeBinary() + "\n");
    chmod(launcher.c_str(), 0755);
    return launcher;
}

// Ends the game of the session, if it still runs there (a process number
// of a game long gone may belong to another process by now).
void StopGame(const XSession& session) {
    // atoi gives 0 for text without a number, and the checks for game > 0 matter: kill with 0
    // would signal the test's own process group.
    const pid_t game = atoi(ReadWholeFile(session.dir + "/game.pid").c_str());
    char cwd[4096];
    const ssize_t length =
        game > 0 ? readlink(("/proc/" + std::to_string(game) + "/cwd").c_str(), cwd, sizeof cwd)
                 : -1;
    // Spawn enters session.dir before it starts the terminal and the game inherits that directory,
    // so a match tells this session's game from a stranger with a reused number. readlink adds no
    // terminating zero, hence the explicit length; -1 means the process is gone.
    if (length > 0 && std::string(cwd, length) == session.dir) {
        kill(game, SIGKILL);
    }
}

// The terminal's command line: the game under script(1), recorded into
// the session's directory.
std::vector<std::string> TerminalArgv(const XSession& session) {
    const std::string recording = session.dir + "/recording";
    const std::string maze = GameLauncher(session);
    // script's -c takes the whole command as one string. -f flushes after each write, so
    // ReadRecording sees a frame soon after the game writes it.
    std::vector<std::string> game = {"/usr/bin/script", "-qfc", "exec " + maze, recording};
    std::vector<std::string> argv;
    switch (session.kind) {
    case XTerminalKind::XTERM:
        argv = {Program(session.kind), "-geometry", "100x30", "-fa",
                "NanumGothicCoding",   "-fs",       "12",     "-e"};
        break;
    case XTerminalKind::TMUX_IN_XTERM:
        // A socket name of its own gives the session a separate tmux server, and /dev/null as the
        // configuration keeps the user's settings out.
        argv = {Program(session.kind),
                "-geometry",
                "100x30",
                "-fa",
                "NanumGothicCoding",
                "-fs",
                "12",
                "-e",
                "/usr/bin/tmux",
                "-L",
                session.tmux_name,
                "-f",
                "/dev/null",
                "new-session"};
        // new-session gets the command as one shell string, so script's call is a single element
        // here and the game's command is quoted inside it.
        game = {"/usr/bin/script -qfc 'exec " + maze + "' " + recording};
        break;
    case XTerminalKind::URXVT:
        argv = {Program(session.kind),
                "-geometry",
                "100x30",
                "-fn",
                "xft:NanumGothicCoding:pixelsize=14",
                "-e"};
        break;
    case XTerminalKind::ST:
        argv = {
            Program(session.kind), "-g", "100x30", "-f", "NanumGothicCoding:pixelsize=14", "-e"};
        break;
    case XTerminalKind::KITTY:
        // kitty takes the command straight after its options, without -e. The socket named here is
        // the one KittyRemote connects to.
        argv = {Program(session.kind),
                "-o",
                "remember_window_size=no",
                "-o",
                "initial_window_width=90c",
                "-o",
                "initial_window_height=30c",
                "-o",
                "allow_remote_control=yes",
                "--listen-on",
                "unix:" + session.dir + "/kitty.sock"};
        break;
    }
    argv.insert(argv.end(), game.begin(), game.end());
    return argv;
}

// The environment is built from scratch, so the user's locale, home and shell settings don't reach
// the terminal. argv and env must stay unchanged once the pointers are taken, as c_argv and c_env
// point into their strings. A failed fork returns -1, which StopXSession skips.
pid_t Spawn(const XSession& session, std::vector<std::string> argv) {
    std::vector<std::string> env = {
        "DISPLAY=" + session.display, "LANG=C.UTF-8",       "LC_ALL=C.UTF-8",       "SHELL=/bin/sh",
        "HOME=" + session.dir,        "PATH=/usr/bin:/bin", "SDL_AUDIODRIVER=dummy"};
    std::vector<char*> c_argv, c_env;
    for (std::string& a : argv) {
        c_argv.push_back(a.data());
    }
    c_argv.push_back(nullptr);
    for (std::string& e : env) {
        c_env.push_back(e.data());
    }
    c_env.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Makes the child the leader of a new process group whose number is its pid; StopXSession
        // signals that group as -pid.
        setsid();
        if (chdir(session.dir.c_str()) != 0) {
            _exit(127);
        }
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execve(c_argv[0], c_argv.data(), c_env.data());
        // Reached only when execve fails. _exit leaves without running the test process's exit
        // handlers or flushing its copied output buffers.
        _exit(127);
    }
    return pid;
}

// A shown window other than those in `known`, once there is one.
std::string NewWindow(const XSession& session, const std::vector<std::string>& known) {
    // The name is a pattern, and "." matches a title of at least one character. A search that
    // fails counts as no window yet, and the callers ask again.
    DetachedRun found = Xdo(session, {"search", "--onlyvisible", "--name", "."});
    if (!found.status.exited || found.status.code != 0) {
        return "";
    }
    std::istringstream lines(found.out);
    for (std::string window; std::getline(lines, window);) {
        if (std::find(known.begin(), known.end(), window) == known.end()) {
            return window;
        }
    }
    return "";
}

// The terminal's window, once it is shown and has the focus.
bool FocusWindow(XSession& session) {
    for (auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end;) {
        // Nothing is excluded, so the first window found is taken for the terminal's. This holds
        // because OpenOtherWindow comes only after the session has started.
        session.window = NewWindow(session, {});
        if (!session.window.empty()) {
            DetachedRun focus = Xdo(session, {"windowfocus", "--sync", session.window});
            if (focus.status.exited && focus.status.code == 0) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

} // namespace

std::string XTerminalName(XTerminalKind kind) {
    switch (kind) {
    case XTerminalKind::XTERM:
        return "xterm";
    case XTerminalKind::URXVT:
        return "urxvt";
    case XTerminalKind::ST:
        return "st";
    case XTerminalKind::TMUX_IN_XTERM:
        return "tmux_in_xterm";
    case XTerminalKind::KITTY:
        return "kitty";
    }
    return "";
}

bool XToolsPresent(XTerminalKind kind) {
    return Installed(XVFB) && Installed("/usr/bin/xdotool") && Installed("/usr/bin/xset") &&
           Installed("/usr/bin/script") && Installed(Program(kind)) &&
           (kind != XTerminalKind::TMUX_IN_XTERM || Installed("/usr/bin/tmux"));
}

// The display's number comes through a pipe once Xvfb serves it.
bool StartXvfb(const std::vector<std::string>& options, pid_t& xvfb, std::string& display) {
    int fds[2];
    if (pipe(fds) != 0) {
        return false;
    }
    // The pipe's write end goes to Xvfb by number: descriptors from pipe() stay open across exec,
    // so the child can write to it.
    std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten",
                                     "tcp"};
    argv.insert(argv.end(), options.begin(), options.end());
    std::vector<char*> c_argv;
    for (std::string& a : argv) {
        c_argv.push_back(a.data());
    }
    c_argv.push_back(nullptr);
    xvfb = fork();
    if (xvfb == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execv(XVFB, c_argv.data());
        _exit(127);
    }
    // The parent's copy of the write end must be closed before reading. Otherwise a child that
    // died early would never give end of file, and the read below would wait forever.
    close(fds[1]);
    // Up to the newline, which Xvfb writes after the number, apart: a pipe
    // closed before it comes is a fatal error to Xvfb, which then leaves.
    display = ":";
    char c = 0;
    // Read a byte at a time: "99" and a newline make ":99" with c left at the newline. The limit
    // of 16 characters bounds the loop on unexpected output.
    while (xvfb > 0 && display.size() < 16 && read(fds[0], &c, 1) == 1 && c != '\n') {
        display += c;
    }
    close(fds[0]);
    // If the pipe ends early, c is still 0 or the last digit, so a cut number is refused; the size
    // check refuses a newline with no number before it.
    return c == '\n' && display.size() > 1;
}

namespace {

// The order matters: the display must serve before xset and the terminal can connect to it. Each
// process and the directory go into the session as they come up, so StopXSession can clean up
// after a failure at any step.
bool StartOnce(XSession& session, XTerminalKind kind, bool without_display) {
    session.kind = kind;
    session.without_display = without_display;
    session.dir = MakeTempDir("xterminal");
    // The process number keeps the tmux servers of test programs running side by side apart.
    session.tmux_name = "maze-x-" + std::to_string(getpid());
    // Auto-repeat after 250 ms, every 33 ms: Xvfb keeps its own unless
    // told when it starts.
    if (session.dir.empty() ||
        !StartXvfb({"-screen", "0", "1280x1024x24", "-ardelay", "250", "-arinterval", "33"},
                   session.xvfb, session.display)) {
        return false;
    }
    // The repeat a desktop gives a held key, made quick so that holds show it.
    RunOnDisplay(session, {"/usr/bin/xset", "r", "rate", "250", "30"});
    // Reads the rate back from the server rather than relying on xset's status. The text must
    // match xset's output exactly, both spaces included.
    if (RunOnDisplay(session, {"/usr/bin/xset", "q"}).out.find("auto repeat delay:  250") ==
        std::string::npos) {
        return false;
    }
    // The real terminal already answers the game's queries, so the answers of the libvterm copy go
    // nowhere.
    session.reply = [](const char*, size_t) {};
    StartScreen(session.screen, ROWS, COLS, &session.reply);
    session.terminal = Spawn(session, TerminalArgv(session));
    return FocusWindow(session);
}

} // namespace

// On a busy machine a terminal's window now and then never shows: all is
// started again, on a new display.
bool StartXSession(XSession& session, XTerminalKind kind, bool without_display) {
    for (int attempt = 1; attempt <= 3; attempt++) {
        if (StartOnce(session, kind, without_display)) {
            return true;
        }
        fprintf(stderr, "no window of the terminal: starting again\n");
        // Must come before the session is overwritten, since the process numbers and the directory
        // to clean up are known only from it.
        StopXSession(session);
        session = XSession{};
    }
    return false;
}

void StopXSession(XSession& session) {
    // The game is stopped first, because its number is read from the directory that is removed at
    // the end.
    if (!session.dir.empty()) {
        StopGame(session);
    }
    if (session.kind == XTerminalKind::TMUX_IN_XTERM && !session.tmux_name.empty()) {
        // The tmux server runs detached from the terminal's process group, so ending the xterm
        // would not end it.
        RunWithoutTerminal("", {"/usr/bin/tmux", "-L", session.tmux_name, "kill-server"});
    }
    // Xvfb goes last, after the clients that use it. waitpid blocks until each has ended and
    // leaves no zombie; the -1 keeps a second call from signalling a number that may have been
    // reused.
    for (pid_t* pid : {&session.other, &session.terminal, &session.xvfb}) {
        if (*pid > 0) {
            // The terminals lead their own groups through Spawn's setsid and are signalled as
            // groups. Xvfb was forked without one, so only the process itself is signalled.
            kill(*pid == session.xvfb ? *pid : -*pid, SIGTERM);
            waitpid(*pid, nullptr, 0);
            *pid = -1;
        }
    }
    if (session.screen.vt != nullptr) {
        StopScreen(session.screen);
    }
    if (!session.dir.empty()) {
        RemoveTree(session.dir);
        session.dir.clear();
    }
}

bool OpenOtherWindow(XSession& session) {
    // The sleep keeps the window open for 600 seconds. The search below excludes session.window,
    // so the terminal's window must already be known.
    session.other =
        Spawn(session, {"/usr/bin/xterm", "-geometry", "20x5+700+700", "-e", "/bin/sleep", "600"});
    for (auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end;) {
        session.other_window = NewWindow(session, {session.window});
        if (!session.other_window.empty()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Returns when xdotool has ended, its sleeps included. What the game writes meanwhile is kept in
// the recording, so its frames are still counted at the next read.
DetachedRun Xdo(const XSession& session, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"/usr/bin/xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    return RunOnDisplay(session, all);
}

namespace {

// Gives column first, then row, both from 0, or nothing when no heart is drawn. A step in the maze
// is two columns wide: one to the right of {2, 1} is {4, 1}.
std::optional<std::pair<int, int>> HeartOnScreen(const Screen& screen) {
    for (int row = 0; row < screen.rows; row++) {
        for (int col = 0; col < screen.cols; col++) {
            if (ScreenCellAt(screen, col, row).text == "♥") {
                return std::make_pair(col, row);
            }
        }
    }
    return std::nullopt;
}

} // namespace

DetachedRun KittyRemote(const XSession& session, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"/usr/bin/kitty", "@", "--to",
                                    "unix:" + session.dir + "/kitty.sock"};
    all.insert(all.end(), args.begin(), args.end());
    return RunOnDisplay(session, all);
}

void ReadRecording(XSession& session) {
    const std::string all = ReadWholeFile(session.dir + "/recording");
    // fed counts the file's bytes already taken, the header included. With 100 bytes fed and 160
    // in the file, only the last 60 are new.
    if (all.size() <= session.fed) {
        return;
    }
    size_t from = session.fed;
    if (from == 0) {
        // script(1)'s own first line is the recording's, not the terminal's.
        const size_t header = all.find('\n');
        if (all.rfind("Script started", 0) != 0 || header == std::string::npos) {
            // The header line isn't complete yet; fed stays 0, so the next call looks at it again.
            return;
        }
        from = header + 1;
    }
    session.pending += all.substr(from);
    session.fed = all.size();
    // Frame by frame: each is drawn once its synchronized update has ended.
    constexpr char END[] = "\x1b[?2026l";
    for (size_t end = session.pending.find(END); end != std::string::npos;
         end = session.pending.find(END)) {
        // The length includes the end marker but not the zero that sizeof counts: the marker is 8
        // bytes, so one found at offset 20 gives 28 bytes to draw.
        const size_t len = end + sizeof END - 1;
        DrawOnScreen(session.screen, session.pending.data(), len);
        session.pending.erase(0, len);
        // The snapshot comes before the search so that the heart's place belongs to this frame.
        // Several frames read in one call still get an entry each in session.frames.
        TakeSnapshot(session.screen);
        session.frames.push_back(HeartOnScreen(session.screen));
    }
    // Text outside frames (the prompt, the title) as it comes.
    if (session.pending.find("\x1b[?2026h") == std::string::npos) {
        // A frame that has begun but not ended stays in pending instead, so no caller sees a
        // half-drawn screen.
        DrawOnScreen(session.screen, session.pending.data(), session.pending.size());
        session.pending.clear();
    }
    TakeSnapshot(session.screen);
}

std::string XScreenText(XSession& session) {
    ReadRecording(session);
    std::string text;
    for (int row = 0; row < session.screen.rows; row++) {
        // The newline keeps a search from matching text that runs from one row into the next.
        text += ScreenRow(session.screen, row) + "\n";
    }
    return text;
}

std::optional<std::pair<int, int>> XHeart(XSession& session) {
    ReadRecording(session);
    return HeartOnScreen(session.screen);
}

bool XWaitFor(XSession& session, const std::function<bool()>& done, int timeout_ms) {
    // The condition is checked before the time limit, so it is tried at least once even with a
    // limit of 0. A condition that never holds makes this a pause that keeps reading frames.
    for (auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);;) {
        ReadRecording(session);
        if (done()) {
            return true;
        }
        if (Clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Each key is sent only after the screen it answers has been seen.
bool XStartGame(XSession& session) {
    auto shows = [&](const char* text) {
        return XWaitFor(session,
                        [&] { return XScreenText(session).find(text) != std::string::npos; });
    };
    if (!shows("이름을 입력해주세요")) {
        return false;
    }
    Xdo(session, {"type", "--delay", "30", "kim"});
    Xdo(session, {"key", "Return"});
    if (!shows("enter")) {
        return false;
    }
    Xdo(session, {"key", "Return"});
    // The result isn't used: if "enter" stays on the screen, the wait for the heart below decides.
    XWaitFor(session, [&] { return XScreenText(session).find("enter") == std::string::npos; });
    Xdo(session, {"key", "Return"});
    return XWaitFor(session, [&] { return XHeart(session) == std::make_pair(2, 1); });
}

} // namespace e2e
