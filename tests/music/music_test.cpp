// The background music: the composed WAV, what reaches the audio device,
// silence on every failure, signals left to the game, a clean exit.
//
// The player keeps process-wide state (SDL, its threads), so each case runs
// in a forked child with its standard output and error captured.
#include "console/signals.h"
#include "music/music_player.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "silent_server.h"
#include "test_files.h"

namespace {

using namespace std::chrono_literals;

uint32_t Le(const std::string& bytes, size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; i--) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

std::vector<int16_t> Samples(const std::string& bytes, size_t from = 0) {
    std::vector<int16_t> samples((bytes.size() - from) / 2);
    memcpy(samples.data(), bytes.data() + from, samples.size() * 2);
    return samples;
}

// The composed tune's samples, past its header.
std::vector<int16_t> TuneSamples() {
    std::string wav = ReadWholeFile(MAZE_TEST_MUSIC_FILE);
    if (wav.size() < 44) {
        ADD_FAILURE() << "no WAV at " << MAZE_TEST_MUSIC_FILE;
        return {};
    }
    return Samples(wav, 44);
}

struct ChildResult {
    bool exited = false;
    int code = -1;
    int signal = 0;
    bool timed_out = false;
    std::string out;    // what the child wrote on standard output
    std::string err;    // and on standard error
    std::string report; // the body's own account of what went wrong
};

bool WaitWhileLoading() {
    for (int i = 0; i < 2000 && GetMusicState() == MUSIC_LOADING; i++) {
        std::this_thread::sleep_for(5ms);
    }
    return GetMusicState() != MUSIC_LOADING;
}

bool WaitUntilPlaying() {
    return WaitWhileLoading() && GetMusicState() == MUSIC_PLAYING;
}

// The ids of this process's threads but the main one, from /proc.
std::vector<std::string> OtherThreads() {
    std::vector<std::string> ids;
    DIR* tasks = opendir("/proc/self/task");
    while (dirent* entry = tasks ? readdir(tasks) : nullptr) {
        if (entry->d_name[0] != '.' && atoi(entry->d_name) != getpid()) {
            ids.push_back(entry->d_name);
        }
    }
    if (tasks) {
        closedir(tasks);
    }
    return ids;
}

// A child forked while another thread runs inherits whatever that thread
// held at the fork (an allocator's lock) with no one left to release it;
// this child starts SDL, which would hang on it. Every child is forked while
// this process has its one thread; a server a case needs runs in a process
// of its own.
// Runs `body` in a child with `env` set (NAME=VALUE; "NAME=" removes NAME).
// The body returns what it found wrong, empty when all is well; the child
// then leaves through exit(), as the game does. `until` is polled while the
// child runs; once it returns true the child is killed.
ChildResult RunChild(const TempDir& dir, const std::vector<std::string>& env,
                     const std::function<std::string()>& body,
                     const std::function<bool()>& until = nullptr) {
    std::string out = dir.File("stdout"), err = dir.File("stderr"), report = dir.File("report");
    if (!OtherThreads().empty()) {
        ADD_FAILURE() << "forking while other threads run";
        return {};
    }
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        freopen(out.c_str(), "w", stdout);
        freopen(err.c_str(), "w", stderr);
        setvbuf(stderr, nullptr, _IONBF, 0); // as in any program
        for (const std::string& pair : env) {
            size_t eq = pair.find('=');
            std::string name = pair.substr(0, eq), value = pair.substr(eq + 1);
            if (value.empty()) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        std::string problems = body();
        WriteWholeFile(report, problems);
        exit(0);
    }
    ChildResult result;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if ((until && until()) || std::chrono::steady_clock::now() > deadline) {
            result.timed_out = !until || !until();
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    result.exited = WIFEXITED(status);
    result.code = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = ReadWholeFile(out);
    result.err = ReadWholeFile(err);
    result.report = ReadWholeFile(report);
    return result;
}

// --- The composed tune -------------------------------------------------------

// The canonical 44-byte header the composer writes, checked field by field.
TEST(ComposedTune, IsSixteenBitMonoPcmWithAConsistentHeader) {
    std::string wav = ReadWholeFile(MAZE_TEST_MUSIC_FILE);
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(Le(wav, 4, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 4), "WAVE");
    EXPECT_EQ(wav.substr(12, 4), "fmt ");
    EXPECT_EQ(Le(wav, 16, 4), 16u);                      // fmt chunk size
    EXPECT_EQ(Le(wav, 20, 2), 1u);                       // PCM
    EXPECT_EQ(Le(wav, 22, 2), 1u);                       // mono
    EXPECT_EQ(Le(wav, 24, 4), uint32_t(MUSIC_RATE));     // sample rate
    EXPECT_EQ(Le(wav, 28, 4), uint32_t(MUSIC_RATE * 2)); // byte rate
    EXPECT_EQ(Le(wav, 32, 2), 2u);                       // block align
    EXPECT_EQ(Le(wav, 34, 2), 16u);                      // bits per sample
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(Le(wav, 40, 4), wav.size() - 44);
    // Some seconds of music, not a click.
    EXPECT_GT(wav.size() - 44, size_t(MUSIC_RATE) * 2 * 4);
}

TEST(ComposedTune, LoopsWithoutAClickAndNeverClips) {
    std::vector<int16_t> samples = TuneSamples();
    ASSERT_FALSE(samples.empty());
    // A whole number of beats at 126 a minute.
    EXPECT_EQ(samples.size() % (MUSIC_RATE * 60 / 126), 0u);
    // The end flows into the start: both sit at silence.
    EXPECT_LE(std::abs(samples.back() - samples.front()), 64);
    EXPECT_LE(std::abs(samples.front()), 64);
    auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    EXPECT_GT(*high, 4000) << "audible";
    EXPECT_LT(*high, 32767) << "clipped";
    EXPECT_GT(*low, -32768) << "clipped";
}

// --- Playback on SDL's disk device -------------------------------------------

enum FileKind {
    GOOD_FILE,
    STEREO_FILE, // the tune in both channels, for SDL to convert
    MISSING_FILE,
    EMPTY_FILE,
    CORRUPT_FILE,
    TEXT_FILE,
    TRUNCATED_FILE,
};

std::string LittleEndian(uint32_t value, int size) {
    std::string bytes;
    for (int i = 0; i < size; i++) {
        bytes += static_cast<char>(value >> (8 * i) & 0xff);
    }
    return bytes;
}

// The composed tune (a canonical 44-byte header) with every sample in two
// channels.
std::string StereoCopy(const std::string& wav) {
    std::string data;
    for (size_t at = 44; at + 1 < wav.size(); at += 2) {
        data += wav.substr(at, 2) + wav.substr(at, 2);
    }
    return "RIFF" + LittleEndian(uint32_t(36 + data.size()), 4) + "WAVEfmt " + LittleEndian(16, 4) +
           LittleEndian(1, 2) + LittleEndian(2, 2) + LittleEndian(MUSIC_RATE, 4) +
           LittleEndian(MUSIC_RATE * 4, 4) + LittleEndian(4, 2) + LittleEndian(16, 2) + "data" +
           LittleEndian(uint32_t(data.size()), 4) + data;
}

std::string MakeFile(const TempDir& dir, FileKind kind) {
    std::string path = dir.File("music.wav");
    std::string tune = ReadWholeFile(MAZE_TEST_MUSIC_FILE);
    switch (kind) {
    case GOOD_FILE:
        return MAZE_TEST_MUSIC_FILE;
    case STEREO_FILE:
        WriteWholeFile(path, StereoCopy(tune));
        break;
    case MISSING_FILE:
        return dir.File("no-such.wav");
    case EMPTY_FILE:
        WriteWholeFile(path, "");
        break;
    case CORRUPT_FILE: // a RIFF header over noise
        WriteWholeFile(path, "RIFF\x24\x10\0\0WAVEfmt \x10\0\0\0" + std::string(4096, '\xa5'));
        break;
    case TEXT_FILE:
        WriteWholeFile(path, "this is not a sound\n");
        break;
    case TRUNCATED_FILE: // the header and not a single whole chunk
        WriteWholeFile(path, tune.substr(0, 30));
        break;
    }
    return path;
}

// The leading silence (before playback starts) and two whole passes, each
// sample within `slack` of the tune's.
bool HoldsTwoPasses(const std::vector<int16_t>& device, const std::vector<int16_t>& tune, int slack,
                    size_t* start) {
    auto near = [slack](int16_t a, int16_t b) { return std::abs(a - b) <= slack; };
    auto first = std::search(device.begin(), device.end(), tune.begin(), tune.end(), near);
    if (first == device.end() || size_t(device.end() - first) < 2 * tune.size() ||
        !std::equal(tune.begin(), tune.end(), first + tune.size(), near)) {
        return false;
    }
    *start = first - device.begin();
    return true;
}

struct PlaybackCase {
    const char* name;
    FileKind file;
    int slack; // SDL converts through floating point, off by a step at most
};

void PrintTo(const PlaybackCase& c, std::ostream* out) {
    *out << c.name;
}

class MusicPlayback : public testing::TestWithParam<PlaybackCase> {};

TEST_P(MusicPlayback, DeviceReceivesTheFileSamplesAndLoopsThemSeamlessly) {
    TempDir dir("music_test");
    std::vector<int16_t> tune = TuneSamples();
    ASSERT_FALSE(tune.empty());
    std::string path = MakeFile(dir, GetParam().file);
    const int slack = GetParam().slack;
    std::string device_file = dir.File("device.raw");
    size_t start = 0;
    auto enough = [&] {
        struct stat st {};
        if (stat(device_file.c_str(), &st) != 0 || size_t(st.st_size) < 4 * tune.size()) {
            return false;
        }
        return HoldsTwoPasses(Samples(ReadWholeFile(device_file)), tune, slack, &start);
    };
    ChildResult child = RunChild(
        dir, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + device_file, "SDL_DISKAUDIODELAY=1"},
        [&] {
            StartMusicFile(path.c_str());
            std::this_thread::sleep_for(60s); // killed once the device has enough
            return std::string("never stopped");
        },
        enough);
    ASSERT_FALSE(child.timed_out) << "two passes never reached the device";
    std::vector<int16_t> device = Samples(ReadWholeFile(device_file));
    // Before the music, silence; then pass after pass of the file, sample for
    // sample, with nothing between them.
    ASSERT_TRUE(HoldsTwoPasses(device, tune, slack, &start));
    EXPECT_TRUE(
        std::all_of(device.begin(), device.begin() + start, [](int16_t s) { return s == 0; }));
    EXPECT_EQ(child.out + child.err, "");
}

INSTANTIATE_TEST_SUITE_P(Files, MusicPlayback,
                         testing::Values(PlaybackCase{"TheComposedTune", GOOD_FILE, 0},
                                         PlaybackCase{"AStereoCopy", STEREO_FILE, 1}),
                         [](const testing::TestParamInfo<PlaybackCase>& param) {
                             return std::string(param.param.name);
                         });

// Stopping a wave mid-swing clicks: at exit the music fades out and the
// device is left playing silence.
TEST(MusicExit, WhilePlayingFadesOutAndEndsCleanly) {
    TempDir dir("music_test");
    std::string device_file = dir.File("device.raw");
    ChildResult child = RunChild(
        dir, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + device_file, "SDL_DISKAUDIODELAY=1"},
        [&] {
            StartMusicFile(MAZE_TEST_MUSIC_FILE);
            if (!WaitUntilPlaying()) {
                return "never played";
            }
            // Well into the tune, where the bass never pauses.
            struct stat st {};
            for (int i = 0; i < 4000; i++) {
                if (stat(device_file.c_str(), &st) == 0 && st.st_size > MUSIC_RATE * 2 * 2) {
                    return "";
                }
                std::this_thread::sleep_for(5ms);
            }
            return "no music reached the device";
        });
    ASSERT_FALSE(child.timed_out) << "exit hung";
    EXPECT_TRUE(child.exited) << "killed by signal " << child.signal;
    EXPECT_EQ(child.code, 0);
    EXPECT_EQ(child.report, "");
    EXPECT_EQ(child.out + child.err, "");

