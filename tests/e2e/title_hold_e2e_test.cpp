// An arrow pressed at the title and held on: it passes both key waits, and
// the heart does not move for as long as it stays down, repeats included;
// only a later press moves it. In the harness's terminals that report
// releases (kitty and win32-input-mode), where a held key is known.
#include <chrono>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

using e2e::TerminalKind;
using Position = std::pair<int, int>;

struct TitleHold {
    int hold_ms;
    char arrow; // 'A' up, 'B' down, 'C' right
};

class HeldFromTheTitle : public testing::TestWithParam<std::tuple<TerminalKind, TitleHold>> {};

TEST_P(HeldFromTheTitle, MovesNothingUntilALaterPress) {
    const auto [kind, c] = GetParam();
    e2e::Terminal term(e2e::Options(kind));
    e2e::EnterName(term, "player");
    ASSERT_TRUE(term.WaitForText(e2e::TITLE_LAST_LINE)) << term.ScreenText();
    const e2e::Key key = e2e::ArrowKey(c.arrow);
    std::vector<std::optional<Position>> frames;
    term.OnFrame([&] { frames.push_back(e2e::FindHeart(term)); });
    const auto pressed = std::chrono::steady_clock::now();
    term.Press(key);
    // A keyboard repeats a held key every 33 ms from 250 ms on.
    const auto held = [&] { return std::chrono::steady_clock::now() - pressed; };
    for (auto next = std::chrono::milliseconds(250); held() < std::chrono::milliseconds(c.hold_ms);
         next += std::chrono::milliseconds(33)) {
        const auto until = std::min(next, std::chrono::milliseconds(c.hold_ms));
        term.WaitFor([&] { return held() >= until; }, c.hold_ms);
        if (held() < std::chrono::milliseconds(c.hold_ms)) {
            term.Repeat(key);
        }
    }
    term.Release(key);
    ASSERT_TRUE(e2e::WaitForHeart(term, e2e::START)) << term.ScreenText();
    term.WaitFor([] { return false; }, 400);
    term.OnFrame(nullptr);
    EXPECT_EQ(e2e::FindHeart(term), e2e::START) << term.ScreenText();
    for (const auto& frame : frames) {
        EXPECT_EQ(frame, e2e::START) << "a frame of the hold moved the heart";
    }
    // A press after the release moves.
    EXPECT_TRUE(e2e::Step(term, 'B', {2, 2})) << term.ScreenText();
}

INSTANTIATE_TEST_SUITE_P(
    Holds, HeldFromTheTitle,
    testing::Combine(testing::Values(TerminalKind::KITTY, TerminalKind::WIN32_INPUT),
                     testing::Values(TitleHold{30, 'A'}, TitleHold{30, 'B'}, TitleHold{30, 'C'},
                                     TitleHold{120, 'A'}, TitleHold{120, 'B'}, TitleHold{120, 'C'},
                                     TitleHold{400, 'A'}, TitleHold{400, 'B'},
                                     TitleHold{400, 'C'})),
    [](const testing::TestParamInfo<std::tuple<TerminalKind, TitleHold>>& param) {
        const TitleHold& c = std::get<1>(param.param);
        const char* arrow = c.arrow == 'A' ? "Up" : c.arrow == 'B' ? "Down" : "Right";
        return std::string(std::get<0>(param.param) == TerminalKind::KITTY ? "kitty" : "win32") +
               arrow + std::to_string(c.hold_ms) + "ms";
    });

} // namespace
