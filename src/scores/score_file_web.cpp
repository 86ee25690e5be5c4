// The score file in a web page: the page's localStorage, one key per record.
// Pages of the same site share it, and two of them saving at once would
// lose one record if all of them were one string rewritten on each save;
// with a key of its own each record is written alone and never rewritten.
// A key holds the time of the save, the saving page's own random mark and a
// count within that page, so that the keys sort oldest first and never
// collide. The board reads the records back in that order, joined into one
// file of the page's memory, through the same reading code as elsewhere.
#include "scores/score_file.h"

#include <cstdio>
#include <emscripten.h>
#include <unistd.h>

namespace {

// Where the records are joined for the board; removed once it is open.
constexpr const char* BOARD_FILE = "/tmp/score.txt";

// Stores record[0, len) under a key of its own, its bytes as they are (one
// character per byte). False when the storage is refused, full, or does not
// read the record back.
EM_JS(int, StoreRecord, (const char* record, int len), {
    try {
        const storage = window.localStorage;
        let text = "";
        for (let i = 0; i < len; i++) {
            text += String.fromCharCode(HEAPU8[record + i]);
        }
        if (!Module.mazeScoreMark) {
            const mark = new Uint32Array(2);
            crypto.getRandomValues(mark);
            Module.mazeScoreMark =
                mark[0].toString(16).padStart(8, "0") + mark[1].toString(16).padStart(8, "0");
            Module.mazeScoreCount = 0;
        }
        const count = Module.mazeScoreCount++;
        const key = "maze-score:" + String(Date.now()).padStart(15, "0") + ":" +
                    Module.mazeScoreMark + ":" + String(count).padStart(6, "0");
        storage.setItem(key, text);
        return storage.getItem(key) == text ? 1 : 0;
    } catch (e) {
        return 0;
    }
});

// Writes every record, oldest first, into the file at `path`. False when the
// storage is refused or holds no record: as a score file that is not there.
EM_JS(int, JoinRecords, (const char* path), {
    try {
        const storage = window.localStorage;
        const keys = [];
        for (let i = 0; i < storage.length; i++) {
            const key = storage.key(i);
            if (key != null && key.startsWith("maze-score:")) {
                keys.push(key);
            }
        }
        if (keys.length == 0) {
            return 0;
        }
        keys.sort();
        let text = "";
        for (const key of keys) {
            text += storage.getItem(key) || "";
        }
        const bytes = new Uint8Array(text.length);
        for (let i = 0; i < text.length; i++) {
            bytes[i] = text.charCodeAt(i) & 0xFF;
        }
        FS.writeFile(UTF8ToString(path), bytes);
        return 1;
    } catch (e) {
        return 0;
    }
});

} // namespace

const char SCORE_LINE_END[] = "\n";

bool AppendToScoreFile(const char* record, size_t len) {
    if (len == 0 || len > MAX_RECORD) {
        return false;
    }
    return StoreRecord(record, static_cast<int>(len)) != 0;
}

FILE* OpenScoreFile() {
    if (JoinRecords(BOARD_FILE) == 0) {
        return nullptr;
    }
    FILE* file = fopen(BOARD_FILE, "r");
    unlink(BOARD_FILE); // the open file stays readable
    return file;
}
