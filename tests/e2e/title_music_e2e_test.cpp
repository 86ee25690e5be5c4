// The title screen and the start of the music as a player meets them: the
// real binary in a pseudo-terminal, the screen read through libvterm, the
// audio sent to SDL's disk device so the test can tell when music starts.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "mapped_libraries.h"
#include "silent_server.h"

namespace {

using e2e::Terminal;

const char* const BANNER[] = {
    "##             ##           #           # # # # ##  # # # # # #",
    "# #           # #          # #                  #   #",
    "#  #         #  #         #   #                #    #",
    "#   #       #   #        #     #              #     #",
    "#    #     #    #       #       #            #      #",
    "#     #   #     #      # # # # # #          #       # # # # # #",
    "#      # #      #     #           #        #        #",
    "#       #       #    #             #      #         #",
    "#               #   #               #    #          #",
    "#               #  #                 #  ## # # # #  # # # # # #",
};
const char* const RULES[] = {
    "아이템을 빨리 먹으면 먹을수록 점수가 높아집니다",
    "장애물에 부딫이면 처음으로 돌아갑니다",
    "게임을 시작하려면 enter를 누르세요.",
};
constexpr int RULES_LAST_WIDTH = 35; // columns of the last rules line
const char* const BOARD_TOP = "    ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■";
const char* const SDL_LIBRARY = "libSDL2-2.0.so.0";

// A game whose audio goes to a file in its own directory.
struct Game {
    Terminal term;
    explicit Game(e2e::TerminalKind kind = e2e::TerminalKind::PLAIN,
                  std::vector<std::string> env = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIODELAY=1"})
        : term(Options(kind, env)) {}

    static e2e::SpawnOptions Options(e2e::TerminalKind kind, std::vector<std::string> env) {
        e2e::SpawnOptions options;
        options.kind = kind;
        // Relative: the game starts in the terminal's fresh directory.
        env.push_back("SDL_DISKAUDIOFILE=device.raw");
        options.env = env;
        return options;
    }

    off_t AudioBytes() const {
        struct stat st {};
        return stat((term.Dir() + "/device.raw").c_str(), &st) == 0 ? st.st_size : -1;
    }
    bool WaitForMusic() {
        return term.WaitFor([&] { return AudioBytes() > 0; });
    }
    bool ShowsTitle() {
        if (!term.WaitForText(e2e::NAME_PROMPT)) {
            return false;
        }
        term.Type("player");
        term.PressEnter();
        return term.WaitForText(RULES[2]);
    }
    bool Blank() const {
        for (int row = 0; row < term.Rows(); row++) {
            if (!term.Row(row).empty()) {
                return false;
            }
        }
        return true;
    }
    bool WaitForBlank() {
        return term.WaitFor([&] { return Blank(); });
    }
    bool WaitForMaze() { return term.WaitForRow(0, BOARD_TOP); }
};

TEST(TitleScreen, ShowsTheBannerAndRulesAndWaitsAtTheirEnd) {
    Game game;
    ASSERT_TRUE(game.ShowsTitle()) << game.term.ScreenText();
    Terminal& term = game.term;
    EXPECT_EQ(term.Row(0), std::string(e2e::NAME_PROMPT) + " player");
    for (int line = 0; line < 10; line++) {
        EXPECT_EQ(term.Row(1 + line), BANNER[line]) << "banner line " << line + 1;
    }
    for (int line = 0; line < 3; line++) {
        EXPECT_EQ(term.Row(11 + line), RULES[line]) << "rules line " << line + 1;
    }
    for (int row = 14; row < term.Rows(); row++) {
        EXPECT_EQ(term.Row(row), "") << "row " << row;
    }
    EXPECT_EQ(term.Cursor(), std::make_pair(RULES_LAST_WIDTH, 13));
    // The title stays until a key: no music yet, nothing else printed.
    term.Pump(300);
    EXPECT_EQ(term.Row(13), RULES[2]);
    EXPECT_EQ(term.Cursor(), std::make_pair(RULES_LAST_WIDTH, 13));
    EXPECT_EQ(game.AudioBytes(), -1);
}

// While the game is suspended the shell has the screen; on resume the key
// waits show their screens again (the frames of the maze redraw anyway).
TEST(TitleScreen, ComesBackAfterSuspendAndResume) {
    Game game;
    ASSERT_TRUE(game.ShowsTitle()) << game.term.ScreenText();
    Terminal& term = game.term;
    ASSERT_EQ(term.Count(BANNER[0]), 1u);
    term.Press(e2e::Ctrl('z'));
    ASSERT_TRUE(term.WaitForStop());
    e2e::WaitForRestore(term);
    EXPECT_EQ(e2e::TerminalChanges(term), "");
    term.Signal(SIGCONT);
    ASSERT_TRUE(term.WaitForContinue());
    EXPECT_TRUE(term.WaitFor([&] { return term.Count(BANNER[0]) == 2; }))
        << "the title was not drawn again";
    EXPECT_TRUE(term.WaitFor([&] { return term.Count(RULES[2]) == 2; }));
    term.Pump(200);
    EXPECT_EQ(term.Count(BANNER[0]), 2u) << "drawn more than once";

    // The blank screen before the maze comes back blank.
    term.PressEnter();
    ASSERT_TRUE(game.WaitForBlank()) << term.ScreenText();
    const size_t clears = term.Count("\x1b[2J");
    term.Press(e2e::Ctrl('z'));
    ASSERT_TRUE(term.WaitForStop());
    e2e::WaitForRestore(term);
    EXPECT_EQ(e2e::TerminalChanges(term), "");
    term.Signal(SIGCONT);
    ASSERT_TRUE(term.WaitForContinue());
    EXPECT_TRUE(term.WaitFor([&] { return term.Count("\x1b[2J") == clears + 1; }));
    EXPECT_TRUE(game.Blank()) << term.ScreenText();
    term.PressEnter();
    EXPECT_TRUE(game.WaitForMaze()) << term.ScreenText();
}

// A key as one terminal sends it.
struct KeyCase {
    const char* name;
    e2e::TerminalKind kind;
    bool two_part; // has a two-part code
    std::function<void(Terminal&)> press;
};

void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << c.name;
}

class StartKeys : public testing::TestWithParam<KeyCase> {};

// A key that types a character leaves the title for a blank screen that
// waits in silence, and only a second one starts the music and the maze. A
// key with a two-part code passes both waits at once.
TEST_P(StartKeys, LeadFromTheTitleToTheMaze) {
    Game game(GetParam().kind);
    ASSERT_TRUE(game.ShowsTitle()) << game.term.ScreenText();
    GetParam().press(game.term);
    if (!GetParam().two_part) {
        ASSERT_TRUE(game.WaitForBlank()) << game.term.ScreenText();
        game.term.Pump(300);
        EXPECT_TRUE(game.Blank()) << game.term.ScreenText();
        EXPECT_EQ(game.term.Cursor(), std::make_pair(0, 0));
        EXPECT_EQ(game.AudioBytes(), -1) << "music before the second key";
        GetParam().press(game.term);
    }
    EXPECT_TRUE(game.WaitForMaze()) << game.term.ScreenText();
    EXPECT_TRUE(game.WaitForMusic());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, StartKeys,
    testing::Values(KeyCase{"Enter", e2e::TerminalKind::PLAIN, false,
                            [](Terminal& game_term) { game_term.PressEnter(); }},
                    KeyCase{"Letter", e2e::TerminalKind::PLAIN, false,
                            [](Terminal& game_term) { game_term.Type("x"); }},
                    KeyCase{"Space", e2e::TerminalKind::PLAIN, false,
                            [](Terminal& game_term) { game_term.Type(" "); }},
                    KeyCase{"KittyEnter", e2e::TerminalKind::KITTY, false,
                            [](Terminal& game_term) { e2e::Tap(game_term, e2e::Enter()); }},
                    KeyCase{"KittyLetter", e2e::TerminalKind::KITTY, false,
                            [](Terminal& game_term) { e2e::Tap(game_term, e2e::Letter('q')); }},
                    KeyCase{"Right", e2e::TerminalKind::PLAIN, true,
                            [](Terminal& game_term) { game_term.Arrow('C'); }},
                    KeyCase{"Up", e2e::TerminalKind::PLAIN, true,
                            [](Terminal& game_term) { game_term.Arrow('A'); }},
                    KeyCase{"Delete", e2e::TerminalKind::PLAIN, true,
                            [](Terminal& game_term) { game_term.Type("\x1b[3~"); }},
                    KeyCase{"KittyDown", e2e::TerminalKind::KITTY, true,
                            [](Terminal& game_term) { e2e::Tap(game_term, e2e::Down()); }}),
    [](const testing::TestParamInfo<KeyCase>& param) { return std::string(param.param.name); });

// --- Ctrl+C ------------------------------------------------------------------

enum Stage { AT_TITLE, AT_MUSIC_WAIT, DURING_MUSIC, WHILE_AUDIO_HANGS };

struct StageCase {
    const char* name;
    Stage stage;
};

void PrintTo(const StageCase& c, std::ostream* out) {
    *out << c.name;
}

class CtrlC : public testing::TestWithParam<StageCase> {};

TEST_P(CtrlC, EndsTheGameAndRestoresTheTerminal) {
    const Stage stage = GetParam().stage;
    std::string socket_path =
        testing::TempDir() + "maze-silent-" + std::to_string(getpid()) + "-" + GetParam().name;
    SilentServer server(socket_path);
    ASSERT_TRUE(server.listening) << "no socket at " << socket_path;
    std::vector<std::string> env = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIODELAY=1"};
    if (stage == WHILE_AUDIO_HANGS) {
        env = {"SDL_AUDIODRIVER=pulseaudio", "PULSE_SERVER=unix:" + socket_path};
    }
    Game game(e2e::TerminalKind::PLAIN, env);
    Terminal& term = game.term;
    ASSERT_TRUE(game.ShowsTitle()) << term.ScreenText();
    if (stage != AT_TITLE) {
        term.PressEnter();
        ASSERT_TRUE(game.WaitForBlank());
    }
    if (stage == DURING_MUSIC || stage == WHILE_AUDIO_HANGS) {
        term.PressEnter();
        ASSERT_TRUE(game.WaitForMaze()) << term.ScreenText();
    }
    if (stage == DURING_MUSIC) {
        ASSERT_TRUE(game.WaitForMusic());
    }
    e2e::Tap(term, e2e::Ctrl('c'));
    std::optional<e2e::ExitStatus> status = term.WaitForExit();
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_FALSE(status->exited) << e2e::Describe(*status);
    EXPECT_EQ(status->signal, SIGINT) << e2e::Describe(*status);
    EXPECT_EQ(e2e::TerminalChanges(term), "");
}

INSTANTIATE_TEST_SUITE_P(Stages, CtrlC,
                         testing::Values(StageCase{"AtTheTitle", AT_TITLE},
                                         StageCase{"AtTheMusicWait", AT_MUSIC_WAIT},
                                         StageCase{"DuringTheMusic", DURING_MUSIC},
                                         StageCase{"WhileTheSoundServerHangs", WHILE_AUDIO_HANGS}),
                         [](const testing::TestParamInfo<StageCase>& param) {
                             return std::string(param.param.name);
                         });

// --- Exit ----------------------------------------------------------------------

class ExitAfterTheBoard : public testing::TestWithParam<StageCase> {};

// A won game ends at once after the score board, exit status 0, whether the
// music plays or its device still hangs; playing music fades to silence.
TEST_P(ExitAfterTheBoard, IsImmediateAndClean) {
    std::string socket_path = testing::TempDir() + "maze-silent-exit-" + std::to_string(getpid());
    SilentServer server(socket_path);
    ASSERT_TRUE(server.listening) << "no socket at " << socket_path;
    std::vector<std::string> env = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIODELAY=1"};
    if (GetParam().stage == WHILE_AUDIO_HANGS) {
        env = {"SDL_AUDIODRIVER=pulseaudio", "PULSE_SERVER=unix:" + socket_path};
    }
    Game game(e2e::TerminalKind::PLAIN, env);
    Terminal& term = game.term;
    ASSERT_TRUE(e2e::StartGame(term)) << term.ScreenText();
    ASSERT_EQ(e2e::WinFromStart(term), "");
    std::optional<e2e::ExitStatus> status = term.WaitForExit();
    ASSERT_TRUE(status.has_value()) << "still running\n" << term.ScreenText();
    EXPECT_TRUE(status->exited && status->code == 0) << e2e::Describe(*status);
    EXPECT_EQ(e2e::ReadFile(term, "score.txt"), "player   10\n");
    EXPECT_EQ(e2e::TerminalChanges(term), "");
    if (GetParam().stage == DURING_MUSIC) {
        std::string device = e2e::ReadFile(term, "device.raw");
        ASSERT_GT(device.size(), 4096u) << "no music";
        EXPECT_EQ(device.substr(device.size() / 2 * 2 - 2048), std::string(2048, '\0'))
            << "the device was not left playing silence";
    }
}

INSTANTIATE_TEST_SUITE_P(Audio, ExitAfterTheBoard,
                         testing::Values(StageCase{"WithMusic", DURING_MUSIC},
                                         StageCase{"WhileTheSoundServerHangs", WHILE_AUDIO_HANGS}),
                         [](const testing::TestParamInfo<StageCase>& param) {
                             return std::string(param.param.name);
                         });

// --- Silence -----------------------------------------------------------------

// What the program wrote besides escape sequences and the board's own
// characters (walls, heart, goal, blanks, line ends).
std::string ForeignText(const std::string& out) {
    std::string foreign;
    for (size_t i = 0; i < out.size();) {
        if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
            i += 2;
            while (i < out.size() && !(out[i] >= 0x40 && out[i] <= 0x7e)) {
                i++;
            }
            i++;
        } else if (out[i] == '\x1b') {
            i += 2;
        } else if (out.compare(i, 3, "■") == 0 || out.compare(i, 3, "♥") == 0) {
            i += 3;
        } else if (out[i] == ' ' || out[i] == 'G' || out[i] == '\r' || out[i] == '\n') {
            i++;
        } else {
            foreign += out[i++];
        }
    }
    return foreign;
}

