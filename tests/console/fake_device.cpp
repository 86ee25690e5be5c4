/*
 * Forks a child that runs the program on a simulated device, and turns what comes back through a
 * pipe into a Trace. In the child, AdvanceTo moves the clock and Deliver shifts due entries of the
 * sorted timeline into unread, changes and gone, which DeviceReadKeys and DeviceTakeChanges then
 * hand to the core. Device calls append framed records to the pipe through Record. The parent
 * drains the pipe until end of file or a deadline, reaps the child and parses the records. The
 * state in the unnamed namespace is filled in after the fork, so the parent's copy stays untouched
 * from run to run.
 */
#include "fake_device.h"

#include "console/device.h"
#include "console/vt/terminal_keyboard.h"
#include "only_thread.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fake_device {

Input Bytes(int64_t at_ms, std::string bytes) {
    return {Input::BYTES, at_ms, std::move(bytes), 0, 0};
}
Input Resize(int64_t at_ms, int cols, int rows) {
    return {Input::RESIZE, at_ms, "", cols, rows};
}
Input Lose(int64_t at_ms) {
    return {Input::LOSE, at_ms, "", 0, 0};
}
Input Scribble(int64_t at_ms) {
    return {Input::SCRIBBLE, at_ms, "", 0, 0};
}
Input Gone(int64_t at_ms) {
    return {Input::GONE, at_ms, "", 0, 0};
}

namespace {

// --- In the child: the device ------------------------------------------------------

Config setup;
std::vector<Input> timeline; // by time
// Entries before this index have been delivered; the index only grows.
size_t next_input = 0;
int record_fd = -1;
int64_t now_us = 0;
Keyboard keyboard;
std::string unread; // arrived, not yet read
int changes = 0;
int screen_cols = 0, screen_rows = 0;
// Once set it stays set, so Pending holds from then on and no later wait moves the clock.
bool gone = false;

// Sent as raw memory, padding included. That works because reader and writer are the same binary
// on either side of a fork.
struct RecordHeader {
    uint8_t call;
    int64_t now_us, value;
    int32_t x, y;
    uint32_t bytes_len, screen_len;
};

void WriteAll(const void* data, size_t len) {
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        // A pipe may take only part of a large record, so the loop goes on from where the last
        // write stopped.
        ssize_t n = write(record_fd, p, len);
        if (n <= 0) {
            _exit(90);
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
}

// The lengths go ahead of the two payloads, so these may hold any byte, newlines and NULs
// included.
void Record(Call call, int64_t value = 0, const std::string& bytes = {},
            const std::string& screen = {}, int x = 0, int y = 0) {
    RecordHeader header = {static_cast<uint8_t>(call),
                           now_us,
                           value,
                           x,
                           y,
                           static_cast<uint32_t>(bytes.size()),
                           static_cast<uint32_t>(screen.size())};
    WriteAll(&header, sizeof header);
    WriteAll(bytes.data(), bytes.size());
    WriteAll(screen.data(), screen.size());
}

std::string CursorTo(int row, int col) {
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

// What a loss leaves: another program cleared the screen and wrote on it.
constexpr char DAMAGE[] = "\x1b[H\x1b[2J\x1b[3;5Hsomeone else's output";

// Inputs due by now reach the device.
void Deliver() {
    // An input is due when the clock equals its time: at_ms 250 arrives once now_us is 250000.
    // Records made here carry the clock as it stands, so an input for 10 ms that falls within a
    // sleep until 33 ms is stamped 33000.
    while (next_input < timeline.size() && timeline[next_input].at_ms * 1000 <= now_us) {
        const Input& in = timeline[next_input++];
        switch (in.kind) {
        case Input::BYTES:
            unread += in.bytes;
            Record(Call::ARRIVED, in.kind, in.bytes);
            break;
        case Input::RESIZE:
            changes |= DEVICE_RESIZED;
            screen_cols = in.cols;
            screen_rows = in.rows;
            Record(Call::ARRIVED, in.kind, {}, {}, in.cols, in.rows);
            break;
        case Input::LOSE:
            changes |= DEVICE_LOST;
            Record(Call::ARRIVED, in.kind, {}, DAMAGE);
            break;
        // No change bit is set, so neither Pending nor DeviceTakeChanges gives the core a hint of
        // it.
        case Input::SCRIBBLE:
            Record(Call::ARRIVED, in.kind, {}, DAMAGE);
            break;
        case Input::GONE:
            gone = true;
            Record(Call::ARRIVED, in.kind);
            break;
        }
    }
}

// The maximum keeps the clock from running backwards when the time asked for has already passed.
void AdvanceTo(int64_t us) {
    now_us = std::max(now_us, us);
    Deliver();
}

bool Pending() {
    return !unread.empty() || changes != 0 || gone;
}

// When the next input arrives; ends the run when none will: the core waits
// for something the script does not bring.
int64_t NextInputUs() {
    if (next_input >= timeline.size()) {
        // _exit does not flush stdio, so buffered test output would be lost without this. The
        // records need no flush, as they went straight to the pipe.
        fflush(nullptr);
        _exit(STUCK_EXIT);
    }
    return timeline[next_input].at_ms * 1000;
}

// --- Drawing, for a console that takes no sequences -----------------------------------

void PlaceCursor(int x, int y) {
    int col = std::min(x, screen_cols - 1) + 1;
    std::string bytes;
    // With 30 rows, y = 29 is the last row on the screen. y = 32 goes to the bottom row and sends
    // 3 newlines, which scroll the screen by 3. The count stops at one screenful, since nothing
    // older is left to scroll away by then.
    if (y < screen_rows) {
        bytes = CursorTo(y + 1, col);
    } else {
        // Below the screen: it scrolls until the row is the last one.
        bytes = CursorTo(screen_rows, 1) +
                std::string(static_cast<size_t>(std::min(y - screen_rows + 1, screen_rows)), '\n') +
                CursorTo(screen_rows, col);
    }
    Record(Call::PLACE_CURSOR, 0, {}, bytes, x, y);
}

void BlankScreen() {
    Record(Call::BLANK_SCREEN, 0, {}, "\x1b[H\x1b[2J");
}

// The runs drawn, and the cursor then left where text must not go (the
// bottom-right corner): the core places it before it writes.
bool DrawFrame(ScreenModel& screen) {
    bool clear = screen.clear_first;
    int runs = FindChanges(screen);
    // A frame that clears counts as drawn even when it has no runs.
    if (!clear && runs == 0) {
        Record(Call::DRAW_FRAME, 0);
        return false;
    }
    std::string bytes = clear ? "\x1b[H\x1b[2J" : "";
    for (int i = 0; i < runs; ++i) {
        const ScreenRun& run = screen.runs[i];
        char text[MAX_SCREEN_COLS * MAX_CELL_TEXT];
        size_t len = RunText(screen, run, text, sizeof text);
        bytes += CursorTo(run.row + 1, run.col + 1) + std::string(text, len);
    }
    CommitFrame(screen);
    bytes += CursorTo(screen.rows, screen.cols);
    Record(Call::DRAW_FRAME, 1, {}, bytes);
    return true;
}

void ShowCursor(bool shown) {
    Record(Call::SHOW_CURSOR, shown ? 1 : 0, {}, shown ? "\x1b[?25h" : "\x1b[?25l");
}

const DeviceDrawing DRAWING = {PlaceCursor, BlankScreen, DrawFrame, ShowCursor};

// --- In the parent: the record read back ------------------------------------------

bool ReadAll(int fd, std::string& out, std::chrono::steady_clock::time_point deadline) {
    char buffer[65536];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            return false;
        }
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) {
            return true;
        }
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
        }
    }
}

