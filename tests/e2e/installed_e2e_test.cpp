// The game as installed, away from the build tree: an installed tree moved
// from its prefix, and the Debian package unpacked into a temporary root.
// Either way the game plays its tune, which it finds from its own
// executable, and ends at the score board.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "harness.h"

namespace {

using e2e::Terminal;

// A directory of its own for one test, removed afterwards.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        path = (std::filesystem::temp_directory_path() / "maze-installed-XXXXXX").string();
        if (mkdtemp(path.data()) == nullptr) {
            path.clear();
        }
    }
    ~ScratchDir() {
        if (!path.empty()) {
            std::filesystem::remove_all(path);
        }
    }
};

bool RunCommand(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

bool AllZero(const std::string& bytes) {
    return bytes.find_first_not_of('\0') == std::string::npos;
}

// Plays `game` from the prompt to the score board by the shortest route,
// its audio on SDL's disk device: the tune reaches the device, the run ends
// with status 0 and the terminal as it was found.
void ExpectPlaysToTheBoardWithItsTune(const std::string& game) {
    e2e::SpawnOptions options;
    options.argv = {game};
    options.env = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIODELAY=1", "SDL_DISKAUDIOFILE=device.raw"};
    Terminal term(options);
    ASSERT_TRUE(e2e::StartGame(term)) << term.ScreenText();
    ASSERT_EQ(e2e::WinFromStart(term), "");
    EXPECT_EQ(e2e::EndedAtTheBoard(term), "");
    std::string device = e2e::ReadFile(term, "device.raw");
    EXPECT_GT(device.size(), 4096u) << "the tune never reached the device";
    EXPECT_FALSE(AllZero(device)) << "the device played only silence";
}

struct StartCase {
    const char* name;
    bool through_link; // started through a symbolic link in another directory
};

std::ostream& operator<<(std::ostream& out, const StartCase& c) {
    return out << c.name;
}

class InstalledGame : public testing::TestWithParam<StartCase> {};

// `cmake --install` into one prefix, then the whole tree moved to another:
// the place fixed when configuring is gone, only the way from the game's
// own directory leads to the tune. Started through a link elsewhere, the
// game still looks beside the file the link leads to.
TEST_P(InstalledGame, PlaysItsTuneFromATreeMovedAwayFromItsPrefix) {
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string first = scratch.path + "/first";
    const std::string moved = scratch.path + "/moved";
    ASSERT_TRUE(RunCommand("'" MAZE_CMAKE_COMMAND "' --install '" MAZE_BUILD_DIR "' --prefix '" +
                           first + "' >/dev/null"));
    std::filesystem::rename(first, moved);
    std::string game = moved + "/games/maze";
    if (GetParam().through_link) {
        std::filesystem::create_directory(scratch.path + "/bin");
        std::filesystem::create_symlink(game, scratch.path + "/bin/maze");
        game = scratch.path + "/bin/maze";
    }
    ExpectPlaysToTheBoardWithItsTune(game);
}

INSTANTIATE_TEST_SUITE_P(Starts, InstalledGame,
                         testing::Values(StartCase{"Directly", false},
                                         StartCase{"ThroughALink", true}),
                         [](const testing::TestParamInfo<StartCase>& param) {
                             return std::string(param.param.name);
                         });

// The package that tools/package made, named by MAZE_DEB, unpacked as dpkg
// would install it but under a temporary root.
TEST(DebianPackage, PlaysItsTuneFromTheUnpackedPackage) {
    const char* deb = getenv("MAZE_DEB");
    ASSERT_TRUE(deb != nullptr && *deb != '\0') << "MAZE_DEB names no package";
    ScratchDir root;
    ASSERT_FALSE(root.path.empty());
    ASSERT_TRUE(RunCommand(std::string("dpkg-deb -x '") + deb + "' '" + root.path + "'"));
    for (const char* file :
         {"usr/games/maze", "usr/share/games/maze/maze.wav", "usr/share/man/man6/maze.6.gz",
          "usr/share/doc/maze/copyright", "usr/share/doc/maze/changelog.gz"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(root.path + "/" + file)) << file;
    }
    ExpectPlaysToTheBoardWithItsTune(root.path + "/usr/games/maze");
}

} // namespace
