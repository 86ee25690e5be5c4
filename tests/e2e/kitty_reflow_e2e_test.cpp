// The title in a real kitty on Xvfb, which reflows its lines on a resize
// and pushes the top ones into its scrollback: shrunk to 50 x 15 and grown
// back to 90 x 30 at the title, the window shows the prompt with the name
// and the whole title again from its first row. Skipped where Xvfb,
// xdotool, xset or kitty is missing.
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "x_terminal.h"

namespace {

constexpr char BANNER_FIRST[] = "##             ##           #           # # # # ##  # # # # # #";
constexpr char BANNER_LAST[] = "#               #  #                 #  ## # # # #  # # # # # #";
constexpr char RULES_FIRST[] = "아이템을 빨리 먹으면 먹을수록 점수가 높아집니다";

// kitty's screen as it shows it, one line a row, trailing blanks dropped.
std::vector<std::string> KittyLines(const e2e::XSession& session) {
    std::vector<std::string> lines;
    std::istringstream in(e2e::KittyRemote(session, {"get-text"}).out);
    for (std::string line; std::getline(in, line);) {
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// Resizes kitty's window to `cols` x `rows` cells and waits until it has
// that size.
bool ResizeKitty(const e2e::XSession& session, int cols, int rows) {
    e2e::KittyRemote(session, {"resize-os-window", "--width", std::to_string(cols), "--height",
                               std::to_string(rows), "--unit", "cells"});
    const std::string columns = "\"columns\": " + std::to_string(cols) + ",";
    const std::string lines = "\"lines\": " + std::to_string(rows) + ",";
    for (int tries = 0; tries < 100; tries++) {
        const std::string windows = e2e::KittyRemote(session, {"ls"}).out;
        if (windows.find(columns) != std::string::npos &&
            windows.find(lines) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(RealKitty, TheTitleComesBackWholeAfterAShrinkAndARegrow) {
    if (!e2e::XToolsPresent(e2e::XTerminalKind::KITTY)) {
        GTEST_SKIP() << "Xvfb, xdotool, xset or kitty is not installed";
    }
    e2e::XSession session;
    ASSERT_TRUE(e2e::StartXSession(session, e2e::XTerminalKind::KITTY)) << "no kitty window";
    const std::string prompt = std::string(e2e::NAME_PROMPT) + " kim";
    auto shows = [&](const std::function<bool(const std::vector<std::string>&)>& done) {
        return e2e::XWaitFor(session, [&] { return done(KittyLines(session)); });
    };
    ASSERT_TRUE(shows([](const auto& lines) {
        return Joined(lines).find(e2e::NAME_PROMPT) != std::string::npos;
    }));
    e2e::Xdo(session, {"type", "--delay", "30", "kim"});
    e2e::Xdo(session, {"key", "Return"});
    ASSERT_TRUE(shows([](const auto& lines) {
        return Joined(lines).find(e2e::TITLE_LAST_LINE) != std::string::npos;
    }));
    ASSERT_TRUE(ResizeKitty(session, 50, 15));
    e2e::XWaitFor(
        session, [] { return false; }, 500);
    ASSERT_TRUE(ResizeKitty(session, 90, 30));
    std::vector<std::string> lines;
    EXPECT_TRUE(shows([&](const auto& now) {
        lines = now;
        return now.size() > 13 && now[0] == prompt && now[13] == e2e::TITLE_LAST_LINE;
    })) << Joined(lines);
    ASSERT_GT(lines.size(), 14u) << Joined(lines);
    EXPECT_EQ(lines[0], prompt);
    EXPECT_EQ(lines[1], BANNER_FIRST);
    EXPECT_EQ(lines[10], BANNER_LAST);
    EXPECT_EQ(lines[11], RULES_FIRST);
    EXPECT_EQ(lines[13], e2e::TITLE_LAST_LINE);
    EXPECT_EQ(lines[14], "");
    // The game goes on: Enter twice, and the maze.
    e2e::Xdo(session, {"key", "Return"});
    e2e::XWaitFor(
        session, [] { return false; }, 300);
    e2e::Xdo(session, {"key", "Return"});
    EXPECT_TRUE(e2e::XWaitFor(session, [&] { return e2e::XHeart(session) == e2e::START; }));
    e2e::StopXSession(session);
}

} // namespace
