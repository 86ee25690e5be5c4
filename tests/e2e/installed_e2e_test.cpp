// The game as installed, away from the build tree: an installed tree moved
// from its prefix, and the Debian package unpacked into a temporary root.
// Either way the game plays its tune, which it finds from its own
// executable, and ends at the score board.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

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

// What `command` prints on its standard output.
std::string CommandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            out.append(buffer, n);
        }
        pclose(pipe);
    }
    return out;
}

// The lines of `text` that start with `prefix`.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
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

const char* const MAINTAINER = "the maze developers <maze-developers@users.noreply.github.com>";

// The package's own data: it needs the C library alone and can do without
// SDL (the music) and the X library (held keys); and one maintainer is
// named wherever a user reads one: the control data, every entry of the
// changelog, the copyright, the manual page and --version.
TEST(DebianPackage, NeedsTheCLibraryAloneAndNamesOneMaintainer) {
    const char* deb = getenv("MAZE_DEB");
    ASSERT_TRUE(deb != nullptr && *deb != '\0') << "MAZE_DEB names no package";
    const std::string control = CommandOutput(std::string("dpkg-deb -f '") + deb + "'");
    std::vector<std::string> depends = LinesStartingWith(control, "Depends: ");
    ASSERT_EQ(depends.size(), 1u) << control;
    // The packages alone; their versions follow from the symbols used.
    std::string names;
    std::istringstream list(depends[0].substr(sizeof "Depends: " - 1));
    for (std::string item; std::getline(list, item, ',');) {
        std::istringstream words(item);
        std::string name;
        words >> name;
        names += (names.empty() ? "" : ", ") + name;
    }
    EXPECT_EQ(names, "libc6") << control;
    EXPECT_EQ(LinesStartingWith(control, "Recommends: "),
              std::vector<std::string>{"Recommends: libsdl2-2.0-0"})
        << control;
    EXPECT_EQ(LinesStartingWith(control, "Suggests: "),
              std::vector<std::string>{"Suggests: libx11-6"})
        << control;
    EXPECT_EQ(LinesStartingWith(control, "Maintainer: "),
              std::vector<std::string>{std::string("Maintainer: ") + MAINTAINER})
        << control;

    ScratchDir root;
    ASSERT_FALSE(root.path.empty());
    ASSERT_TRUE(RunCommand(std::string("dpkg-deb -x '") + deb + "' '" + root.path + "'"));
    const std::string doc = root.path + "/usr/share/doc/maze/";
    std::vector<std::string> signatures =
        LinesStartingWith(CommandOutput("gzip -dc '" + doc + "changelog.gz'"), " -- ");
    ASSERT_FALSE(signatures.empty());
    for (const std::string& signature : signatures) {
        EXPECT_EQ(signature.rfind(std::string(" -- ") + MAINTAINER + "  ", 0), 0u) << signature;
    }
    EXPECT_EQ(LinesStartingWith(CommandOutput("cat '" + doc + "copyright'"), "Upstream-Contact: "),
              std::vector<std::string>{std::string("Upstream-Contact: ") + MAINTAINER});
    const std::string manual =
        CommandOutput("gzip -dc '" + root.path + "/usr/share/man/man6/maze.6.gz'");
    EXPECT_EQ(
        LinesStartingWith(manual, "Written and maintained by "),
        std::vector<std::string>{std::string("Written and maintained by ") + MAINTAINER + "."});
    EXPECT_EQ(CommandOutput("'" + root.path + "/usr/games/maze' --version"),
              std::string("maze 1.0\n") + MAINTAINER + "\n");
}

} // namespace