    std::vector<int16_t> device = Samples(ReadWholeFile(device_file));
    auto last_sound =
        std::find_if(device.rbegin(), device.rend(), [](int16_t s) { return s != 0; });
    ASSERT_NE(last_sound, device.rend());
    EXPECT_GE(last_sound - device.rbegin(), 1024) << "the device was not left playing silence";
    // The last sounds are quiet: a fade, not a cut.
    int loudest = 0;
    for (auto it = last_sound; it != device.rend() && it - last_sound < 64; ++it) {
        loudest = std::max(loudest, std::abs(int(*it)));
    }
    EXPECT_LT(loudest, 2000);
}

// --- Silence on failure ------------------------------------------------------

struct FailureCase {
    const char* name;
    std::vector<std::string> env;
    FileKind file;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class MusicFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(MusicFailure, IsSilentAndTheProgramGoesOn) {
    TempDir dir("music_test");
    std::string path = MakeFile(dir, GetParam().file);
    std::vector<std::string> env = GetParam().env;
    env.push_back("SDL_DISKAUDIOFILE=" + dir.File("device.raw"));
    env.push_back("SDL_DISKAUDIODELAY=1");
    ChildResult child = RunChild(dir, env, [&] {
        StartMusicFile(path.c_str());
        if (!WaitWhileLoading()) {
            return std::string("still loading");
        }
        if (GetMusicState() != MUSIC_SILENT) {
            return std::string("not silent");
        }
        // Nothing of the audio system stays behind to wake the game: the
        // loader is gone a moment after it gave up, and every thread it
        // started is gone before it.
        for (int i = 0; i < 400 && !OtherThreads().empty(); i++) {
            std::this_thread::sleep_for(5ms);
        }
        size_t left = OtherThreads().size();
        return left == 0 ? std::string() : std::to_string(left) + " threads left running";
    });
    ASSERT_FALSE(child.timed_out);
    EXPECT_TRUE(child.exited) << "killed by signal " << child.signal;
    EXPECT_EQ(child.code, 0);
    EXPECT_EQ(child.report, "");
    EXPECT_EQ(child.out, "");
    EXPECT_EQ(child.err, "");
}

// Bad files on a device that works, then devices that fail (a missing file
// keeps a machine that has sound from playing during the test).
INSTANTIATE_TEST_SUITE_P(
    Cases, MusicFailure,
    testing::Values(FailureCase{"MissingFile", {"SDL_AUDIODRIVER=disk"}, MISSING_FILE},
                    FailureCase{"EmptyFile", {"SDL_AUDIODRIVER=disk"}, EMPTY_FILE},
                    FailureCase{"CorruptFile", {"SDL_AUDIODRIVER=disk"}, CORRUPT_FILE},
                    FailureCase{"TextFile", {"SDL_AUDIODRIVER=disk"}, TEXT_FILE},
                    FailureCase{"TruncatedFile", {"SDL_AUDIODRIVER=disk"}, TRUNCATED_FILE},
                    FailureCase{"UnknownDriver", {"SDL_AUDIODRIVER=none"}, GOOD_FILE},
                    FailureCase{"DefaultDrivers", {"SDL_AUDIODRIVER="}, MISSING_FILE},
                    FailureCase{"Alsa", {"SDL_AUDIODRIVER=alsa"}, MISSING_FILE},
                    FailureCase{"Sndio", {"SDL_AUDIODRIVER=sndio"}, MISSING_FILE},
                    FailureCase{"Jack", {"SDL_AUDIODRIVER=jack"}, MISSING_FILE},
                    FailureCase{
                        "PulseWithoutServer",
                        {"SDL_AUDIODRIVER=pulseaudio", "PULSE_SERVER=unix:/nonexistent/sock"},
                        MISSING_FILE}),
    [](const testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

// The silent server in a process of its own, so that this one keeps its
// single thread for RunChild's forks. Killed when it goes out of scope.
struct SilentServerProcess {
    pid_t pid = -1;
    bool listening = false;

    explicit SilentServerProcess(const std::string& at) {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) {
            return;
        }
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            SilentServer server(at);
            char answer = server.listening ? 'y' : 'n';
            if (write(ready[1], &answer, 1) == 1 && server.listening) {
                pause();
            }
            _exit(0);
        }
        close(ready[1]);
        char answer = 'n';
        listening = pid > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
    }
    ~SilentServerProcess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    SilentServerProcess(const SilentServerProcess&) = delete;
    SilentServerProcess& operator=(const SilentServerProcess&) = delete;
};

// A sound server that takes the connection and never answers: the loader
// stays blocked, and the process still exits at once and quietly.
TEST(MusicFailure, ExitWhileTheDeviceHangsEndsCleanly) {
    TempDir dir("music_test");
    std::string socket_path = dir.File("pulse.sock");
    SilentServerProcess server(socket_path);
    ASSERT_TRUE(server.listening);
    ChildResult child =
        RunChild(dir, {"SDL_AUDIODRIVER=pulseaudio", "PULSE_SERVER=unix:" + socket_path}, [] {
            StartMusicFile(MAZE_TEST_MUSIC_FILE);
            std::this_thread::sleep_for(300ms);
            return GetMusicState() == MUSIC_PLAYING ? "played on a silent server" : "";
        });
    ASSERT_FALSE(child.timed_out) << "exit hung";
    EXPECT_TRUE(child.exited) << "killed by signal " << child.signal;
    EXPECT_EQ(child.code, 0);
    EXPECT_EQ(child.report, "");
    EXPECT_EQ(child.out + child.err, "");
}

// --- Signals -------------------------------------------------------------------

constexpr int TERMINATING[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};

void GameHandler(int) {}

// The blocked-signal mask of every thread but the main one.
std::vector<uint64_t> OtherThreadMasks() {
    std::vector<uint64_t> masks;
    for (const std::string& id : OtherThreads()) {
        std::istringstream status(ReadWholeFile("/proc/self/task/" + id + "/status"));
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigBlk:", 0) == 0) {
                masks.push_back(std::stoull(line.substr(7), nullptr, 16));
            }
        }
    }
    return masks;
}

