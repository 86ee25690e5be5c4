// The score board: a scanner that reads the score file the way the record
// format "%s   %d\n" reads back, over a buffered byte reader of our own so
// that every edge of a file written by other means has a defined result.
//
// Reading rules:
// - White space is the C locale's (space, \t, \n, \v, \f, \r), so CRLF files
//   read like LF files, and a name and its score may be on separate lines.
// - A record is a name, then an optional sign and decimal digits. Without a
//   digit the score is not filled and keeps the previous record's value; a
//   sign without a digit is used up, and what follows it starts the next name.
// - A name longer than PLAYER_NAME_SIZE - 1 bytes is cut to that size at a
//   CP949 character boundary (a lead byte 0x81-0xFE always keeps its trail
//   byte), and the rest of that word is skipped: it is part of the same
//   name, not a record of its own.
// - A score beyond int32_t saturates to INT32_MAX or INT32_MIN.
// - A name is outside input bound for a terminal: control bytes in it are
//   printed as '?', never raw. Other bytes go on unchanged; the console shows
//   invalid CP949 as a replacement character.
#include "scores/score_board.h"

#include <cstddef>
#include <cstdint>

#include "console/console.h"

namespace {

constexpr size_t READ_BUFFER_SIZE = 64 * 1024;
constexpr size_t NAME_LIMIT = PLAYER_NAME_SIZE - 1;
constexpr char CONTROL_REPLACEMENT = '?';

struct ByteReader {
    FILE* file;
    size_t next;
    size_t end;
    bool ended; // the stream's end or a read error was met: nothing more is read
    unsigned char buffer[READ_BUFFER_SIZE];
};

// Refills the buffer; false when nothing more can be read.
[[gnu::noinline]] bool RefillBuffer(ByteReader& reader) {
    reader.next = 0;
    reader.end = reader.ended ? 0 : fread(reader.buffer, 1, sizeof reader.buffer, reader.file);
    // fread comes back short only at the end of the stream or on an error.
    reader.ended = reader.end < sizeof reader.buffer;
    return reader.end > 0;
}

// The next byte without using it up, or -1 at the end of the stream or on a
// read error.
inline int PeekByte(ByteReader& reader) {
    if (reader.next == reader.end && !RefillBuffer(reader)) {
        return -1;
    }
    return reader.buffer[reader.next];
}

void TakeByte(ByteReader& reader) {
    reader.next++;
}

bool IsSpace(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}
bool IsLeadByte(int c) {
    return c >= 0x81 && c <= 0xfe;
}
bool IsControl(int c) {
    return c < 0x20 || c == 0x7f;
}

char ShownByte(int c) {
    return IsControl(c) ? CONTROL_REPLACEMENT : static_cast<char>(c);
}

void SkipSpace(ByteReader& reader) {
    while (IsSpace(PeekByte(reader))) {
        TakeByte(reader);
    }
}

// Reads one word (the reader stands on its first byte) into `name`.
void ScanName(ByteReader& reader, char* name) {
    size_t length = 0;
    bool full = false;
    for (int c = PeekByte(reader); c >= 0 && !IsSpace(c); c = PeekByte(reader)) {
        TakeByte(reader);
        int character[2] = {c, -1};
        size_t width = 1;
        if (IsLeadByte(c)) {
            int trail = PeekByte(reader);
            if (trail >= 0 && !IsSpace(trail)) {
                TakeByte(reader);
                character[1] = trail;
                width = 2;
            }
        }
        // Once a character does not fit, no later one is kept either.
        full = full || length + width > NAME_LIMIT;
        for (size_t i = 0; i < width && !full; i++) {
            name[length++] = ShownByte(character[i]);
        }
    }
    name[length] = '\0';
}

// Reads an optional sign and decimal digits into `score`; leaves `score`
// alone when no digit follows.
void ScanScore(ByteReader& reader, int32_t& score) {
    int c = PeekByte(reader);
    bool negative = c == '-';
    if (c == '+' || c == '-') {
        TakeByte(reader);
        c = PeekByte(reader);
    }
    if (!IsDigit(c)) {
        return;
    }
    const uint64_t limit = negative ? uint64_t{1} << 31 : INT32_MAX;
    uint64_t magnitude = 0;
    for (; IsDigit(c); c = PeekByte(reader)) {
        TakeByte(reader);
        magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
        if (magnitude > limit) {
            magnitude = limit;
        }
    }
    score = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                     : static_cast<int32_t>(magnitude);
    SkipSpace(reader);
}

// Scans the next record into `record`. False when no word is left.
bool ScanRecord(ByteReader& reader, Player& record) {
    SkipSpace(reader);
    if (PeekByte(reader) < 0) {
        return false;
    }
    ScanName(reader, record.name);
    SkipSpace(reader);
    ScanScore(reader, record.score);
    return true;
}

} // namespace

void PrintScoreBoard(FILE* file, Player scratch) {
    // Static: the buffer is large for a stack, and there is one board at a time.
    static ByteReader reader;
    reader.file = file;
    reader.next = 0;
    reader.end = 0;
    reader.ended = false;
    while (ScanRecord(reader, scratch)) {
        PrintText("%s    %d\n", scratch.name, scratch.score);
    }
}
