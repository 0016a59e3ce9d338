// Music files made in code for the player's tests: PCM WAV files whose samples tell which
// frame they are, files encoded by libsndfile's writers, a tiny 4-channel module and the bundled
// sample's module.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace dp::test {

using Bytes = std::vector<std::uint8_t>;

inline void putLE(Bytes& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}

// A PCM WAV; `sample` gives a channel's value of a frame (16-bit range, or -128..127 at 8 bits).
inline Bytes makeWav(std::uint32_t rate, int channels, int bits, std::uint64_t frames,
                     const std::function<int(std::uint64_t, int)>& sample) {
    const std::uint32_t bytesPerSample = std::uint32_t(bits / 8);
    const std::uint32_t dataBytes = std::uint32_t(frames * channels * bytesPerSample);
    Bytes b;
    b.reserve(44 + dataBytes);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    putLE(b, 36 + dataBytes, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLE(b, 16, 4);
    putLE(b, 1, 2);
    putLE(b, std::uint32_t(channels), 2);
    putLE(b, rate, 4);
    putLE(b, rate * channels * bytesPerSample, 4);
    putLE(b, channels * bytesPerSample, 2);
    putLE(b, std::uint32_t(bits), 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    putLE(b, dataBytes, 4);
    for (std::uint64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            const int v = sample(f, c);
            if (bits == 8)
                b.push_back(std::uint8_t(v + 128));
            else
                putLE(b, std::uint32_t(std::uint16_t(std::int16_t(v))), 2);
        }
    return b;
}

// Stereo frames that carry their own index: left the low 16 bits, right the high 16 bits.
inline int rampSample(std::uint64_t frame, int channel) {
    return std::int16_t(std::uint16_t(channel == 0 ? frame : frame >> 16));
}
inline std::uint32_t rampIndex(const std::int16_t* frame) {
    return std::uint32_t(std::uint16_t(frame[0])) | std::uint32_t(std::uint16_t(frame[1])) << 16;
}
inline Bytes makeRampWav(std::uint64_t frames) {
    return makeWav(44100, 2, 16, frames, rampSample);
}

// A stereo sweep with different content per side: any offset changes the samples.
inline std::vector<float> makeSweep(std::uint32_t rate, std::uint64_t frames) {
    std::vector<float> s(frames * 2);
    for (std::uint64_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double f = 200 + 300 * t;
        s[2 * i] = float(0.30 * std::sin(2 * M_PI * f * t));
        s[2 * i + 1] = float(0.25 * std::sin(2 * M_PI * 1.5 * f * t + 1.0));
    }
    return s;
}

struct MemoryWriter {
    Bytes bytes;
    sf_count_t position = 0;
};

// Encodes interleaved stereo floats with libsndfile; empty when it cannot write `format`.
// Floats, because libsndfile 1.2.0 scales 16-bit input to MP3 wrongly.
inline Bytes encodeWithSndfile(int format, std::uint32_t rate, const std::vector<float>& stereo,
                               int bitrateMode = -1) {
    SF_VIRTUAL_IO io = {};
    io.get_filelen = [](void* u) {
        return sf_count_t(static_cast<MemoryWriter*>(u)->bytes.size());
    };
    io.seek = [](sf_count_t offset, int whence, void* u) {
        auto* w = static_cast<MemoryWriter*>(u);
        const sf_count_t base = whence == SEEK_SET   ? 0
                                : whence == SEEK_CUR ? w->position
                                                     : sf_count_t(w->bytes.size());
        w->position = base + offset;
        return w->position;
    };
    io.read = [](void* out, sf_count_t count, void* u) {
        auto* w = static_cast<MemoryWriter*>(u);
        const sf_count_t left = std::max<sf_count_t>(sf_count_t(w->bytes.size()) - w->position, 0);
        const sf_count_t n = std::min(count, left);
        if (n > 0) std::memcpy(out, w->bytes.data() + w->position, std::size_t(n));
        w->position += n;
        return n;
    };
    io.write = [](const void* in, sf_count_t count, void* u) {
        auto* w = static_cast<MemoryWriter*>(u);
        if (std::size_t(w->position + count) > w->bytes.size())
            w->bytes.resize(std::size_t(w->position + count));
        std::memcpy(w->bytes.data() + w->position, in, std::size_t(count));
        w->position += count;
        return count;
    };
    io.tell = [](void* u) { return static_cast<MemoryWriter*>(u)->position; };

    MemoryWriter writer;
    SF_INFO info = {};
    info.samplerate = int(rate);
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &writer);
    if (!file) return {};
    if (bitrateMode >= 0) sf_command(file, SFC_SET_BITRATE_MODE, &bitrateMode, sizeof bitrateMode);
    sf_writef_float(file, stereo.data(), sf_count_t(stereo.size() / 2));
    sf_close(file);
    return writer.bytes;
}

// Removes the first MPEG frame when it is a Xing/Info (LAME) tag frame, which is how MP3 files
// from encoders without gapless information look. Empty when there is no such frame.
inline Bytes stripMp3InfoFrame(const Bytes& mp3) {
    static const int kKbps[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                  112, 128, 160, 192, 224, 256, 320, 0};
    if (mp3.size() < 200 || mp3[0] != 0xFF || (mp3[1] & 0xFE) != 0xFA) return {};
    const int kbps = kKbps[mp3[2] >> 4];
    const int padding = (mp3[2] >> 1) & 1;
    const std::size_t length = std::size_t(144000 * kbps / 44100 + padding);
    bool tagged = false;
    for (std::size_t i = 4; i + 4 < std::min<std::size_t>(length, 64); ++i)
        tagged |= std::memcmp(&mp3[i], "Xing", 4) == 0 || std::memcmp(&mp3[i], "Info", 4) == 0;
    if (!tagged || length >= mp3.size()) return {};
    return Bytes(mp3.begin() + std::ptrdiff_t(length), mp3.end());
}

// A 4-channel ProTracker module: one looped 64-byte sample struck on row 0, a pattern break
// on row 3. At speed 6 and tempo 125 the song lasts 4 rows * 6 ticks * 20 ms = 480 ms.
inline constexpr double kModuleSeconds = 0.48;
inline Bytes makeModule() {
    Bytes b(1084, 0);
    std::memcpy(b.data(), "test module", 11);
    std::uint8_t* sample = b.data() + 20;
    std::memcpy(sample, "saw", 3);
    sample[22] = 0; // length in words, big-endian
    sample[23] = 32;
    sample[25] = 64; // volume
    sample[29] = 32; // loop length in words from loop start 0
    for (int i = 1; i < 31; ++i)
        b[20 + 30 * i + 29] = 1; // the empty samples: no loop
    b[950] = 1;                  // song length: one order
    b[951] = 127;
    b[952] = 0; // order 0 plays pattern 0
    std::memcpy(b.data() + 1080, "M.K.", 4);

    Bytes pattern(64 * 4 * 4, 0);
    const int period = 428;
    std::uint8_t* strike = pattern.data(); // row 0, channel 0: sample 1 at C-2
    strike[0] = std::uint8_t(period >> 8);
    strike[1] = std::uint8_t(period & 0xFF);
    strike[2] = 0x10;
    std::uint8_t* jump = pattern.data() + (3 * 4 + 1) * 4; // row 3, channel 1: D00
    jump[2] = 0x0D;
    b.insert(b.end(), pattern.begin(), pattern.end());
    for (int i = 0; i < 64; ++i)
        b.push_back(std::uint8_t(std::int8_t(i * 4 - 128)));
    return b;
}

// Small modules of the other formats libopenmpt reads, each one pattern and one 64-sample
// sample (a 16-bit sample and a stereo one are twice as long each), laid out as their trackers
// write them: XM pattern, instrument, sample data; S3M and IT sample header, data, pattern.
struct SampleKind {
    bool sixteenBit = false;
    bool stereo = false;
    // IT only: the 64 bytes as one compressed block (its byte count, then 62 bytes).
    bool compressed = false;
};

inline void putText(Bytes& b, std::size_t at, const char* text) {
    std::memcpy(b.data() + at, text, std::strlen(text));
}
inline void setLE(Bytes& b, std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}
inline std::size_t sampleBytes(SampleKind kind) {
    return 64u * (kind.sixteenBit ? 2 : 1) * (kind.stereo ? 2 : 1);
}

inline Bytes makeXm(SampleKind kind = {}) {
    Bytes b(336, 0);
    putText(b, 0, "Extended Module: test xm");
    b[37] = 0x1A;
    putText(b, 38, "test");
    setLE(b, 58, 0x0104, 2);
    setLE(b, 60, 276, 4); // header size, from offset 60
    setLE(b, 64, 1, 2);   // song length
    setLE(b, 68, 2, 2);   // channels
    setLE(b, 70, 1, 2);   // patterns
    setLE(b, 72, 1, 2);   // instruments
    setLE(b, 74, 1, 2);   // linear frequencies
    setLE(b, 76, 6, 2);
    setLE(b, 78, 125, 2);
    Bytes pattern(9, 0);
    setLE(pattern, 0, 9, 4);
    setLE(pattern, 5, 16, 2);                               // rows
    const std::uint8_t cells[] = {49, 1, 0, 0, 0};          // C-4, instrument 1
    setLE(pattern, 7, std::uint32_t(sizeof cells + 31), 2); // packed size
    pattern.insert(pattern.end(), cells, cells + sizeof cells);
    pattern.insert(pattern.end(), 31, 0x80); // the other cells empty
    b.insert(b.end(), pattern.begin(), pattern.end());
    Bytes instrument(263 + 40, 0);
    setLE(instrument, 0, 263, 4);
    putText(instrument, 4, "saw");
    setLE(instrument, 27, 1, 2);  // samples
    setLE(instrument, 29, 40, 4); // sample header size
    const std::size_t sample = 263;
    setLE(instrument, sample, std::uint32_t(sampleBytes(kind)), 4); // length in bytes
    instrument[sample + 12] = 64;                                   // volume
    instrument[sample + 14] = std::uint8_t((kind.sixteenBit ? 0x10 : 0) | (kind.stereo ? 0x20 : 0));
    instrument[sample + 15] = 128;
    b.insert(b.end(), instrument.begin(), instrument.end());
    // Delta-coded: a constant step is a saw.
    for (std::size_t i = 0; i < sampleBytes(kind); ++i)
        b.push_back(std::uint8_t(kind.sixteenBit ? (i % 2 ? 0 : 4) : (i == 0 ? 0x80 : 4)));
    return b;
}

inline Bytes makeS3m(SampleKind kind = {}) {
    Bytes b(112, 0);
    putText(b, 0, "test s3m");
    b[28] = 0x1A;
    b[29] = 16;
    setLE(b, 32, 2, 2); // orders
    setLE(b, 34, 1, 2); // instruments
    setLE(b, 36, 1, 2); // patterns
    setLE(b, 40, 0x1320, 2);
    setLE(b, 42, 2, 2); // unsigned samples
    putText(b, 44, "SCRM");
    b[48] = 64;
    b[49] = 6;
    b[50] = 125;
    b[51] = 0xB0;
    for (std::size_t c = 0; c < 32; ++c)
        b[64 + c] = c < 2 ? std::uint8_t(c * 8) : 255;
    b[96] = 0;
    b[97] = 255;
    const std::size_t data = 192, pattern = data + sampleBytes(kind);
    setLE(b, 98, 112 / 16, 2);
    setLE(b, 100, std::uint32_t(pattern / 16), 2);
    Bytes instrument(80, 0);
    instrument[0] = 1;
    setLE(instrument, 14, std::uint32_t(data / 16), 2);
    setLE(instrument, 16, 64, 4); // length in samples
    instrument[28] = 64;
    instrument[31] = std::uint8_t((kind.stereo ? 2 : 0) | (kind.sixteenBit ? 4 : 0));
    setLE(instrument, 32, 8363, 4);
    putText(instrument, 76, "SCRS");
    b.insert(b.end(), instrument.begin(), instrument.end());
    for (std::size_t i = 0; i < sampleBytes(kind); ++i)
        b.push_back(std::uint8_t(i * 4));
    Bytes rows{0, 0, 0x20, 0x40, 1, 0}; // row 0: channel 0, C-4, instrument 1
    rows.insert(rows.end(), 63, 0);
    setLE(rows, 0, std::uint32_t(rows.size()), 2);
    b.resize(pattern, 0);
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

inline Bytes makeIt(SampleKind kind = {}) {
    Bytes b(202, 0);
    putText(b, 0, "IMPMtest it");
    setLE(b, 32, 2, 2); // orders
    setLE(b, 36, 1, 2); // samples
    setLE(b, 38, 1, 2); // patterns
    setLE(b, 40, 0x0214, 2);
    setLE(b, 42, 0x0214, 2);
    setLE(b, 44, 1, 2); // stereo
    b[48] = 128;
    b[49] = 48;
    b[50] = 6;
    b[51] = 125;
    b[52] = 128;
    for (std::size_t c = 0; c < 64; ++c) {
        b[64 + c] = c < 2 ? 32 : 160;
        b[128 + c] = 64;
    }
    b[192] = 0;
    b[193] = 255;
    const std::size_t header = 202, data = header + 80, pattern = data + sampleBytes(kind);
    setLE(b, 194, std::uint32_t(header), 4);
    setLE(b, 198, std::uint32_t(pattern), 4);
    Bytes sample(80, 0);
    putText(sample, 0, "IMPS");
    sample[17] = 64;
    sample[18] = std::uint8_t(1 | (kind.sixteenBit ? 2 : 0) | (kind.stereo ? 4 : 0) |
                              (kind.compressed ? 8 : 0));
    sample[19] = 64;
    sample[46] = 1; // signed
    setLE(sample, 48, 64, 4);
    setLE(sample, 60, 8363, 4);
    setLE(sample, 72, std::uint32_t(data), 4);
    b.insert(b.end(), sample.begin(), sample.end());
    for (std::size_t i = 0; i < sampleBytes(kind); ++i)
        b.push_back(std::uint8_t(i * 4 - 128));
    if (kind.compressed) setLE(b, data, std::uint32_t(sampleBytes(kind) - 2), 2);
    Bytes rows(8, 0);
    const std::uint8_t cells[] = {0x81, 0x03, 60, 1, 0}; // channel 1: C-5, sample 1
    rows.insert(rows.end(), cells, cells + sizeof cells);
    rows.insert(rows.end(), 63, 0);
    setLE(rows, 0, std::uint32_t(rows.size() - 8), 2);
    setLE(rows, 2, 64, 2);
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

// The bundled sample's module (built with the tests): 76.8 s, parts of which libopenmpt's own
// seek cannot rebuild. Empty when it has not been built.
inline Bytes sampleModule() {
    std::ifstream in(DP_BINARY_DIR "/sample/music/sample.mod", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

} // namespace dp::test