// What is wrong with the masks of the threads but the main one, which the
// audio system started.
std::string AudioThreadMaskProblems() {
    std::string problems;
    std::vector<uint64_t> masks = OtherThreadMasks();
    if (masks.empty()) {
        problems += "no audio thread; ";
    }
    // Every signal the console handles from outside is blocked there too; a
    // fault stays open, or it would kill the process past its handler.
    sigset_t console;
    sigemptyset(&console);
    AddConsoleSignals(&console);
    for (uint64_t mask : masks) {
        for (int sig : TERMINATING) {
            if (!(mask >> (sig - 1) & 1)) {
                problems += std::string(strsignal(sig)) + " open on an audio thread; ";
            }
        }
        for (int sig : {SIGPIPE, SIGUSR1, SIGALRM, SIGXFSZ}) {
            if (!sigismember(&console, sig) || !(mask >> (sig - 1) & 1)) {
                problems += std::string(strsignal(sig)) + " open on an audio thread; ";
            }
        }
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
            if (mask >> (sig - 1) & 1) {
                problems += std::string(strsignal(sig)) + " blocked on an audio thread; ";
            }
        }
    }
    return problems;
}

// The game's handlers, or none yet: either way they are left as they were.
class MusicSignals : public testing::TestWithParam<bool> {};

