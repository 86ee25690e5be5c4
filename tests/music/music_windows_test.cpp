// The Windows tune: found beside the program, read through the file system
// into memory wherever its folder is and whatever the folder is called, and
// refused when it is no WAVE file.
#include "platform/windows_api.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "music/music_windows.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

TEST(MusicPath, MazeWavInTheProgramsFolder) {
    wchar_t program[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    std::wstring folder(program);
    folder.resize(folder.rfind(L'\\') + 1);
    wchar_t path[MAX_PATH];
    ASSERT_TRUE(GetMusicPathBesideProgram(path, MAX_PATH));
    EXPECT_EQ(std::wstring(path), folder + L"maze.wav");
    EXPECT_FALSE(GetMusicPathBesideProgram(path, 4)) << "a cut path must not be used";
}

// A WAVE file of 64 silent samples in the tune's own format.
std::string SmallWave() {
    auto u32 = [](uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    };
    auto u16 = [](uint16_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
    };
    std::string data(128, '\0');
    std::string fmt = u16(1) + u16(1) + u32(22050) + u32(44100) + u16(2) + u16(16);
    std::string body = "WAVE" + std::string("fmt ") + u32(16) + fmt + "data" + u32(128) + data;
    return "RIFF" + u32(static_cast<uint32_t>(body.size())) + body;
}

struct FolderCase {
    const char* label;
    const wchar_t* name;
};

void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.label;
}

class MusicFolder : public testing::TestWithParam<FolderCase> {
  protected:
    void SetUp() override {
        root = MakeTempDir("music");
        ASSERT_FALSE(root.empty());
        folder = fs::path(root) / GetParam().name;
        ASSERT_TRUE(fs::create_directories(folder));
    }
    void TearDown() override { RemoveTree(root); }
    std::string root;
    fs::path folder;
};

// Whatever the folder is called, the bytes arrive whole, and winmm finds
// the WAVE's format in them as it will when it plays them from memory.
TEST_P(MusicFolder, TuneIsReadWholeAndPlaysFromMemory) {
    fs::path file = folder / L"maze.wav";
    std::string wave = SmallWave();
    std::ofstream(file, std::ios::binary) << wave;
    size_t size = 0;
    const char* tune = LoadMusicFileW(file.c_str(), &size);
    ASSERT_NE(tune, nullptr);
    ASSERT_EQ(std::string(tune, size), wave);

    MMIOINFO info = {};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = const_cast<char*>(tune);
    info.cchBuffer = static_cast<LONG>(size);
    HMMIO mmio = mmioOpenW(nullptr, &info, MMIO_READ);
    ASSERT_NE(mmio, nullptr);
    MMCKINFO riff = {};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    EXPECT_EQ(mmioDescend(mmio, &riff, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
    MMCKINFO format = {};
    format.ckid = mmioFOURCC('f', 'm', 't', ' ');
    EXPECT_EQ(mmioDescend(mmio, &format, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
    EXPECT_EQ(format.cksize, 16u);
    mmioClose(mmio, 0);

    EXPECT_TRUE(StartMusicFileW(file.c_str()));
    PlaySoundW(nullptr, nullptr, 0);
}

const FolderCase FOLDER_CASES[] = {
    {"Plain", L"plain"},
    {"Spaces", L"with spaces"},
    {"Hangul", L"\uAC8C\uC784"},                                   // 게임
    {"HangulAndSpaces", L"\uAC8C\uC784 \uD3F4\uB354 with spaces"}, // 게임 폴더
    {"Long", L"a folder whose name is long enough to take the path past a hundred and forty "
             L"five characters when the temporary folder is put before it"},
};

INSTANTIATE_TEST_SUITE_P(Names, MusicFolder, testing::ValuesIn(FOLDER_CASES),
                         [](const testing::TestParamInfo<FolderCase>& p) {
                             return std::string(p.param.label);
                         });

// What cannot be played is silence, not a success: winmm alone would report
// one for any bytes it is handed to play in the background.
TEST(MusicFile, NoWaveIsSilence) {
    std::string root = MakeTempDir("music");
    ASSERT_FALSE(root.empty());
    fs::path dir(root);
    std::ofstream(dir / L"empty.wav", std::ios::binary);
    std::ofstream(dir / L"text.wav", std::ios::binary) << "not a tune, only some words";
    std::ofstream(dir / L"cut.wav", std::ios::binary) << SmallWave().substr(0, 10);
    for (const wchar_t* name : {L"missing.wav", L"empty.wav", L"text.wav", L"cut.wav", L"."}) {
        fs::path file = dir / name;
        size_t size = 0;
        EXPECT_EQ(LoadMusicFileW(file.c_str(), &size), nullptr) << file.string();
        EXPECT_FALSE(StartMusicFileW(file.c_str())) << file.string();
    }
    EXPECT_FALSE(StartMusicFileW(L"C:\\no such folder\\maze.wav"));
    RemoveTree(root);
}

} // namespace
