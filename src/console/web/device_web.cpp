// The console core's device in a web page (web/page.js): the page's xterm.js
// terminal takes the VT bytes, the page's key events, releases included,
// drive the key state, and every wait is a promise that the page resolves
// on a key, a resize or a timer. ASYNCIFY lets the game's blocking calls
// wait on those promises while the page goes on.
#include "console/device.h"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emscripten.h>

#include "console/text/read_name.h"

namespace {

// The longest line the name prompt takes, in UTF-8: more than any name the
// game keeps (DecodeName cuts it).
constexpr int LINE_BYTES = 512;

EM_JS(int, WebReady, (), { return Module.mazeWeb ? 1 : 0; });

EM_JS(void, WebWrite, (const char* bytes, size_t len),
      { Module.mazeWeb.write(HEAPU8.slice(bytes, bytes + len)); });

// The next key event into fields[0, 6): type, action, modifiers, virtual-key
// code, character, two-part; 0 when there is none.
EM_JS(int, WebTakeEvent, (int32_t * fields), {
    const e = Module.mazeWeb.takeEvent();
    if (e == null) {
        return 0;
    }
    const at = fields >> 2;
    HEAP32[at] = e.type;
    HEAP32[at + 1] = e.action || 0;
    HEAP32[at + 2] = e.mods || 0;
    HEAP32[at + 3] = e.vk || 0;
    HEAP32[at + 4] = e.code || 0;
    HEAP32[at + 5] = e.two_part ? 1 : 0;
    return 1;
});

EM_JS(int, WebPending, (), { return Module.mazeWeb.pending() ? 1 : 0; });
EM_JS(int, WebTakeChanges, (), { return Module.mazeWeb.takeChanges(); });
EM_JS(int, WebCols, (), { return Module.mazeWeb.cols(); });
EM_JS(void, WebSetFraming, (int on), { Module.mazeWeb.setFraming(on != 0); });
EM_JS(int, WebRows, (), { return Module.mazeWeb.rows(); });

// Each wait ends the game's frame for the page's figures.
EM_ASYNC_JS(void, WebWait, (int timeout_ms), {
    Module.mazeWeb.frameEnd("input");
    await Module.mazeWeb.wait(timeout_ms);
    Module.mazeWeb.frameStart();
});

EM_ASYNC_JS(void, WebSleep, (double ms), {
    Module.mazeWeb.frameEnd("sleep");
    await Module.mazeWeb.sleep(ms);
    Module.mazeWeb.frameStart();
});

EM_ASYNC_JS(int, WebReadLine, (char* out, int cap), {
    const text = await Module.mazeWeb.readLine(cap - 1);
    return stringToUTF8(text, out, cap);
});

EM_ASYNC_JS(int, WebGlyphColumns, (), { return await Module.mazeWeb.glyphColumns(); });

KeyState keys;

bool HasWord(const char* line, int len) {
    for (int i = 0; i < len; ++i) {
        if (isspace(static_cast<unsigned char>(line[i])) == 0) {
            return true;
        }
    }
    return false;
}

// Applies the key events that have come; false when there were none.
bool ApplyEvents() {
    bool any = false;
    int32_t fields[6];
    while (WebTakeEvent(fields) != 0) {
        KeyEvent event;
        event.type = static_cast<KeyEventType>(fields[0]);
        event.action = static_cast<KeyAction>(fields[1]);
        event.mods = static_cast<uint8_t>(fields[2]);
        event.vk = fields[3];
        event.code = static_cast<uint32_t>(fields[4]);
        event.two_part = fields[5] != 0;
        // Ctrl+C and its like are the browser's (copy, and so on), not
        // signals: a page ends when it is closed.
        ApplyKeyEvent(keys, event);
        any = true;
    }
    return any;
}

} // namespace

