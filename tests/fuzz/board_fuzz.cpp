// Fuzz target of the score board: arbitrary bytes as the score file, read
// through a memory stream and printed through the recording test console.
// Every printed record must be "<name>    <score>\n" with a name of 1 to 99
// bytes that holds no white space and no control byte, and a score that
// reads back as a 32-bit number.
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "scores/score_board.h"
#include "test_console.h"

namespace {

bool IsControlOrSpace(unsigned char c) {
    return c <= 0x20 || c == 0x7f;
}

void CheckRecord(const std::string& text) {
    size_t gap = text.find(' ');
    FUZZ_CHECK(gap != std::string::npos);
    FUZZ_CHECK(gap >= 1 && gap <= PLAYER_NAME_SIZE - 1);
    for (size_t i = 0; i < gap; i++) {
        FUZZ_CHECK(!IsControlOrSpace(static_cast<unsigned char>(text[i])));
    }
    FUZZ_CHECK(text.compare(gap, 4, "    ") == 0);
    std::string score = text.substr(gap + 4);
    FUZZ_CHECK(score.size() >= 2 && score.back() == '\n');
    score.pop_back();
    size_t digits = score[0] == '-' ? 1 : 0;
    FUZZ_CHECK(digits < score.size());
    for (size_t i = digits; i < score.size(); i++) {
        FUZZ_CHECK(score[i] >= '0' && score[i] <= '9');
    }
    errno = 0;
    long long value = std::strtoll(score.c_str(), nullptr, 10);
    FUZZ_CHECK(errno == 0 && value >= INT32_MIN && value <= INT32_MAX);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // fmemopen wants a buffer even for an empty file.
    std::vector<char> bytes(data, data + size);
    bytes.push_back('\0');
    FILE* file = fmemopen(bytes.data(), size == 0 ? 1 : size, "r");
    FUZZ_CHECK(file != nullptr);
    if (size == 0) {
        std::fgetc(file); // an empty stream: its one byte is used up
    }
    test_console::Start({}, 0);
    Player scratch{"player", PLAYER_SCORE};
    PrintScoreBoard(file, scratch);
    // The board reads the file to its end and never writes to it.
    FUZZ_CHECK(std::feof(file));
    std::fclose(file);
    FUZZ_CHECK(size == 0 || std::memcmp(data, bytes.data(), size) == 0);

    size_t records = 0;
    for (const test_console::Print& p : test_console::Prints()) {
        CheckRecord(p.text);
        records++;
    }
    // Each record takes at least one byte of name and one of white space
    // or the end, so there are never more records than half the file.
    FUZZ_CHECK(records <= size / 2 + 1);
    return 0;
}
