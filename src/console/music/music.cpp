// The background music: SDL_mixer plays the game's WAV in a loop. Opening
// the device can take seconds (a sound server that answers slowly) or fail
// in a dozen noisy ways, so all of it happens on a detached thread of its own
// and says nothing; the game never waits for it.
#include "music.h"

#include "console/console.h"
#include "console/posix/terminal.h"
#include "music_player.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// Device buffer in sample frames; small enough that the fade at exit is heard
// to its end quickly.
constexpr int MUSIC_CHUNK = 1024;
constexpr int FADE_MS = 50;
// Bound on the wait for the fade at exit, whatever the device does.
constexpr int FADE_WAIT_MS = 250;
constexpr int FADE_OFF = -1;

std::atomic<MusicState> music_state{MUSIC_NOT_STARTED};
// Guards the start of playback against the fade at exit: once the process
// is exiting, the loader must not start the music any more.
pthread_mutex_t music_lock = PTHREAD_MUTEX_INITIALIZER;
bool music_exiting = false;
// Kept for the life of the process; reachable, never freed.
Mix_Music* music = nullptr;
char music_path[4096];

// The fade at exit is a gain that falls sample by sample over the final mix,
// so the sound ends at silence and not mid-wave. Samples of the fade left,
// FADE_OFF until the exit starts it; fade_length is set before the effect
// is registered and read only by it.
std::atomic<int> fade_left{FADE_OFF};
std::atomic<bool> faded{false};
int fade_length = 0;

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
    MuteStandardOutputs();
    SDL_LogSetOutputFunction(DiscardSdlLog, nullptr);
    snd_lib_error_set_handler(DiscardAlsaError);
    // SDL would otherwise take SIGINT and SIGTERM for its own quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

void FadeMix(int, void* stream, int bytes, void*) {
    int left = fade_left;
    if (left == FADE_OFF) {
        return;
    }
    Sint16* samples = static_cast<Sint16*>(stream);
    for (int i = 0; i < bytes / 2; i++) {
        samples[i] = static_cast<Sint16>(samples[i] * left / fade_length);
        left -= left > 0;
    }
    fade_left = left;
    faded = left == 0;
}

bool RegisterFade() {
    int rate = 0;
    Uint16 format = 0;
    int channels = 0;
    if (Mix_QuerySpec(&rate, &format, &channels) == 0 || format != AUDIO_S16SYS) {
        return false;
    }
    fade_length = rate * FADE_MS / 1000 * channels;
    return fade_length > 0 && Mix_RegisterEffect(MIX_CHANNEL_POST, FadeMix, nullptr, nullptr) != 0;
}

bool OpenAndLoad() {
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        return false;
    }
    if (Mix_OpenAudio(MUSIC_RATE, AUDIO_S16SYS, MUSIC_CHANNELS, MUSIC_CHUNK) != 0 ||
        !RegisterFade()) {
        return false;
    }
    music = Mix_LoadMUS(music_path);
    return music != nullptr;
}

void* LoadAndPlay(void*) {
    SilenceLibraries();
    bool ready = OpenAndLoad();
    pthread_mutex_lock(&music_lock);
    bool playing = ready && !music_exiting && Mix_PlayMusic(music, -1) == 0;
    music_state = playing ? MUSIC_PLAYING : MUSIC_SILENT;
    pthread_mutex_unlock(&music_lock);
    // SDL's per-thread data (its error message) would outlive the thread.
    SDL_TLSCleanup();
    return nullptr;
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
    fade_left = fade_length;
    for (int waited = 0; !faded && waited < FADE_WAIT_MS; waited += 5) {
        SDL_Delay(5);
    }
    // Let the device play the end of the fade it still holds.
    SDL_Delay(MUSIC_CHUNK * 1000 / MUSIC_RATE);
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
