/*
 * Plays the terminal's side of the connection: reads what the program prints, shows it on a
 * libvterm screen, and writes back keys and query answers. Pump reads the output and appends it to
 * output_, then passes it to Feed, or to held_ while output is held. Feed cuts out the sequences
 * handled here and draws the rest. Answers go through Answer, which may queue them in
 * late_replies_ until a later Pump finds them due. Keys go through Send, which Batch can make
 * collect into one write. Nothing is read and no late answer leaves unless Pump runs, directly or
 * inside one of the waits.
 */
#include "terminal.h"

#include <signal.h>

#include "win32_input.h"

#include <algorithm>
#include <chrono>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Feed compares whole sequences with these, so a mode list that sets 2026 along with other modes
// does not begin or end an update here.
constexpr char SYNC_BEGIN[] = "\x1b[?2026h";
constexpr char SYNC_END[] = "\x1b[?2026l";
// A real terminal gives up on an update that never ends after a while.
constexpr auto SYNC_GIVE_UP = std::chrono::seconds(1);

} // namespace

// --- Spawning ----------------------------------------------------------------

Terminal::Terminal(SpawnOptions options)
    : kind_(options.kind), reply_delay_ms_(options.reply_delay_ms),
      reply_byte_gap_ms_(options.reply_byte_gap_ms),
      query_restores_cursor_(options.query_restores_cursor) {
    kitty_.speaks = kind_ == TerminalKind::KITTY;
    // Set before StartScreen, which is given its address. The lambda holds `this`, so the object
    // must stay where it was built.
    reply_ = [this](const char* bytes, size_t len) { Reply(bytes, len); };
    StartScreen(screen_, options.rows, options.cols, &reply_);
    StartProcess(process_, options);
}

Terminal::~Terminal() {
    // The screen goes last, and reply_, being a member, is destroyed only after this body, so it
    // outlives the screen as StartScreen requires.
    StopProcess(process_);
    StopScreen(screen_);
}

void Terminal::Signal(int sig) const {
    kill(process_.game_pid, sig);
}

// --- Reading the program's output --------------------------------------------

void Terminal::Pump(int timeout_ms) {
    // Fixed once, so rounds cut short for late answers share one time limit. With a timeout of 500
    // ms and an answer due in 120, the first round waits at most 120, sends the answer, and the
    // next gets the roughly 380 left.
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Woken in time for the next answer on its way.
        int wait = timeout_ms;
        bool cut = false;
        if (!late_replies_.empty()) {
            auto until = std::chrono::duration_cast<std::chrono::milliseconds>(
                late_replies_.front().due - Clock::now());
            if (until.count() < wait) {
                // An answer already overdue gives a wait of 0, not a negative one.
                wait = static_cast<int>(std::max<long>(until.count(), 0));
                cut = true;
            }
        }
        PumpProcess(process_, wait, [this](const char* bytes, size_t len) {
            output_.append(bytes, len);
            if (holding_) {
                held_.append(bytes, len);
            } else {
                Feed(bytes, len);
            }
        });
        SendDueReplies();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        // A round that was not shortened had the full timeout to wait, so one is enough.
        if (!cut || left.count() <= 0) {
            return;
        }
        timeout_ms = static_cast<int>(left.count());
    }
}

void Terminal::HoldOutput(bool hold) {
    holding_ = hold;
    if (!hold) {
        std::string held;
        // held_ is emptied before Feed runs, so a frame callback finds nothing held. The bytes are
        // already in output_ and are not appended again.
        held.swap(held_);
        Feed(held.data(), held.size());
    }
}