// The first line of a file, empty when there is none.
std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Whether the music's loader has started or given up on the sound system:
// it is the one thread besides the game's own that bears the game's name
// (the threads the audio libraries keep name themselves).
bool LoaderDone(pid_t pid) {
    const std::string task = "/proc/" + std::to_string(pid) + "/task/";
    const std::string game = FirstLine(task + std::to_string(pid) + "/comm");
    std::error_code error;
    for (std::filesystem::directory_iterator thread(task, error), end; !error && thread != end;
         thread.increment(error)) {
        const std::string tid = thread->path().filename().string();
        if (tid != std::to_string(pid) && FirstLine(task + tid + "/comm") == game) {
            return false;
        }
    }
    return !error && !game.empty();
}

class AudioNoise : public testing::TestWithParam<std::vector<std::string>> {};

// Whatever the sound system does, only the game reaches the terminal: from
// the title's end on, the blank screen and the maze frames and nothing else.
TEST_P(AudioNoise, NothingButTheGameReachesTheTerminal) {
    Game game(e2e::TerminalKind::PLAIN, GetParam());
    Terminal& term = game.term;
    ASSERT_TRUE(game.ShowsTitle()) << term.ScreenText();
    const size_t from = term.Output().size();
    term.PressEnter();
    ASSERT_TRUE(game.WaitForBlank());
    term.PressEnter();
    ASSERT_TRUE(game.WaitForMaze()) << term.ScreenText();
    // The sound system started or failed, then some frames' time for what
    // its threads print late.
    ASSERT_TRUE(term.WaitFor([&] { return LoaderDone(term.Pid()); })) << "the loader stays";
    term.Pump(8 * MAZE_TEST_FRAME_MS);
    EXPECT_EQ(ForeignText(term.Output().substr(from)), "");
    EXPECT_EQ(term.Row(0), BOARD_TOP);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, AudioNoise,
    testing::Values(std::vector<std::string>{"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIODELAY=1"},
                    std::vector<std::string>{"SDL_AUDIODRIVER="},
                    std::vector<std::string>{"SDL_AUDIODRIVER=alsa"},
                    std::vector<std::string>{"SDL_AUDIODRIVER=sndio"},
                    std::vector<std::string>{"SDL_AUDIODRIVER=jack"},
                    std::vector<std::string>{"SDL_AUDIODRIVER=pulseaudio",
                                             "PULSE_SERVER=unix:/nonexistent/native"}),
    [](const testing::TestParamInfo<std::vector<std::string>>& param) {
        std::string name = param.param[0].substr(sizeof "SDL_AUDIODRIVER=" - 1);
        return name.empty() ? std::string("Default") : name;
    });

