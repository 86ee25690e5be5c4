// The formatter behind PrintText, against printf's own answers.
#include "console/format_text.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

std::string Format(size_t cap, const char* text, ...) {
    char out[64];
    va_list args;
    va_start(args, text);
    size_t n = FormatText(out, cap, text, args);
    va_end(args);
    EXPECT_EQ(strlen(out), n);
    return std::string(out, n);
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
    EXPECT_EQ(Format(64, "%s", static_cast<const char*>(nullptr)), "(null)");
    // Cut to the buffer, on both paths.
    EXPECT_EQ(Format(6, "%s    %d\n", "abcdefgh", 1), "abcde");
    EXPECT_EQ(Format(6, "%8d", 1), "     ");
}

} // namespace