TEST_P(MusicSignals, StayWithTheGameThread) {
    TempDir dir("music_test");
    const bool handled = GetParam();
    void (*const expected)(int) = handled ? GameHandler : SIG_DFL;
    ChildResult child = RunChild(
        dir,
        {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir.File("device.raw"),
         "SDL_DISKAUDIODELAY=1"},
        [&] {
            for (int sig : TERMINATING) {
                signal(sig, expected);
            }
            StartMusicFile(MAZE_TEST_MUSIC_FILE);
            if (!WaitUntilPlaying()) {
                return std::string("never played");
            }
            std::string problems;
            for (int sig : TERMINATING) {
                struct sigaction now {};
                sigaction(sig, nullptr, &now);
                if (now.sa_handler != expected) {
                    problems += std::string("handler of ") + strsignal(sig) + " replaced; ";
                }
            }
            // The game's own mask is as it was.
            sigset_t mine;
            pthread_sigmask(SIG_BLOCK, nullptr, &mine);
            for (int sig : TERMINATING) {
                if (sigismember(&mine, sig)) {
                    problems +=
                        std::string(strsignal(sig)) + " left blocked on the game's thread; ";
                }
            }
            // A thread on its way out (the loader, done) has every signal
            // blocked while glibc tears it down: the masks are read again
            // until that has passed.
            std::string masks = AudioThreadMaskProblems();
            for (int i = 0; i < 100 && !masks.empty(); i++) {
                std::this_thread::sleep_for(20ms);
                masks = AudioThreadMaskProblems();
            }
            problems += masks;
            return problems;
        });
    ASSERT_FALSE(child.timed_out);
    EXPECT_EQ(child.code, 0);
    EXPECT_EQ(child.report, "");
}

INSTANTIATE_TEST_SUITE_P(Handlers, MusicSignals, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                             return param.param ? "Installed" : "Default";
                         });

} // namespace