// Splits the output at control sequences the harness acts on itself: the
// kitty keyboard protocol (libvterm does not know it) and synchronized
// updates. Everything else goes to libvterm in order, so its replies and
// the harness's go out in the order the queries came.
void Terminal::Feed(const char* bytes, size_t len) {
    // A sequence cut off by the end of the last read is put back in front. If a read ends in
    // "ab\x1b[?20", "ab" is drawn and the rest waits here; "26h" in the next read completes the
    // start of an update.
    std::string data = pending_;
    data.append(bytes, len);
    pending_.clear();
    // Bytes from start up to i have been scanned but not yet drawn. Each sequence handled below
    // first draws that stretch, which keeps everything in order.
    size_t start = 0;
    size_t i = 0;
    const size_t n = data.size();
    while (i < n) {
        if (data[i] != '\x1b') {
            i++;
            continue;
        }
        if (i + 1 >= n) {
            break;
        }
        if (data[i + 1] != '[') {
            // Steps over the ESC alone, so a second ESC right after it is still examined as the
            // start of a sequence.
            i++;
            continue;
        }
        size_t j = i + 2;
        // Parameter and intermediate bytes of a control sequence; the final byte that ends it lies
        // in 0x40 to 0x7e.
        while (j < n && data[j] >= 0x20 && data[j] <= 0x3f) {
            j++;
        }
        if (j >= n) {
            break;
        }
        if (data[j] < 0x40 || data[j] > 0x7e) {
            i++; // malformed; libvterm copes with it
            continue;
        }
        std::string seq = data.substr(i, j + 1 - i);
        NoteModes(screen_, seq);
        if (seq == SYNC_BEGIN || seq == SYNC_END) {
            // libvterm gets this sequence too, unlike the kitty ones, which are left out for every
            // kind of terminal.
            DrawOnScreen(screen_, data.data() + start, j + 1 - start);
            start = j + 1;
            HandleSyncSequence(seq);
        } else if (IsKittySequence(seq)) {
            DrawOnScreen(screen_, data.data() + start, i - start);
            start = j + 1;
            if (query_restores_cursor_ && seq[2] == '?') {
                // ESC 8 restores the cursor. The literal is in two parts because "\x1b8" would
                // read the 8 as another hex digit.
                DrawOnScreen(screen_,
                             "\x1b"
                             "8",
                             2);
            }
            if (std::optional<std::string> reply = HandleKittySequence(kitty_, seq)) {
                Answer(*reply);
            }
        }
        i = j + 1;
    }
    DrawOnScreen(screen_, data.data() + start, i - start);
    pending_ = data.substr(i);
    // An update left open is given up on only here, so its content shows at the first output fed
    // more than a second after it began.
    if (!screen_.in_sync || Clock::now() - screen_.sync_since > SYNC_GIVE_UP) {
        TakeSnapshot(screen_);
    }
}

void Terminal::HandleSyncSequence(const std::string& seq) {
    // The screen keeps showing what it showed before the update began,
    // until the update ends.
    if (!screen_.in_sync) {
        TakeSnapshot(screen_);
    }
    screen_.in_sync = seq == SYNC_BEGIN;
    if (screen_.in_sync) {
        screen_.sync_since = Clock::now();
    } else {
        TakeSnapshot(screen_);
        // The callback runs in the middle of Feed: Output() may already hold bytes the screen has
        // not drawn. It must not pump, or newer output would be drawn ahead of the rest of this
        // read.
        if (on_frame_) {
            on_frame_();
        }
    }
}

// libvterm's answers to the program's queries, and the keys it encodes.
void Terminal::Reply(const char* bytes, size_t len) {
    // Set only while a key is being encoded, which tells keys from answers: keys are never delayed
    // or counted as replies, and a mute terminal still sends them.
    if (sending_keys_) {
        Send(std::string(bytes, len));
    } else if (kind_ != TerminalKind::MUTE) { // a mute terminal answers no query
        Answer(std::string(bytes, len));
    }
}

// An answer to a query: at once, or over the slow link after the delay,
// never overtaking one sent before it.
void Terminal::Answer(const std::string& bytes) {
    // Without a delay the byte gap has no effect and the answer goes out whole.
    if (reply_delay_ms_ == 0) {
        reply_writes_++;
        Send(bytes);
        return;
    }
    auto due = Clock::now() + std::chrono::milliseconds(reply_delay_ms_);
    if (!late_replies_.empty() && late_replies_.back().due > due) {
        due = late_replies_.back().due;
    }
    if (reply_byte_gap_ms_ == 0) {
        late_replies_.push_back({due, bytes});
        return;
    }
    // With a delay of 700 and a gap of 100, a three-byte answer to a query at 0 ms is due at 700,
    // 800 and 900. An answer queued at 50 ms would be due at 750, is moved to 900 above, and its
    // first byte leaves at 1000.
    for (char byte : bytes) {
        if (!late_replies_.empty()) {
            due = std::max(due, late_replies_.back().due +
                                    std::chrono::milliseconds(reply_byte_gap_ms_));
        }
        late_replies_.push_back({due, std::string(1, byte)});
    }
}

