// The game's music, composed: eight bars in A minor, a square-wave lead
// over a triangle-wave bass, at MUSIC_RATE. Every note rises from and falls
// back to silence, and the piece lasts a whole number of bars, so played in
// a loop its end flows into its start.
#include "music/tune.h"

#include "music/wav_format.h"

#include <cmath>

namespace {

// 126 beats a minute: a sixteenth note is a whole number of samples.
constexpr int SIXTEENTH = MUSIC_RATE * 60 / 126 / 4;
constexpr int BAR = 16 * SIXTEENTH;
constexpr int BARS = 8;
constexpr int REST = 0;
constexpr int ATTACK = MUSIC_RATE * 3 / 1000;
constexpr int RELEASE = MUSIC_RATE * 12 / 1000;
constexpr double LEAD_LEVEL = 0.20;
constexpr double BASS_LEVEL = 0.32;

struct Note {
    int key;        // MIDI key number, REST for silence
    int sixteenths; // length
};

// MIDI key numbers of the notes used.
constexpr int E2 = 40, F2 = 41, G2 = 43, A2 = 45, B2 = 47, C3 = 48, D3 = 50, E3 = 52;
constexpr int F3 = 53, G3 = 55, A3 = 57, C4 = 60, F4 = 65, G4 = 67;
constexpr int GS4 = 68, A4 = 69, B4 = 71, C5 = 72, D5 = 74, E5 = 76, F5 = 77, G5 = 79, A5 = 81;

// Bars: Am F C G | Am F G E.
constexpr Note LEAD[] = {
    {E5, 2},  {A4, 2}, {C5, 2}, {E5, 2},   {D5, 4}, {C5, 2}, {B4, 2},          //
    {A4, 4},  {F4, 2}, {A4, 2}, {C5, 4},   {A4, 2}, {C5, 2},                   //
    {G4, 2},  {C5, 2}, {E5, 2}, {G5, 2},   {E5, 4}, {D5, 2}, {C5, 2},          //
    {D5, 6},  {B4, 2}, {G4, 4}, {REST, 4},                                     //
    {A4, 2},  {C5, 2}, {E5, 2}, {A5, 2},   {G5, 2}, {E5, 2}, {C5, 2}, {E5, 2}, //
    {F5, 4},  {E5, 2}, {D5, 2}, {C5, 4},   {A4, 4},                            //
    {B4, 2},  {D5, 2}, {G5, 4}, {F5, 2},   {D5, 2}, {B4, 4},                   //
    {GS4, 4}, {B4, 4}, {E5, 8},                                                //
};

// Root, fifth, octave, fifth in eighth notes, twice a bar.
constexpr int BASS_ROOTS[BARS][3] = {
    {A2, E3, A3}, {F2, C3, F3}, {C3, G3, C4}, {G2, D3, G3},
    {A2, E3, A3}, {F2, C3, F3}, {G2, D3, G3}, {E2, B2, E3},
};

constexpr int Sixteenths(const Note* notes, int count) {
    int total = 0;
    for (int i = 0; i < count; i++) {
        total += notes[i].sixteenths;
    }
    return total;
}
static_assert(Sixteenths(LEAD, sizeof LEAD / sizeof LEAD[0]) == BARS * 16,
              "the lead fills the bars exactly");

double Frequency(int key) {
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

double Square(double phase) {
    return phase < 0.5 ? 1.0 : -1.0;
}

// Starts at zero, like a sine.
double Triangle(double phase) {
    if (phase < 0.25) {
        return 4.0 * phase;
    }
    if (phase < 0.75) {
        return 2.0 - 4.0 * phase;
    }
    return 4.0 * phase - 4.0;
}

// Silence at both ends, a short rise and fall, and a gentle decay between:
// the notes are detached and nothing jumps.
double Envelope(int i, int length) {
    double level = 1.0 - 0.3 * i / length;
    if (i < ATTACK) {
        level *= static_cast<double>(i) / ATTACK;
    }
    int left = length - 1 - i;
    if (left < RELEASE) {
        level *= static_cast<double>(left) / RELEASE;
    }
    return level;
}

void AddNote(std::vector<double>& mix, int start, int length, int key, double level,
             double (*wave)(double)) {
    if (key == REST) {
        return;
    }
    double step = Frequency(key) / MUSIC_RATE;
    for (int i = 0; i < length; i++) {
        double phase = std::fmod(i * step, 1.0);
        mix[start + i] += level * Envelope(i, length) * wave(phase);
    }
}

} // namespace

std::vector<double> ComposeTune() {
    std::vector<double> mix(BARS * BAR, 0.0);
    int at = 0;
    for (const Note& note : LEAD) {
        AddNote(mix, at, note.sixteenths * SIXTEENTH, note.key, LEAD_LEVEL, Square);
        at += note.sixteenths * SIXTEENTH;
    }
    for (int bar = 0; bar < BARS; bar++) {
        const int* roots = BASS_ROOTS[bar];
        const int pattern[8] = {roots[0], roots[1], roots[2], roots[1],
                                roots[0], roots[1], roots[2], roots[1]};
        for (int eighth = 0; eighth < 8; eighth++) {
            int start = bar * BAR + eighth * 2 * SIXTEENTH;
            AddNote(mix, start, 2 * SIXTEENTH, pattern[eighth], BASS_LEVEL, Triangle);
        }
    }
    return mix;
}
