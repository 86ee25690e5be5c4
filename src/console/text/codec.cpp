// Code page 949 <-> terminal text. Conversion goes character by character,
// so one bad byte costs one replacement and never the rest of the text.
#include "console/text/codec.h"

#include <cstring>

namespace {

constexpr char UTF8_REPLACEMENT[] = "\xef\xbf\xbd"; // U+FFFD

// PairSlot subtracts 0x81 from the lead unsigned and indexes its tables with the result, so both
// range checks must pass before a pair reaches it.
bool IsLead(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}
// Wider than the code page's real trail bytes: values in its gaps pass here and are turned down by
// the conversion in PairSlot.
bool IsTrail(unsigned char b) {
    return b >= 0x41 && b <= 0xFE;
}

size_t Append(char* out, size_t at, const char* bytes, size_t n) {
    memcpy(out + at, bytes, n);
    return at + n;
}

// Writes the replacement for an invalid sequence of `columns` bytes.
size_t AppendReplacement(const TextCodec& codec, char* out, size_t at, size_t columns) {
    if (codec.encoding == TerminalEncoding::UTF8) {
        at = Append(out, at, UTF8_REPLACEMENT, 3);
        // U+FFFD takes one column, so where narrow glyphs are padded a lost pair still fills the
        // two columns the game counted.
        if (columns == 2 && codec.pad_narrow) {
            out[at++] = ' ';
        }
        return at;
    }
    // `columns` is 1 or 2 and picks how many of the two question marks are copied.
    return Append(out, at, "??", columns);
}

// The table slot of the double-byte character `pair` (lead and trail bytes
// in range), converted by the charset on its first use.
size_t PairSlot(TextCodec& codec, const char* pair) {
    auto lead = static_cast<unsigned char>(pair[0]);
    auto trail = static_cast<unsigned char>(pair[1]);
    // One row of 190 trails per lead: the pair B0 A1 gives 47 * 190 + 96 = slot 9026.
    size_t slot = (lead - 0x81u) * TextCodec::TRAILS + (trail - 0x41u);
    if (codec.pair_len[slot] == TextCodec::PAIR_UNKNOWN) {
        char utf8[4];
        size_t len = sizeof utf8;
        uint32_t cp = 0;
        // The result is kept only if it is exactly one well-formed character of at most three
        // bytes, the room a slot has. The buffer holds four, so a longer result is seen here and
        // refused.
        if (ConvertChar(codec.charset, CharsetDirection::FROM_CP949, pair, 2, utf8, &len) &&
            len <= 3 &&
            DecodeUtf8Char(reinterpret_cast<const unsigned char*>(utf8), len, &cp) == len) {
            memcpy(codec.pair_utf8[slot], utf8, len);
            // Length and width share the byte: a wide three-byte character is stored as 0x43.
            // Lengths stop at 3, so they never meet PAIR_INVALID.
            codec.pair_len[slot] =
                static_cast<uint8_t>(len | (IsWideCodePoint(cp) ? TextCodec::PAIR_WIDE : 0));
        } else {
            // Failures are remembered too, so a bad pair goes to the converter once.
            codec.pair_len[slot] = TextCodec::PAIR_INVALID;
        }
    }
    return slot;
}

// Converts the double-byte character `pair`; returns the new output length,
// or 0 if the pair is not code page 949.
size_t EncodePair(TextCodec& codec, const char* pair, char* out, size_t at) {
    size_t slot = PairSlot(codec, pair);
    uint8_t info = codec.pair_len[slot];
    if (info == TextCodec::PAIR_INVALID) {
        // Cannot be mistaken for success, which returns a position past `at`.
        return 0;
    }
    switch (codec.encoding) {
    case TerminalEncoding::UTF8:
        at = Append(out, at, codec.pair_utf8[slot], info & ~TextCodec::PAIR_WIDE);
        break;
    case TerminalEncoding::EUC_KR:
        // The code page's extension has no EUC-KR form.
        if (static_cast<unsigned char>(pair[0]) < 0xA1 ||
            static_cast<unsigned char>(pair[1]) < 0xA1) {
            // Already two columns wide, so it returns before the padding below.
            return Append(out, at, "??", 2);
        }
        at = Append(out, at, pair, 2);
        break;
    case TerminalEncoding::CP949:
        at = Append(out, at, pair, 2);
        break;
    }
    if ((info & TextCodec::PAIR_WIDE) != 0 ? codec.pad_wide : codec.pad_narrow) {
        out[at++] = ' ';
    }
    return at;
}

} // namespace

size_t DecodeUtf8Char(const unsigned char* s, size_t len, uint32_t* cp) {
    unsigned char b = s[0];
    size_t need;
    uint32_t code;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80) {
        *cp = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        code = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        code = b & 0x0F;
        // A second byte below 0xA0 after 0xE0 would be an overlong form of a code point under
        // U+0800.
        lo = b == 0xE0 ? 0xA0 : 0x80;
        // After 0xED, second bytes from 0xA0 up would give the surrogates, U+D800 to U+DFFF.
        hi = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        code = b & 0x07;
        // The same for four bytes: 0xF0 needs 0x90 or more to reach U+10000, and 0xF4 at most 0x8F
        // to stay within U+10FFFF.
        lo = b == 0xF0 ? 0x90 : 0x80;
        hi = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (len < need + 1) {
        return 0;
    }
    for (size_t i = 1; i <= need; ++i) {
        if (s[i] < lo || s[i] > hi) {
            return 0;
        }
        // Six bits per continuation byte: EA B0 80 goes 0xA, 0x2B0, 0xAC00.
        code = (code << 6) | (s[i] & 0x3F);
        // Only the second byte has a narrowed range; later ones take any continuation byte.
        lo = 0x80;
        hi = 0xBF;
    }
    *cp = code;
    return need + 1;
}

