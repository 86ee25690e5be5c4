// The player's name from a stream, one word as a line read would give it.
#include "console/text/read_name.h"

size_t ReadNameFrom(FILE* in, const TextCodec& codec, char* name, size_t size) {
    // Longer than any name: four bytes per character at most.
    static char word[1024];
    auto is_space = [](int c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    size_t n = 0;
    int c;
    do {
        c = getc(in);
    } while (c != EOF && is_space(c));
    while (c != EOF && !is_space(c) && n < sizeof word) {
        word[n++] = static_cast<char>(c);
        c = getc(in);
    }
    if (c != EOF) {
        ungetc(c, in);
    }
    return DecodeName(codec, word, n, name, size);
}