void Terminal::SendDueReplies() {
    while (!late_replies_.empty() && late_replies_.front().due <= Clock::now()) {
        // Counts writes, not answers: sent bytewise, an answer adds one for each byte.
        reply_writes_++;
        WriteToProcess(process_, late_replies_.front().bytes);
        late_replies_.pop_front();
    }
}

// --- The window ----------------------------------------------------------------

void Terminal::Resize(int rows, int cols) {
    SetScreenSize(screen_, rows, cols);
    ResizeProcessTerminal(process_, rows, cols);
}

void Terminal::DrawLocally(const std::string& bytes) {
    // Goes around Feed, so these bytes are neither in Output() nor noted as modes, and they show
    // even in the middle of an update.
    DrawOnScreen(screen_, bytes.data(), bytes.size());
    TakeSnapshot(screen_);
}

// --- Reading the screen ------------------------------------------------------

std::string Terminal::Row(int row) const {
    return ScreenRow(screen_, row);
}

std::string Terminal::ScreenText() const {
    std::string text;
    for (int row = 0; row < screen_.rows; row++) {
        text += Row(row) + "\n";
    }
    return text;
}

ScreenCell Terminal::CellAt(int col, int row) const {
    return ScreenCellAt(screen_, col, row);
}

std::pair<int, int> Terminal::Cursor() const {
    // The position in the last snapshot; while an update is open it stays where it was before the
    // update.
    return screen_.shown_cursor;
}
bool Terminal::CursorVisible() const {
    return screen_.shown_cursor_visible;
}

bool Terminal::ModeOn(int mode, bool initially) const {
    return e2e::ModeOn(screen_, mode, initially);
}

size_t Terminal::Count(const std::string& needle) const {
    size_t count = 0;
    // Moves on by the needle's length, so matches do not overlap: "aa" counts twice in "aaaa". The
    // needle must not be empty, or the search would not advance.
    for (size_t at = output_.find(needle); at != std::string::npos;
         at = output_.find(needle, at + needle.size())) {
        count++;
    }
    return count;
}

bool Terminal::WaitFor(const std::function<bool()>& done, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Checked before the time limit, so a timeout of 0 tests the current state once without
        // reading anything.
        if (done()) {
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        if (ProcessDone(process_)) {
            return done(); // nothing more can change
        }
        // Short slices, so the condition is tested again at least about every 20 ms even when the
        // program is silent.
        Pump(static_cast<int>(std::min<long>(left.count(), 20)));
    }
}

bool Terminal::WaitForText(const std::string& text, int timeout_ms) {
    return WaitFor([&] { return ScreenText().find(text) != std::string::npos; }, timeout_ms);
}

bool Terminal::WaitForRow(int row, const std::string& text, int timeout_ms) {
    return WaitFor([&] { return Row(row).find(text) != std::string::npos; }, timeout_ms);
}

std::optional<ExitStatus> Terminal::WaitForExit(int timeout_ms) {
    if (!WaitFor([&] { return process_.exit.has_value(); }, timeout_ms)) {
        return std::nullopt;
    }
    // Noted before the wait below, whose pumping could send the answers still queued.
    replies_pending_at_exit_ = !late_replies_.empty();
    // Output can remain unread after the program ends. The wait is limited, and its result
    // ignored, because another process may keep the terminal open.
    if (process_.reading) {
        WaitFor([&] { return process_.master_closed; }, 2000);
    }
    return process_.exit;
}

bool Terminal::WaitForStop(int timeout_ms) {
    return WaitFor([&] { return process_.stopped; }, timeout_ms);
}

bool Terminal::WaitForContinue(int timeout_ms) {
    // True at once if no stop has been noticed yet, so wait for the stop first.
    return WaitFor([&] { return !process_.stopped; }, timeout_ms);
}

