// The background music: SDL's own audio plays the game's WAV in a loop from
// the device's callback. Opening the device can take seconds (a sound server
// that answers slowly) or fail in a dozen noisy ways, so all of it happens on
// a detached thread of its own and says nothing; the game never waits for it.
// SDL is loaded on that thread, and only there: the game links neither it
// nor the sound and window libraries it brings, and without it the game
// plays in silence.
#include "music/music.h"

#include "console/console.h"
#include "console/signals.h"
#include "music/music_player.h"
#include "platform/shared_library.h"

// The headers give the calls' types and the constants; the calls themselves
// come through the tables below.
#include <SDL.h>
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Device buffer in sample frames; small enough that the fade at exit is heard
// to its end quickly.
constexpr int MUSIC_CHUNK = 1024;
constexpr int FADE_MS = 50;
// Bound on the wait for the fade at exit, whatever the device does.
constexpr int FADE_WAIT_MS = 250;
constexpr int FADE_OFF = -1;
constexpr int FADE_LENGTH = MUSIC_RATE * FADE_MS / 1000 * MUSIC_CHANNELS;
constexpr int FRAME_BYTES = 2 * MUSIC_CHANNELS;

std::atomic<MusicState> music_state{MUSIC_NOT_STARTED};
// Guards the start of playback against the fade at exit: once the process
// is exiting, the loader must not start the music any more.
pthread_mutex_t music_lock = PTHREAD_MUTEX_INITIALIZER;
bool music_exiting = false;
char music_path[4096];

// The tune in the device's format, kept for the life of the process:
// reachable, never freed. Set before the device starts; from then on only
// the device's callback reads it and moves tune_at.
Uint8* tune = nullptr;
Uint32 tune_bytes = 0;
Uint32 tune_at = 0;

// The fade at exit is a gain that falls sample by sample over what the
// callback sends, so the sound ends at silence and not mid-wave. Samples of
// the fade left, FADE_OFF until the exit starts it.
std::atomic<int> fade_left{FADE_OFF};
std::atomic<bool> faded{false};

// The SDL calls the player makes, filled when the loader opens SDL.
struct SdlCalls {
    decltype(&SDL_Init) init;
    decltype(&SDL_Quit) quit;
    decltype(&SDL_SetHint) set_hint;
    decltype(&SDL_LogSetOutputFunction) log_set_output_function;
    decltype(&SDL_RWFromFile) rw_from_file;
    decltype(&SDL_LoadWAV_RW) load_wav_rw;
    decltype(&SDL_BuildAudioCVT) build_audio_cvt;
    decltype(&SDL_ConvertAudio) convert_audio;
    decltype(&SDL_malloc) allocate;
    decltype(&SDL_free) release;
    decltype(&SDL_OpenAudioDevice) open_audio_device;
    decltype(&SDL_PauseAudioDevice) pause_audio_device;
    decltype(&SDL_TLSCleanup) tls_cleanup;
};
SdlCalls sdl;

const SharedCall SDL_CALLS[] = {
    {"SDL_Init", &sdl.init},
    {"SDL_Quit", &sdl.quit},
    {"SDL_SetHint", &sdl.set_hint},
    {"SDL_LogSetOutputFunction", &sdl.log_set_output_function},
    {"SDL_RWFromFile", &sdl.rw_from_file},
    {"SDL_LoadWAV_RW", &sdl.load_wav_rw},
    {"SDL_BuildAudioCVT", &sdl.build_audio_cvt},
    {"SDL_ConvertAudio", &sdl.convert_audio},
    {"SDL_malloc", &sdl.allocate},
    {"SDL_free", &sdl.release},
    {"SDL_OpenAudioDevice", &sdl.open_audio_device},
    {"SDL_PauseAudioDevice", &sdl.pause_audio_device},
    {"SDL_TLSCleanup", &sdl.tls_cleanup},
};

// ALSA, which SDL brings in, prints its errors unless told where else to
// send them.
decltype(&snd_lib_error_set_handler) alsa_set_error_handler;
const SharedCall ALSA_CALLS[] = {
    {"snd_lib_error_set_handler", &alsa_set_error_handler},
};

