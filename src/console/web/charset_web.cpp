// The character set converter in a web page, over the browser's own decoder:
// TextDecoder("euc-kr") is code page 949 as browsers know it. At start-up
// every double-byte pair is decoded once into a table of code points, and
// the reverse table is built from it, so no converter of our own is
// carried in the page. Rows C9 and FE are code page 949's user-defined
// area: the other back ends reject them, so this one does too.
#include "console/text/charset.h"
#include "console/text/codec.h"

#include <emscripten.h>

namespace {

constexpr int FIRST_LEAD = 0x81;
constexpr int LAST_LEAD = 0xFE;
constexpr int FIRST_TRAIL = 0x41;
constexpr int LAST_TRAIL = 0xFE;
constexpr int TRAILS = LAST_TRAIL - FIRST_TRAIL + 1;
constexpr int PAIRS = (LAST_LEAD - FIRST_LEAD + 1) * TRAILS;

// The code point of each pair, all in the Basic Multilingual Plane; 0 for a
// pair that is not code page 949.
uint16_t pair_code[PAIRS];
// The pair of each code point (lead << 8 | trail), 0 for none.
uint16_t code_pair[0x10000];
bool tables_built = false;

// Stands for an open direction: the tables need no handle.
char open_marker;

// Decodes every pair, each followed by a line feed: a pair that is not code
// page 949 gives U+FFFD (and its trail byte again when that is ASCII), so
// the line feeds keep each pair's result apart. Fills `table` with one code
// point per pair; 0 when the browser has no such decoder.
EM_JS(int, DecodeEveryPair,
      (uint16_t * table, int first_lead, int last_lead, int first_trail, int last_trail), {
          let decoder;
          try {
              decoder = new TextDecoder("euc-kr");
          } catch (e) {
              return 0;
          }
          const trails = last_trail - first_trail + 1;
          const count = (last_lead - first_lead + 1) * trails;
          const bytes = new Uint8Array(count * 3);
          for (let i = 0; i < count; i++) {
              bytes[3 * i] = first_lead + Math.floor(i / trails);
              bytes[3 * i + 1] = first_trail + (i % trails);
              bytes[3 * i + 2] = 10;
          }
          const parts = decoder.decode(bytes).split("\n");
          if (parts.length != count + 1) {
              return 0;
          }
          for (let i = 0; i < count; i++) {
              const part = parts[i];
              const unit = part.length == 1 ? part.charCodeAt(0) : 0;
              HEAPU16[(table >> 1) + i] = unit >= 0x80 && unit != 0xFFFD ? unit : 0;
          }
          return 1;
      });

bool IsUserDefined(int lead, int trail) {
    return (lead == 0xC9 || lead == 0xFE) && trail >= 0xA1;
}

bool BuildTables() {
    if (tables_built) {
        return true;
    }
    if (DecodeEveryPair(pair_code, FIRST_LEAD, LAST_LEAD, FIRST_TRAIL, LAST_TRAIL) == 0) {
        return false;
    }
    for (int i = 0; i < PAIRS; ++i) {
        int lead = FIRST_LEAD + i / TRAILS;
        int trail = FIRST_TRAIL + i % TRAILS;
        if (IsUserDefined(lead, trail)) {
            pair_code[i] = 0;
        }
        uint16_t code = pair_code[i];
        if (code != 0 && code_pair[code] == 0) {
            code_pair[code] = static_cast<uint16_t>(lead << 8 | trail);
        }
    }
    tables_built = true;
    return true;
}

bool PutUtf8(uint32_t cp, char* out, size_t* out_len) {
    unsigned char bytes[3];
    size_t n;
    if (cp < 0x80) {
        bytes[0] = static_cast<unsigned char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        bytes[0] = static_cast<unsigned char>(0xC0 | cp >> 6);
        bytes[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        n = 2;
    } else {
        bytes[0] = static_cast<unsigned char>(0xE0 | cp >> 12);
        bytes[1] = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        n = 3;
    }
    if (n > *out_len) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<char>(bytes[i]);
    }
    *out_len = n;
    return true;
}

// The code point of the one UTF-8 character in[0, len) within the Basic
// Multilingual Plane, or 0 when it is anything else.
uint32_t TakeUtf8(const char* in, size_t len) {
    uint32_t cp = 0;
    bool one =
        len > 0 && DecodeUtf8Char(reinterpret_cast<const unsigned char*>(in), len, &cp) == len;
    return one && cp <= 0xFFFF ? cp : 0;
}

bool FromCp949(const char* in, size_t in_len, char* out, size_t* out_len) {
    auto lead = static_cast<unsigned char>(in[0]);
    if (in_len == 1) {
        return lead < 0x80 && PutUtf8(lead, out, out_len);
    }
    if (in_len != 2) {
        return false;
    }
    auto trail = static_cast<unsigned char>(in[1]);
    if (lead < FIRST_LEAD || lead > LAST_LEAD || trail < FIRST_TRAIL || trail > LAST_TRAIL) {
        return false;
    }
    uint16_t code = pair_code[(lead - FIRST_LEAD) * TRAILS + (trail - FIRST_TRAIL)];
    return code != 0 && PutUtf8(code, out, out_len);
}

bool ToCp949(const char* in, size_t in_len, char* out, size_t* out_len) {
    uint32_t cp = TakeUtf8(in, in_len);
    if (cp != 0 && cp < 0x80 && *out_len >= 1) {
        out[0] = static_cast<char>(cp);
        *out_len = 1;
        return true;
    }
    uint16_t pair = cp != 0 ? code_pair[cp] : 0;
    if (pair == 0 || *out_len < 2) {
        return false;
    }
    out[0] = static_cast<char>(pair >> 8);
    out[1] = static_cast<char>(pair & 0xFF);
    *out_len = 2;
    return true;
}

} // namespace

bool OpenCharset(Charset& charset) {
    CloseCharset(charset);
    if (!BuildTables()) {
        return false;
    }
    charset.from_cp949 = &open_marker;
    charset.to_cp949 = &open_marker;
    return true;
}

void CloseCharset(Charset& charset) {
    charset.from_cp949 = nullptr;
    charset.to_cp949 = nullptr;
}

bool ConvertChar(const Charset& charset, CharsetDirection direction, const char* in, size_t in_len,
                 char* out, size_t* out_len) {
    if (in_len == 0) {
        return false;
    }
    if (direction == CharsetDirection::FROM_CP949) {
        return charset.from_cp949 != nullptr && FromCp949(in, in_len, out, out_len);
    }
    return charset.to_cp949 != nullptr && ToCp949(in, in_len, out, out_len);
}