// --- Keys ----------------------------------------------------------------------

void Terminal::Send(const std::string& bytes) {
    if (batching_) {
        batch_ += bytes;
        return;
    }
    WriteToProcess(process_, bytes);
}

void Terminal::Batch(const std::function<void()>& keys) {
    if (batching_) {
        keys(); // within another batch: part of its one write
        return;
    }
    batching_ = true;
    keys();
    // Cleared before Send, which would otherwise append the batch to itself and write nothing.
    batching_ = false;
    Send(batch_);
    batch_.clear();
}

bool Terminal::Win32InputOn() const {
    // The program's request alone is not enough: other kinds of terminal keep sending ordinary
    // keys.
    return kind_ == TerminalKind::WIN32_INPUT && ModeOn(MODE_WIN32_INPUT);
}

void Terminal::Type(const std::string& text) {
    Send(Win32InputOn() ? EncodeWin32Text(text) : text);
}

void Terminal::PressEnter() {
    if (Win32InputOn()) {
        Send(EncodeWin32Text("\r"));
        return;
    }
    sending_keys_ = true;
    SendEnter(screen_);
    sending_keys_ = false;
}

void Terminal::Arrow(char direction) {
    if (Win32InputOn()) {
        const Key key = {1, direction, ""};
        // One Send, so press and release reach the program in a single write even outside a batch.
        Send(EncodeWin32Key(key, KeyAction::PRESS) + EncodeWin32Key(key, KeyAction::RELEASE));
        return;
    }
    sending_keys_ = true;
    SendArrow(screen_, direction);
    sending_keys_ = false;
}

void Terminal::Press(const Key& key) {
    SendKeyEvent(key, KeyAction::PRESS);
}
void Terminal::Repeat(const Key& key) {
    SendKeyEvent(key, KeyAction::REPEAT);
}
void Terminal::Release(const Key& key) {
    SendKeyEvent(key, KeyAction::RELEASE);
}

// As a kitty terminal under the flags the program has pushed, as Windows
// Terminal in win32-input-mode, or as a plain terminal.
void Terminal::SendKeyEvent(const Key& key, KeyAction action) {
    if (Win32InputOn()) {
        // Windows repeats a held key as more downs; a repeat of a key not
        // sent down says so in its count.
        const std::pair<int, char> id = {key.code, key.final};
        auto held = std::find(win32_down_.begin(), win32_down_.end(), id);
        const bool was_down = held != win32_down_.end();
        // Removed and added again, so a key is listed at most once however often it is pressed.
        // Press then Repeat sends a count of 1 each time; a Repeat with no Press before it sends
        // 2, and the next one 1.
        if (was_down) {
            win32_down_.erase(held);
        }
        if (action != KeyAction::RELEASE) {
            win32_down_.push_back(id);
        }
        Send(EncodeWin32Key(key, action, action == KeyAction::REPEAT && !was_down ? 2 : 1));
        return;
    }
    KeyBytes out = EncodeKey(key, action, KittyFlags(kitty_));
    if (out.kind == KeyBytes::ESCAPE_CODE) {
        Send(out.bytes);
    } else if (out.kind == KeyBytes::LEGACY && key.final != 'u') {
        // Through libvterm, whose arrow bytes depend on the cursor key mode the program has set.
        // Any kind not handled here, such as a release with no legacy form, sends nothing.
        Arrow(key.final);
    } else if (out.kind == KeyBytes::LEGACY) {
        Send(key.legacy);
    }
}

void Terminal::FocusOut() {
    sending_keys_ = true;
    SendFocus(screen_, false);
    sending_keys_ = false;
}

void Terminal::FocusIn() {
    sending_keys_ = true;
    SendFocus(screen_, true);
    sending_keys_ = false;
}

// --- Terminal state --------------------------------------------------------------

termios Terminal::CurrentTermios() const {
    return ProcessTermios(process_);
}

bool Terminal::RawMode() const {
    termios now = CurrentTermios();
    // Both flags must be off; other settings, such as signal keys, are not looked at.
    return (now.c_lflag & (ICANON | ECHO)) == 0;
}

} // namespace e2e
