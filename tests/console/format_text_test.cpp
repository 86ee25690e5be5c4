// The formatter behind PrintText, against printf's own answers.
#include "console/text/format_text.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

__attribute__((format(printf, 2, 0))) std::string FormatList(size_t cap, const char* text,
                                                             va_list args) {
    char out[64];
    size_t n = FormatText(out, cap, text, args);
    EXPECT_EQ(strlen(out), n);
    return std::string(out, n);
}

__attribute__((format(printf, 2, 3))) std::string Format(size_t cap, const char* text, ...) {
    va_list args;
    va_start(args, text);
    std::string out = FormatList(cap, text, args);
    va_end(args);
    return out;
}

// "%s" of what follows `first`: a null pointer there would fail the
// compilers' format checks at a call of Format.
std::string FormatString(int first, ...) {
    va_list args;
    va_start(args, first);
    std::string out = FormatList(64, "%s", args);
    va_end(args);
    return out;
}

// The formatter's own path (%s, %d, %%) must agree with printf; the rest is
// printf's.
TEST(FormatText, AgreesWithPrintf) {
    EXPECT_EQ(Format(64, "%s    %d\n", "kim", 10), "kim    10\n");
    EXPECT_EQ(Format(64, "%s    %d\n", "", 0), "    0\n");
    EXPECT_EQ(Format(64, "%d|%d", INT32_MAX, INT32_MIN), "2147483647|-2147483648");
    EXPECT_EQ(Format(64, "%d", -7), "-7");
    EXPECT_EQ(Format(64, "100%% %s", "x"), "100% x");
    EXPECT_EQ(Format(64, "%5d|%-3s|", 42, "a"), "   42|a  |"); // printf's own
    EXPECT_EQ(FormatString(0, static_cast<const char*>(nullptr)), "(null)");
    // Cut to the buffer, on both paths.
    EXPECT_EQ(Format(6, "%s    %d\n", "abcdefgh", 1), "abcde");
    EXPECT_EQ(Format(6, "%8d", 1), "     ");
}

} // namespace
