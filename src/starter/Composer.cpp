/*
 * Synthesizes six samples, fills six note patterns and serializes both into the bytes of a tracker
 * module. The sample makers return SampleData, and the pattern writers set cells of a Pattern,
 * each on fixed channels, so a later writer replaces what an earlier one put in the same cell.
 * composeModule calls them all and then appends title, sample headers, order table, patterns and
 * sample data in that sequence. The noise generators have fixed seeds, and no state is shared
 * between calls.
 */
#include "starter/Composer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace dp {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Playback rate of a sample at C-2 (period 428) on a PAL machine.
constexpr double kC2Rate = 7093789.2 / (428 * 2);

// ProTracker periods, finetune 0, octaves 1 to 3.
constexpr std::array<int, 36> kPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
    302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// Numbers count from 1 because 0 in a cell names no sample. They must follow the order of the
// `samples` list in composeModule.
enum Sample { Kick = 1, Snare, Hat, Bass, Lead, Pad };

// A cell left at zero starts no note and changes nothing, so a sounding note goes on.
struct Cell {
    int sample = 0, period = 0, effect = 0, param = 0;
};

// Channel 0 holds kick and snare, 1 hats or pads, 2 the bass and 3 the lead.
struct Pattern {
    Cell cells[64][4];
};

struct SampleData {
    std::string name;
    std::vector<std::int8_t> data;
    int volume = 64;
    int loopStart = 0, loopLength = 0; // in bytes; loopLength 0 = no loop
};

// note: semitone 0 = C-1 .. 35 = B-3
int period(int semitone) {
    // Semitones outside the table are clamped to its ends. period(12) is 428, the rate the samples
    // are synthesized for.
    return kPeriods[std::size_t(std::clamp(semitone, 0, 35))];
}

std::int8_t s8(double v) {
    // The clamp keeps the result within -127 to 127, so louder input flattens instead of wrapping
    // round.
    return std::int8_t(std::lround(std::clamp(v, -1.0, 1.0) * 127.0));
}

SampleData kick() {
    SampleData s{"kick", {}, 64};
    double phase = 0;
    for (int i = 0; i < 2400; ++i) {
        const double t = i / kC2Rate;
        const double f = 45 + 160 * std::exp(-t * 30);
        // The pitch falls from 205 Hz towards 45 Hz, so the phase is summed step by step;
        // computing it as f * t would bend the sweep.
        phase += 2 * kPi * f / kC2Rate;
        s.data.push_back(s8(std::sin(phase) * std::exp(-t * 9) * 1.1));
    }
    return s;
}

SampleData snare() {
    SampleData s{"snare", {}, 52};
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> noise(-1, 1);
    double low = 0;
    for (int i = 0; i < 2600; ++i) {
        const double t = i / kC2Rate;
        // A one-pole low-pass takes the edge off the noise. The 190 Hz tone below decays faster
        // than the noise, which leaves a rattling tail.
        low += (noise(rng) - low) * 0.6;
        const double tone = std::sin(2 * kPi * 190 * t) * std::exp(-t * 25);
        s.data.push_back(s8((low * 0.8 * std::exp(-t * 14) + tone * 0.6)));
    }
    return s;
}

SampleData hat() {
    SampleData s{"hat", {}, 36};
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> noise(-1, 1);
    double prev = 0;
    for (int i = 0; i < 700; ++i) {
        const double n = noise(rng);
        const double high = n - prev; // a first difference keeps the top of the spectrum
        prev = n;
        s.data.push_back(s8(high * 0.5 * std::exp(-i / 120.0)));
    }
    return s;
}

// One looped cycle of `samples` bytes: at C-2 it sounds kC2Rate / samples Hz.
SampleData cycle(const char* name, int samples, int volume, double (*wave)(double)) {
    SampleData s{name, {}, volume};
    // The cycle is stored four times and the whole is looped: 64 samples become 256 bytes, while
    // the pitch stays that of 64. The length must stay even, as the header counts in words.
    for (int i = 0; i < samples * 4; ++i)
        s.data.push_back(s8(wave(double(i % samples) / samples)));
    s.loopStart = 0;
    s.loopLength = int(s.data.size());
    return s;
}