TerminalEncoding EncodingOfCodeset(const char* codeset) {
    // Compare with case and punctuation folded: "EUC-KR", "euckr", "cp_949".
    char folded[16];
    size_t n = 0;
    // A null `codeset` leaves the folded name empty, which ends as UTF-8.
    for (const char* p = codeset; p != nullptr && *p != '\0'; ++p) {
        char c = *p;
        if (c == '-' || c == '_' || c == '.') {
            continue;
        }
        // Longer than any name compared below, so it cannot match.
        if (n + 1 >= sizeof folded) {
            return TerminalEncoding::UTF8;
        }
        folded[n++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    folded[n] = '\0';
    if (strcmp(folded, "CP949") == 0 || strcmp(folded, "UHC") == 0 ||
        strcmp(folded, "MSCP949") == 0) {
        return TerminalEncoding::CP949;
    }
    if (strcmp(folded, "EUCKR") == 0) {
        return TerminalEncoding::EUC_KR;
    }
    return TerminalEncoding::UTF8;
}

bool OpenCodec(TextCodec& codec, TerminalEncoding encoding) {
    // Releases the handles of an earlier open, so a codec can be reopened with another encoding.
    CloseCodec(codec);
    codec.encoding = encoding;
    return OpenCharset(codec.charset);
}

void CloseCodec(TextCodec& codec) {
    CloseCharset(codec.charset);
    // Clearing the lengths is enough: a slot's bytes are read only once its length is set.
    memset(codec.pair_len, TextCodec::PAIR_UNKNOWN, sizeof codec.pair_len);
}

size_t EncodeText(TextCodec& codec, const char* text, size_t len, char* out, size_t cap,
                  size_t* written) {
    size_t i = 0;
    size_t at = 0;
    // Room for the longest character is checked once here, as the helpers below write unchecked.
    // With `cap` 10, the loop stops once 3 bytes are written; below 8 it consumes nothing.
    while (i < len && cap - at >= MAX_ENCODED_CHAR) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out[at++] = static_cast<char>(b);
            ++i;
            continue;
        }
        if (IsLead(b) && i + 1 < len && IsTrail(static_cast<unsigned char>(text[i + 1]))) {
            size_t next = EncodePair(codec, text + i, out, at);
            if (next != 0) {
                at = next;
                i += 2;
                continue;
            }
            // Not a character: an ASCII trail byte is kept as itself.
            if (static_cast<unsigned char>(text[i + 1]) >= 0x80) {
                at = AppendReplacement(codec, out, at, 2);
                i += 2;
                continue;
            }
        }
        at = AppendReplacement(codec, out, at, 1);
        // Only the lead is consumed. If the converter refuses 81 5B, the next pass copies the "["
        // as ASCII.
        ++i;
    }
    *written = at;
    return i;
}

size_t DecodeName(const TextCodec& codec, const char* word, size_t len, char* name, size_t size) {
    // Without room for the NUL nothing is written at all.
    if (size == 0) {
        return 0;
    }
    const auto* s = reinterpret_cast<const unsigned char*>(word);
    size_t n = 0;
    size_t i = 0;
    while (i < len) {
        char out[4];
        size_t out_len;
        size_t used;
        if (codec.encoding != TerminalEncoding::UTF8) {
            // Already the game's encoding.
            used = (IsLead(s[i]) && i + 1 < len && IsTrail(s[i + 1])) ? 2 : 1;
            memcpy(out, s + i, used);
            out_len = used;
            if (used == 1 && s[i] >= 0x80) {
                // A high byte that starts no pair; a pair in range is copied without asking the
                // converter.
                out[0] = '?';
            }
        } else {
            uint32_t cp;
            used = DecodeUtf8Char(s + i, len - i, &cp);
            // Room on the way into ConvertChar, bytes written on the way out.
            out_len = sizeof out;
            if (used == 0) {
                used = 1;
                out[0] = '?';
                out_len = 1;
            } else if (used == 1) {
                out[0] = static_cast<char>(s[i]);
                out_len = 1;
            } else if (!ConvertChar(codec.charset, CharsetDirection::TO_CP949, word + i, used, out,
                                    &out_len)) {
                out[0] = '?';
                out_len = 1;
            }
        }
        // One byte stays free for the NUL. With `size` 4, a second two-byte character would need 4
        // of the 3 usable bytes, so the name ends after the first.
        if (n + out_len > size - 1) {
            break;
        }
        memcpy(name + n, out, out_len);
        n += out_len;
        i += used;
    }
    name[n] = '\0';
    return n;
}

bool IsWideCodePoint(uint32_t cp) {
    // Both ends of a range are included. PairSlot stores the answer with the pair, so drawing text
    // does not repeat this scan for each character.
    static constexpr uint32_t WIDE[][2] = {
        {0x1100, 0x115F}, {0x3000, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF},
        {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
        {0xFE30, 0xFE4F}, {0xFF01, 0xFF60}, {0xFFE0, 0xFFE6},
    };
    for (const auto& range : WIDE) {
        if (cp >= range[0] && cp <= range[1]) {
            return true;
        }
    }
    return false;
}