std::vector<Event> ParseRecord(const std::string& data) {
    std::vector<Event> events;
    size_t at = 0;
    while (at + sizeof(RecordHeader) <= data.size()) {
        RecordHeader header;
        // Copied out because a record can start at any offset, which need not be aligned for the
        // struct.
        memcpy(&header, data.data() + at, sizeof header);
        at += sizeof header;
        Event e{static_cast<Call>(header.call),
                header.now_us,
                header.value,
                header.x,
                header.y,
                data.substr(at, header.bytes_len),
                data.substr(at + header.bytes_len, header.screen_len)};
        at += header.bytes_len + header.screen_len;
        events.push_back(std::move(e));
    }
    return events;
}

} // namespace

void Mark(const char* label) {
    Record(Call::MARK, 0, label);
}

// The program's changes to its own variables stay in the child; the caller learns of the run
// through the events and the exit status alone.
Trace RunProgram(const Config& run_config, std::vector<Input> inputs,
                 const std::function<void()>& program) {
    Trace run;
    if (!OnlyThread()) { // the child runs the whole program, not only async-signal-safe calls
        run.error = "a thread runs beside the test: its child could deadlock";
        return run;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        run.error = "no pipe";
        return run;
    }
    // Output still buffered at the fork would be copied into the child and printed twice.
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        run.error = "no fork";
        return run;
    }
    if (child == 0) {
        close(fds[0]);
        record_fd = fds[1];
        setup = run_config;
        screen_cols = setup.cols;
        screen_rows = setup.rows;
        timeline = std::move(inputs);
        // Stable, so inputs set for the same time arrive in the order the test listed them.
        std::stable_sort(timeline.begin(), timeline.end(),
                         [](const Input& a, const Input& b) { return a.at_ms < b.at_ms; });
        program();
        // Keeps the child from returning into the parent's test code.
        exit(0);
    }
    // While the parent held this end open, ReadAll would never see end of file.
    close(fds[1]);
    std::string data;
    // These 30 seconds are real time, not the fake clock. The kill must come before waitpid, which
    // would otherwise block on a child that hangs.
    if (!ReadAll(fds[0], data, std::chrono::steady_clock::now() + std::chrono::seconds(30))) {
        kill(child, SIGKILL);
        run.error = "the program did not end";
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.exited = WIFEXITED(status);
    run.code = run.exited ? WEXITSTATUS(status) : 0;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.events = ParseRecord(data);
    return run;
}

} // namespace fake_device