bool DeviceOpen(DeviceInfo& info, TextCodec& codec) {
    if (WebReady() == 0) {
        fprintf(stderr, "maze: no terminal on the page\n");
        return false;
    }
    info.encoding = TerminalEncoding::UTF8;
    if (!OpenCodec(codec, info.encoding)) {
        fprintf(stderr, "maze: the browser cannot decode code page 949 (euc-kr)\n");
        return false;
    }
    return true;
}

void DeviceReadName(const TextCodec& codec, char* name, size_t size) {
    if (size == 0) {
        return;
    }
    name[0] = '\0';
    // As a read of one word from a terminal's lines, blank lines are
    // passed over; the page's keyboard has no end of input.
    char line[LINE_BYTES];
    int len = 0;
    while (!HasWord(line, len)) {
        len = WebReadLine(line, sizeof line);
    }
    FILE* in = fmemopen(line, static_cast<size_t>(len), "r");
    if (in != nullptr) {
        ReadNameFrom(in, codec, name, size);
        fclose(in);
    }
}

void DeviceStart(DeviceInfo& info, TextCodec&, int* cols, int* rows) {
    info.screen = true;
    info.narrow_glyphs = WebGlyphColumns() == 1;
    keys.reports_releases = true;
    WebTakeChanges(); // the size below is the news
    *cols = WebCols();
    *rows = WebRows();
}

// The page's terminal shows what one write brings at once, so a frame's
// synchronized-output wrap only costs it: xterm.js's renderer does more
// than twice the work of a frame under it. The device drops the wrap.
void DeviceWrite(const char* bytes, size_t len) {
    constexpr char SYNC_BEGIN[] = "\x1b[?2026h";
    constexpr char SYNC_END[] = "\x1b[?2026l";
    constexpr size_t SYNC_LEN = sizeof SYNC_BEGIN - 1;
    if (len >= SYNC_LEN && memcmp(bytes, SYNC_BEGIN, SYNC_LEN) == 0) {
        bytes += SYNC_LEN;
        len -= SYNC_LEN;
        if (len >= SYNC_LEN && memcmp(bytes + len - SYNC_LEN, SYNC_END, SYNC_LEN) == 0) {
            len -= SYNC_LEN;
        }
    }
    if (len > 0) {
        WebWrite(bytes, len);
    }
}

KeyState& DeviceKeys() {
    return keys;
}

bool DeviceReadKeys(DeviceInfo&, int timeout_ms) {
    if (!ApplyEvents() && timeout_ms != 0 && WebPending() == 0) {
        WebWait(timeout_ms);
        ApplyEvents();
    }
    return true; // the page's keyboard never goes away while the game runs
}

void DeviceAwaitInput() {
    if (WebPending() == 0) {
        WebWait(-1);
    }
}

void DeviceSleepUntil(int64_t deadline_us) {
    int64_t left_us = deadline_us - DeviceNowUs();
    if (left_us > 0) {
        WebSleep(static_cast<double>(left_us) / 1000.0);
    }
}

int64_t DeviceNowUs() {
    return static_cast<int64_t>(emscripten_get_now() * 1000.0);
}

int DeviceTakeChanges(int* cols, int* rows) {
    int changes = WebTakeChanges();
    if ((changes & DEVICE_RESIZED) != 0) {
        *cols = WebCols();
        *rows = WebRows();
    }
    return changes;
}

// Only the page's closing ends the game unseen, and takes the screen with
// it; the page centres the frames' drawing while there is one.
void DeviceSetDrawnRows(int rows) {
    WebSetFraming(rows >= 0 ? 1 : 0);
}

void DeviceHangUp() {
    exit(128 + SIGHUP);
}

void DeviceClose(TextCodec&) {}

// The page runs main as a promise (it waits through ASYNCIFY), and the
// runtime does not exit by itself when such a main returns; the page then
// calls this, which exits as returning from main does: the console's exit
// handler writes what is left.
extern "C" EMSCRIPTEN_KEEPALIVE void MazeWebExit(int status) {
    exit(status);
}
