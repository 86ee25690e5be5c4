// A scripted device under the console core (device.h), with no terminal:
// the program under test runs in a child process, since the core's state is
// the process's own and its normal way out is the process's exit. A fake
// clock moves only when the core sleeps or waits; input, resizes, losses of
// the screen and the keyboard going away arrive at set times on it. Every
// call the core makes of the device is recorded, with the bytes a terminal
// showing the device would receive, and handed to the parent.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fake_device {

struct Config {
    int cols = 100, rows = 30;
    bool drawing = false;        // draws through DeviceDrawing; else takes VT bytes
    bool releases = false;       // reports key releases (the kitty protocol)
    bool screen = true;          // false: output to a file, no frames
    std::string name = "player"; // typed at the prompt, echoed by the terminal
};

// What reaches the device at `at_ms` on the fake clock.
struct Input {
    enum Kind : uint8_t { BYTES, RESIZE, LOSE, SCRIBBLE, GONE } kind = BYTES;
    int64_t at_ms = 0;
    std::string bytes;      // BYTES: as a terminal sends them
    int cols = 0, rows = 0; // RESIZE
};
Input Bytes(int64_t at_ms, std::string bytes);
Input Resize(int64_t at_ms, int cols, int rows);
Input Lose(int64_t at_ms); // something else draws over the screen, and the device knows
// Something else draws over the screen and the device never knows (the
// player then presses Ctrl+L).
Input Scribble(int64_t at_ms);
Input Gone(int64_t at_ms); // the keyboard goes away

enum class Call : uint8_t {
    WRITE,        // bytes
    READ,         // value: the timeout
    AWAIT,        // DeviceAwaitInput
    SLEEP,        // value: the deadline
    TAKE_CHANGES, // value: the DEVICE_* bits, when any
    DRAWN_ROWS,   // value: the rows
    HANG_UP,
    CLOSE,
    PLACE_CURSOR, // x, y
    BLANK_SCREEN,
    DRAW_FRAME,  // value: 1 if it changed anything
    SHOW_CURSOR, // value: 1 shown, 0 hidden
    ECHO,        // the terminal echoes the name typed at the prompt
    ARRIVED,     // an Input reached the device; value: its kind, x, y its size
    MARK,        // bytes: a label the program set
};

struct Event {
    Call call;
    int64_t now_us; // the fake clock when it happened
    int64_t value;
    int x, y;
    std::string bytes;
    std::string screen; // what a terminal showing this device receives
};

struct Trace {
    std::vector<Event> events;
    bool exited = false; // else killed by `signal`
    int code = 0;
    int signal = 0;
    std::string error; // the harness's own failure (a child that never ended)
};

// Exit statuses of the child: the core called DeviceHangUp; the core waited
// for input that the script no longer brings.
inline constexpr int HANG_UP_EXIT = 71;
inline constexpr int STUCK_EXIT = 72;

// Runs `program` over the device set up by `setup`, in a child process that
// exits when it returns (so the core's way out runs), and returns what the
// core did.
Trace RunProgram(const Config& setup, std::vector<Input> inputs,
                 const std::function<void()>& program);

// For the program: a label in the record.
void Mark(const char* label);

} // namespace fake_device