// --- The device --------------------------------------------------------------------

using namespace fake_device;

bool DeviceOpen(DeviceInfo& info, TextCodec& codec) {
    info.encoding = TerminalEncoding::UTF8;
    return OpenCodec(codec, info.encoding);
}

void DeviceReadName(const TextCodec&, char* name, size_t size) {
    Record(Call::ECHO, 0, setup.name, setup.name + "\r\n");
    snprintf(name, size, "%s", setup.name.c_str());
}

void DeviceStart(DeviceInfo& info, TextCodec&, int* cols, int* rows) {
    info.screen = setup.screen;
    info.narrow_glyphs = true; // as libvterm draws "■"
    info.drawing = setup.drawing ? &DRAWING : nullptr;
    keyboard.keys.reports_releases = setup.releases;
    *cols = screen_cols;
    *rows = screen_rows;
}

KeyState& DeviceKeys() {
    return keyboard.keys;
}

// The screen gets "\n" as "\r\n", as a terminal's output processing (and a
// console) makes it.
void DeviceWrite(const char* bytes, size_t len) {
    // The record keeps both forms: "a\nb" is 3 bytes as written and 4 as shown.
    std::string written(bytes, len), shown;
    for (char c : written) {
        shown += c == '\n' ? "\r\n" : std::string(1, c);
    }
    Record(Call::WRITE, 0, written, shown);
}

bool DeviceReadKeys(DeviceInfo&, int timeout_ms) {
    Record(Call::READ, timeout_ms);
    // A zero timeout leaves the clock alone and so delivers nothing new.
    if (!Pending() && timeout_ms != 0) {
        int64_t next = NextInputUs();
        // From 100 ms with a timeout of 50, an input at 120 stops the clock at 120, while one at
        // 400 lets it run to 150 with nothing read. NextInputUs comes first, so even a timed read
        // ends the run once the timeline is used up.
        AdvanceTo(timeout_ms < 0 ? next : std::min(next, now_us + timeout_ms * 1000));
    }
    FeedKeys(keyboard, reinterpret_cast<const unsigned char*>(unread.data()), unread.size(),
             now_us / 1000);
    // Left in place, the same bytes would be fed again on the next read.
    unread.clear();
    keyboard.signal = KeySignal::NONE;
    return !gone;
}

// Moves the clock by one input time at most and leaves arrived bytes for DeviceReadKeys.
void DeviceAwaitInput() {
    Record(Call::AWAIT);
    if (!Pending()) {
        AdvanceTo(NextInputUs());
    }
}

void DeviceSleepUntil(int64_t deadline_us) {
    Record(Call::SLEEP, deadline_us);
    AdvanceTo(deadline_us);
}

int64_t DeviceNowUs() {
    return now_us;
}

// Takes and clears the bits in one go. Resizes since the last call merge into the latest size, and
// without a resize the caller's cols and rows are left as they were.
int DeviceTakeChanges(int* cols, int* rows) {
    int taken = changes;
    changes = 0;
    if (taken & DEVICE_RESIZED) {
        *cols = screen_cols;
        *rows = screen_rows;
    }
    if (taken != 0) {
        Record(Call::TAKE_CHANGES, taken);
    }
    return taken;
}

void DeviceSetDrawnRows(int rows) {
    Record(Call::DRAWN_ROWS, rows);
}

void DeviceHangUp() {
    Record(Call::HANG_UP);
    // Skips exit handlers, unlike the exit(0) after a program that returns.
    _exit(HANG_UP_EXIT);
}

void DeviceClose(TextCodec&) {
    Record(Call::CLOSE);
}