double bassWave(double x) {
    // The square runs against the saw, so the sum stays within about 0.28 either way and never
    // reaches the clamp.
    const double saw = 2 * x - 1;
    const double square = x < 0.5 ? 0.6 : -0.6;
    return 0.55 * saw + 0.45 * square;
}
double leadWave(double x) {
    // Of the lead's 32 samples the first 10 are high and the other 22 low.
    return x < 0.3 ? 0.7 : -0.7;
}
double padWave(double x) {
    // The three amplitudes add up to 0.95, below the clamp in s8.
    return 0.6 * std::sin(2 * kPi * x) + 0.25 * std::sin(4 * kPi * x) + 0.1 * std::sin(6 * kPi * x);
}

// Chords of the progression, as semitones above C-1: A minor, F, C, G.
constexpr int kRoots[4] = {9, 5, 0, 7};
constexpr int kThirds[4] = {3, 4, 4, 4};

void drums(Pattern& p, bool full) {
    for (int row = 0; row < 64; ++row) {
        // The extra kicks fall on rows 10, 26, 42 and 58, which the snare's rows 4, 12, 20 and so
        // on never touch.
        if (row % 8 == 0 || (full && row % 16 == 10)) p.cells[row][0] = {Kick, period(12), 0, 0};
        if (row % 8 == 4) p.cells[row][0] = {Snare, period(12), 0, 0};
        // Effect C sets the volume, here 40 on every fourth row and 24 between, which accents the
        // beat.
        if (full && row % 2 == 0) p.cells[row][1] = {Hat, period(24), 0xC, row % 4 == 0 ? 40 : 24};
    }
}

void bassLine(Pattern& p) {
    for (int row = 0; row < 64; row += 2) {
        const int chord = row / 16;
        // The last note of every eight rows jumps an octave. Row 54 is chord 3 (G): 7 + 12 = 19,
        // period 285.
        const int octave = (row % 8 == 6) ? 12 : 0;
        p.cells[row][2] = {Bass, period(kRoots[chord] + octave), 0, 0};
    }
}

void arpeggio(Pattern& p) {
    for (int row = 0; row < 64; row += 4) {
        const int chord = row / 16;
        // Effect 0 with a parameter cycles the root and two offsets, one in each nibble: 0x37 for
        // the minor chord, 0x47 for the major ones.
        const int param = (kThirds[chord] << 4) | 7;
        p.cells[row][3] = {Lead, period(12 + kRoots[chord]), 0x0, param};
        // An effect lasts one row, so the following three rows repeat it without a note, and the
        // chord goes on.
        for (int r = row + 1; r < row + 4; ++r)
            p.cells[r][3] = {0, 0, 0x0, param};
    }
}

void melody(Pattern& p, int variant) {
    // Scale degrees of A minor over two octaves, one note per two rows, rests as -1.
    static constexpr int kTunes[2][32] = {
        {24, -1, 28, 26, 24, -1, 21, -1, 24, -1, 29, 28, 26, -1, 24, -1,
         26, -1, 28, 31, 28, -1, 26, 24, 26, -1, 24, -1, 23, -1, -1, -1},
        {28, -1, 31, 33, 31, -1, 28, -1, 29, -1, 28, 26, 24, -1, -1, -1,
         24, 26, 28, -1, 31, -1, 28, 26, 23, -1, 26, -1, 21, -1, -1, -1}};
    for (int i = 0; i < 32; ++i) {
        // The table is written an octave above kPeriods, hence the - 12: 24 becomes 12, period
        // 428. A rest outside every fourth place leaves its cell alone, so the note before it
        // rings on.
        const int note = kTunes[variant][i];
        if (note >= 0)
            p.cells[i * 2][3] = {Lead, period(note - 12), 0, 0};
        else if (i % 4 == 3)
            p.cells[i * 2][3] = {0, 0, 0xC, 16}; // let it fade
    }
}

void pads(Pattern& p, int volume) {
    for (int chord = 0; chord < 4; ++chord) {
        // Each chord sounds its root for eight rows and then its third. For A minor these are
        // periods 254 and 214. Channel 1 also carries the full drums' hats, so the two cannot
        // share a pattern.
        p.cells[chord * 16][1] = {Pad, period(12 + kRoots[chord]), 0xC, volume};
        p.cells[chord * 16 + 8][1] = {Pad, period(12 + kRoots[chord] + kThirds[chord]), 0xC,
                                      volume};
    }
}

