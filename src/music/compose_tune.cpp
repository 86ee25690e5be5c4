// Writes the game's music (tune.cpp) as a WAV file, 16-bit mono PCM.
//
// Usage: maze_compose_tune OUTPUT.wav
#include "music/tune.h"
#include "music/wav_format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Shifts the value out low byte first, so the file comes out alike on any host; 0x1234 in two
// bytes becomes 34 12, and higher bits are dropped.
void PutLe(std::vector<unsigned char>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

void PutTag(std::vector<unsigned char>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

std::vector<unsigned char> EncodeWav(const std::vector<double>& mix) {
    // The loop below writes each mix value once, so this size holds for one channel only.
    const uint32_t data_bytes = static_cast<uint32_t>(mix.size() * 2 * MUSIC_CHANNELS);
    std::vector<unsigned char> out;
    PutTag(out, "RIFF");
    // The RIFF size leaves out its own eight bytes: 44 of header less 8 is 36.
    PutLe(out, 36 + data_bytes, 4);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutLe(out, 16, 4);
    PutLe(out, 1, 2); // PCM
    PutLe(out, MUSIC_CHANNELS, 2);
    PutLe(out, MUSIC_RATE, 4);
    PutLe(out, MUSIC_RATE * 2 * MUSIC_CHANNELS, 4);
    PutLe(out, 2 * MUSIC_CHANNELS, 2);
    PutLe(out, 16, 2);
    PutTag(out, "data");
    PutLe(out, data_bytes, 4);
    for (double sample : mix) {
        double scaled = std::lround(sample * 32767.0);
        // Without the clamp a loud sample would wrap: 1.5 scales to 49151, whose low 16 bits read
        // as -16385.
        scaled = scaled > 32767 ? 32767 : scaled < -32768 ? -32768 : scaled;
        // Through int32_t, since converting a negative double straight to unsigned is undefined.
        PutLe(out, static_cast<uint32_t>(static_cast<int32_t>(scaled)), 2);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUTPUT.wav\n", argv[0]);
        return 2;
    }
    std::vector<unsigned char> wav = EncodeWav(ComposeTune());
    FILE* file = fopen(argv[1], "wb");
    if (file == nullptr) {
        perror(argv[1]);
        return 1;
    }
    bool written = fwrite(wav.data(), 1, wav.size(), file) == wav.size();
    // Closing flushes buffered bytes and can fail too, so it runs even after a short write.
    if (fclose(file) != 0 || !written) {
        perror(argv[1]);
        remove(argv[1]);
        return 1;
    }
    return 0;
}
