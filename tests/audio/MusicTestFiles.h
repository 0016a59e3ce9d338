// Music files made in code for the player's tests: PCM WAV files whose samples tell which
// frame they are, files encoded by libsndfile's writers, and a tiny 4-channel module.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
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

} // namespace dp::test