void put16(std::vector<std::uint8_t>& out, int v) {
    // High byte first, as the format stores its words: 1300 becomes 05 14 in hex.
    out.push_back(std::uint8_t((v >> 8) & 0xff));
    out.push_back(std::uint8_t(v & 0xff));
}

} // namespace

std::vector<std::uint8_t> composeModule(std::string_view title, std::span<const int> order) {
    std::vector<SampleData> samples = {kick(),
                                       snare(),
                                       hat(),
                                       cycle("bass", 64, 48, &bassWave),
                                       cycle("lead", 32, 34, &leadWave),
                                       cycle("pad", 32, 40, &padWave)};

    std::vector<Pattern> patterns(6);
    drums(patterns[0], false); // intro: kick and snare, bass
    bassLine(patterns[0]);
    // Effect F sets six ticks a row. It sits on the lead's channel, which this pattern leaves
    // free.
    patterns[0].cells[0][3] = {0, 0, 0xF, 6};
    drums(patterns[1], true); // groove with arpeggio
    bassLine(patterns[1]);
    arpeggio(patterns[1]);
    drums(patterns[2], true); // tune
    bassLine(patterns[2]);
    melody(patterns[2], 0);
    drums(patterns[3], true);
    bassLine(patterns[3]);
    melody(patterns[3], 1);
    pads(patterns[4], 48); // breakdown
    bassLine(patterns[4]);
    pads(patterns[5], 40); // outro: pads fading out
    for (int row = 0; row < 64; row += 8)
        patterns[5].cells[row][2] = {0, 0, 0xC, 40 - row * 5 / 8};
    // The pad sample loops, so its last note would sound on without this.
    patterns[5].cells[62][1] = {0, 0, 0xC, 0};
    std::vector<std::uint8_t> out(20, 0);
    std::copy_n(title.begin(), std::min<std::size_t>(title.size(), 20), out.begin());
    // The order table below has exactly 128 places.
    order = order.first(std::min<std::size_t>(order.size(), 128));
    // The format has 31 sample headers of 30 bytes; the unused ones get an empty name and length
    // 0. A loop length of one word marks a sample that does not loop.
    for (int i = 0; i < 31; ++i) {
        char name[22] = {};
        int length = 0, volume = 0, loopStart = 0, loopLength = 1; // in words
        if (i < int(samples.size())) {
            const SampleData& s = samples[std::size_t(i)];
            std::snprintf(name, sizeof name, "%s", s.name.c_str());
            length = int(s.data.size() / 2);
            volume = s.volume;
            if (s.loopLength > 0) {
                loopStart = s.loopStart / 2;
                loopLength = s.loopLength / 2;
            }
        }
        out.insert(out.end(), name, name + 22);
        put16(out, length);
        out.push_back(0); // finetune
        out.push_back(std::uint8_t(volume));
        put16(out, loopStart);
        put16(out, loopLength);
    }
    out.push_back(std::uint8_t(order.size()));
    out.push_back(127);
    // Clamping keeps every entry on a pattern that exists; places past the song's length are 0.
    for (int i = 0; i < 128; ++i)
        out.push_back(i < int(order.size()) ? std::uint8_t(std::clamp(order[std::size_t(i)], 0,
                                                                      kComposedPatterns - 1))
                                            : 0);
    out.insert(out.end(), {'M', '.', 'K', '.'});
    for (const Pattern& p : patterns)
        for (int row = 0; row < 64; ++row)
            for (int ch = 0; ch < 4; ++ch) {
                const Cell& c = p.cells[row][ch];
                // Four bytes a cell, with the sample number split over the first and third. Lead
                // (5) at period 254 with arpeggio 0x37 gives 00 FE 50 37 in hex.
                out.push_back(std::uint8_t((c.sample & 0xF0) | ((c.period >> 8) & 0x0F)));
                out.push_back(std::uint8_t(c.period & 0xFF));
                out.push_back(std::uint8_t(((c.sample & 0x0F) << 4) | (c.effect & 0x0F)));
                out.push_back(std::uint8_t(c.param));
            }
    // The sample data must follow the sequence of the headers, since nothing but their lengths
    // separates them.
    for (const SampleData& s : samples) {
        std::vector<std::int8_t> data = s.data;
        if (data.size() % 2) data.push_back(0);
        for (std::int8_t v : data)
            out.push_back(std::uint8_t(v));
    }
    return out;
}

} // namespace dp