// --- What the game loads ------------------------------------------------------

// The threads of `pid` now.
int Threads(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) {
            return std::stoi(line.substr(8));
        }
    }
    return -1;
}

// Up to the maze the game has the C library and iconv's modules for code
// page 949 (the locale is UTF-8) and nothing else; SDL, and all it brings,
// comes with the music and not before.
TEST(Libraries, SdlIsLoadedOnlyOnceTheMusicStarts) {
    Game game;
    Terminal& term = game.term;
    ASSERT_TRUE(term.WaitForText(e2e::NAME_PROMPT)) << term.ScreenText();
    const std::set<std::string> at_prompt = MappedLibraries(term.Pid());
    if (!MAZE_TEST_SANITIZED) {
        EXPECT_EQ(at_prompt, (std::set<std::string>{"UHC.so", "ld-linux-x86-64.so.2", "libKSC.so",
                                                    "libc.so.6"}));
    }
    EXPECT_FALSE(HasLibrary(at_prompt, SDL_LIBRARY));
    term.Type("player");
    term.PressEnter();
    ASSERT_TRUE(term.WaitForText(RULES[2])) << term.ScreenText();
    EXPECT_EQ(MappedLibraries(term.Pid()), at_prompt) << "at the title";
    term.PressEnter();
    ASSERT_TRUE(game.WaitForBlank()) << term.ScreenText();
    EXPECT_EQ(MappedLibraries(term.Pid()), at_prompt) << "on the blank screen";
    term.PressEnter();
    ASSERT_TRUE(game.WaitForMaze()) << term.ScreenText();
    ASSERT_TRUE(game.WaitForMusic());
    const std::set<std::string> playing = MappedLibraries(term.Pid());
    EXPECT_TRUE(HasLibrary(playing, SDL_LIBRARY));
    EXPECT_TRUE(HasLibrary(playing, "libasound.so.2"));
}

