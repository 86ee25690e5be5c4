// Shared pieces of the score tests: every test runs in a fresh temporary
// working directory, since the score file lives in the working directory.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "test_console.h"
#include "test_files.h"

// What ends a record in the file: the platform's text-file line end.
#ifdef _WIN32
inline const std::string RECORD_END = "\r\n";
#else
inline const std::string RECORD_END = "\n";
#endif

// "스코어 파일을 열 수 없습니다.\n"
inline const std::string CANNOT_OPEN = "\xbd\xba\xc4\xda\xbe\xee \xc6\xc4\xc0\xcf\xc0\xbb \xbf\xad "
                                       "\xbc\xf6 \xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9.\n";
// "********** 스코어 **********\n"
inline const std::string HEADING = "********** \xbd\xba\xc4\xda\xbe\xee **********\n";
// "\t점수:\n"
inline const std::string POINTS_HEADING = "\t\xc1\xa1\xbc\xf6:\n";
// "김철수"
inline const std::string KIM = "\xb1\xe8\xc3\xb6\xbc\xf6";

// A line of the board as it reaches PrintText.
inline std::string Line(const std::string& name, long score) {
    return name + "    " + std::to_string(score) + "\n";
}

// Texts handed to PrintText so far, one per call.
inline std::vector<std::string> PrintedTexts() {
    std::vector<std::string> texts;
    for (const test_console::Print& p : test_console::Prints()) {
        texts.push_back(p.text);
    }
    return texts;
}

// Names parameterized tests after the `label` of their case.
struct CaseLabel {
    template <class Case> std::string operator()(const ::testing::TestParamInfo<Case>& p) const {
        return p.param.label;
    }
};

class ScoreDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = MakeTempDir("maze-scores");
        ASSERT_FALSE(dir.empty());
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        test_console::Start({});
    }
    void TearDown() override {
        std::filesystem::current_path(previous);
        RemoveTree(dir.string());
    }

    std::filesystem::path dir;
    std::filesystem::path previous;
};