void DiscardSdlLog(void*, int, SDL_LogPriority, const char*) {}

void DiscardAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Some libraries behind the device print on their own (sndio's ALSA backend,
// sound-server clients). The loader takes a private copy of the descriptor
// table whose standard output and error go to /dev/null; the threads it
// starts share that copy. Only these threads ever use the descriptors they
// open, so the game's table never needs to know about them.
void MuteStandardOutputs() {
    if (unshare(CLONE_FILES) != 0) {
        return;
    }
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0) {
        return;
    }
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    close(null_fd);
}

void SilenceLibraries() {
    sdl.log_set_output_function(DiscardSdlLog, nullptr);
    if (OpenSharedLibrary("libasound.so.2", ALSA_CALLS) != nullptr) {
        alsa_set_error_handler(DiscardAlsaError);
    }
    // SDL would otherwise take SIGINT and SIGTERM for its own quit event.
    sdl.set_hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

void Fade(Uint8* stream, int bytes) {
    int left = fade_left;
    if (left == FADE_OFF) {
        return;
    }
    Sint16* samples = reinterpret_cast<Sint16*>(stream);
    for (int i = 0; i < bytes / 2; i++) {
        samples[i] = static_cast<Sint16>(samples[i] * left / FADE_LENGTH);
        left -= left > 0;
    }
    fade_left = left;
    faded = left == 0;
}

// The device's callback: the tune, pass after pass with nothing between.
void PlayTune(void*, Uint8* stream, int bytes) {
    for (int filled = 0; filled < bytes;) {
        Uint32 run = SDL_min(static_cast<Uint32>(bytes - filled), tune_bytes - tune_at);
        memcpy(stream + filled, tune + tune_at, run);
        filled += static_cast<int>(run);
        tune_at = (tune_at + run) % tune_bytes;
    }
    Fade(stream, bytes);
}

// Reads the WAV at music_path into `tune`, converted to the device's format;
// false when it is missing, unreadable or holds no whole sample frame.
bool LoadTune() {
    SDL_AudioSpec spec;
    Uint8* data = nullptr;
    Uint32 length = 0;
    if (sdl.load_wav_rw(sdl.rw_from_file(music_path, "rb"), 1, &spec, &data, &length) == nullptr) {
        return false;
    }
    SDL_AudioCVT cvt;
    int needed = sdl.build_audio_cvt(&cvt, spec.format, spec.channels, spec.freq, AUDIO_S16SYS,
                                     MUSIC_CHANNELS, MUSIC_RATE);
    // The conversion works in a buffer len_mult times the file's size,
    // which must fit its int.
    if (needed < 0 || length > static_cast<Uint32>(INT_MAX / SDL_max(cvt.len_mult, 1))) {
        sdl.release(data);
        return false;
    }
    if (needed == 1) {
        cvt.len = static_cast<int>(length);
        cvt.buf = static_cast<Uint8*>(sdl.allocate(length * cvt.len_mult));
        if (cvt.buf != nullptr) {
            memcpy(cvt.buf, data, length);
        }
        sdl.release(data);
        if (cvt.buf == nullptr || sdl.convert_audio(&cvt) != 0) {
            sdl.release(cvt.buf);
            return false;
        }
        data = cvt.buf;
        length = static_cast<Uint32>(cvt.len_cvt);
    }
    length -= length % FRAME_BYTES;
    if (length == 0) {
        sdl.release(data);
        return false;
    }
    tune = data;
    tune_bytes = length;
    return true;
}

// The device, opened paused in the tune's format; SDL converts to whatever
// the hardware takes. 0 when there is none.
SDL_AudioDeviceID OpenDevice() {
    if (sdl.init(SDL_INIT_AUDIO) != 0) {
        return 0;
    }
    SDL_AudioSpec want{};
    want.freq = MUSIC_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = MUSIC_CHANNELS;
    want.samples = MUSIC_CHUNK;
    want.callback = PlayTune;
    return sdl.open_audio_device(nullptr, 0, &want, nullptr, 0);
}

void* LoadAndPlay(void*) {
    MuteStandardOutputs();
    // Without SDL, or with one that lacks a call, the silence of a missing
    // sound card.
    if (OpenSharedLibrary("libSDL2-2.0.so.0", SDL_CALLS) == nullptr) {
        music_state = MUSIC_SILENT;
        return nullptr;
    }
    SilenceLibraries();
    // The device first, so that a driver's failure is met, and stays
    // silent, even when the file is bad too.
    SDL_AudioDeviceID device = OpenDevice();
    bool ready = device != 0 && LoadTune();
    if (!ready) {
        // Without music nothing of SDL stays behind: its ALSA hot-plug
        // thread alone would wake the idle game ten times a second.
        sdl.quit();
    }
    pthread_mutex_lock(&music_lock);
    bool playing = ready && !music_exiting;
    if (playing) {
        sdl.pause_audio_device(device, 0);
    }
    music_state = playing ? MUSIC_PLAYING : MUSIC_SILENT;
    pthread_mutex_unlock(&music_lock);
    // SDL's per-thread data (its error message) would outlive the thread.
    sdl.tls_cleanup();
    return nullptr;
}

void SleepMs(int ms) {
    timespec wait = {0, ms * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

// Stopping a sound mid-wave clicks; fade it out first. Runs before the static
// destructors. The device is left open: closing it waits for the device,
// which may hang, and the process ends anyway.
void FadeOutAtExit() {
    pthread_mutex_lock(&music_lock);
    music_exiting = true;
    bool playing = music_state == MUSIC_PLAYING;
    pthread_mutex_unlock(&music_lock);
    if (!playing) {
        return;
    }
    // The score board is on screen before the fade, not after it.
    FlushText();
    fade_left = FADE_LENGTH;
    for (int waited = 0; !faded && waited < FADE_WAIT_MS; waited += 5) {
        SleepMs(5);
    }
    // Let the device play the end of the fade it still holds.
    SleepMs(MUSIC_CHUNK * 1000 / MUSIC_RATE);
}

bool StartLoader() {
    // The loader and every thread the audio libraries start from it inherit
    // this mask, so the signals the console handles reach the game's thread
    // only.
    sigset_t blocked;
    sigset_t previous;
    sigemptyset(&blocked);
    AddConsoleSignals(&blocked);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t loader;
    bool started = pthread_create(&loader, &attr, LoadAndPlay, nullptr) == 0;
    pthread_attr_destroy(&attr);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
#define MAZE_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MAZE_LEAK_CHECKED 1
#endif
#endif

#ifdef MAZE_LEAK_CHECKED
// Read by LeakSanitizer at its exit check. sndio's ALSA backend attaches an
// output to stderr on each open and keeps it only in a static variable of
// its own; SDL unloads libsndio when the audio is shut down, and with it the
// one pointer to that object.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:snd_output_stdio_attach\n";
}

// The game's standard error stays its own.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
#endif

void StartMusicFile(const char* path) {
    MusicState expected = MUSIC_NOT_STARTED;
    if (!music_state.compare_exchange_strong(expected, MUSIC_LOADING)) {
        return;
    }
    int length = snprintf(music_path, sizeof music_path, "%s", path);
    if (length < 0 || static_cast<size_t>(length) >= sizeof music_path) {
        music_state = MUSIC_SILENT;
        return;
    }
    // atexit runs its functions last registered first. The console registered
    // its restore when it was opened, before the music starts, so at exit the
    // score board is flushed, then the music fades, and only then is the
    // terminal put back.
    atexit(FadeOutAtExit);
    if (!StartLoader()) {
        music_state = MUSIC_SILENT;
    }
}

MusicState GetMusicState() {
    return music_state;
}

void StartMusic() {
    WaitKey();
    // With no place to look for the tune, the game plays on in silence.
    char path[sizeof music_path];
    if (FindMusicFile(path, sizeof path)) {
        StartMusicFile(path);
    }
}