// Where SDL cannot be loaded the music is silence, without a word: the game
// plays to the win and the score board, and ends with status 0 and the
// terminal as it found it.
TEST(Libraries, WithoutSdlTheGamePlaysToTheWinInSilence) {
    Game game(e2e::TerminalKind::PLAIN,
              {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIODELAY=1",
               std::string("LD_PRELOAD=") + MAZE_REFUSE_SDL_LIB,
               "MAZE_REFUSED_LIBRARIES=refused.txt",
               // The preloaded library comes before the sanitizer's runtime, if any.
               "ASAN_OPTIONS=verify_asan_link_order=0"});
    Terminal& term = game.term;
    ASSERT_TRUE(game.ShowsTitle()) << term.ScreenText();
    const size_t from = term.Output().size();
    term.PressEnter();
    ASSERT_TRUE(game.WaitForBlank()) << term.ScreenText();
    term.PressEnter();
    ASSERT_TRUE(game.WaitForMaze()) << term.ScreenText();
    ASSERT_TRUE(term.WaitFor([&] { return e2e::ReadFile(term, "refused.txt") != ""; }))
        << "the game never asked for SDL";
    EXPECT_EQ(e2e::ReadFile(term, "refused.txt"), std::string(SDL_LIBRARY) + "\n");
    EXPECT_FALSE(HasLibrary(MappedLibraries(term.Pid()), SDL_LIBRARY));
    // The loader has given up once the game is down to its one thread.
    EXPECT_TRUE(term.WaitFor([&] { return Threads(term.Pid()) == 1; })) << "the loader stays";
    term.Pump(100);
    EXPECT_EQ(ForeignText(term.Output().substr(from)), "");
    ASSERT_EQ(e2e::WinFromStart(term), "");
    EXPECT_EQ(e2e::EndedAtTheBoard(term), "");
    EXPECT_EQ(game.AudioBytes(), -1) << "a sound device was opened";
}

} // namespace
