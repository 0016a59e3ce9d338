#include "data/RarUnpack20.h"

#include <cstdlib>
#include <cstring>

namespace dp::detail {
namespace {

constexpr std::uint8_t kLengthBase[28] = {0,  1,  2,  3,   4,   5,   6,   7,  8,  10,
                                          12, 14, 16, 20,  24,  28,  32,  40, 48, 56,
                                          64, 80, 96, 112, 128, 160, 192, 224};
constexpr std::uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                          2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr std::uint32_t kDistBase[48] = {
    0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
    64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
    4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
    262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
constexpr std::uint8_t kDistBits[48] = {
    0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10,
    11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
constexpr std::uint8_t kShortDistBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr std::uint8_t kShortDistBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

} // namespace

bool Unpack20::readTables(BitInput& in) {
    tablesRead_ = false;
    in.ensure(16);
    audioBlock_ = in.read(1) != 0;
    if (in.read(1) == 0) std::memset(oldLengths, 0, sizeof oldLengths);
    unsigned tableSize = kLzTableSize;
    if (audioBlock_) {
        channels_ = in.read(2) + 1;
        if (currentChannel_ >= channels_) currentChannel_ = 0;
        tableSize = kAudioSymbols * channels_;
    }

    std::uint8_t preLengths[kPreSymbols];
    for (unsigned i = 0; i < kPreSymbols; ++i) {
        in.ensure(16);
        preLengths[i] = std::uint8_t(in.read(4));
    }
    HuffmanCode pre;
    if (!pre.build(preLengths, kPreSymbols, 8)) return false;

    std::uint8_t* lengths = oldLengths;
    for (unsigned i = 0; i < tableSize;) {
        if (in.overrun()) return false;
        in.ensure(32);
        int symbol = pre.decode(in);
        if (symbol < 0) return false;
        if (symbol < 16) {
            lengths[i] = std::uint8_t((lengths[i] + symbol) & 15);
            ++i;
        } else if (symbol == 16) {
            if (i == 0) return false;
            unsigned n = in.read(2) + 3;
            for (; n > 0 && i < tableSize; --n, ++i)
                lengths[i] = lengths[i - 1];
        } else {
            unsigned n = symbol == 17 ? in.read(3) + 3 : in.read(7) + 11;
            for (; n > 0 && i < tableSize; --n, ++i)
                lengths[i] = 0;
        }
    }
    if (in.overrun()) return false;

    if (audioBlock_) {
        for (unsigned c = 0; c < channels_; ++c)
            if (!audioCode_[c].build(lengths + c * kAudioSymbols, kAudioSymbols, 10)) return false;
    } else {
        if (!mainCode_.build(lengths, kMainSymbols, 10) ||
            !distCode_.build(lengths + kMainSymbols, kDistSymbols, 10) ||
            !repCode_.build(lengths + kMainSymbols + kDistSymbols, kRepSymbols, 10))
            return false;
    }
    tablesRead_ = true;
    return true;
}

std::uint8_t Unpack20::predict(unsigned delta) {
    AudioChannel& v = audio_[currentChannel_];
    v.byteCount++;
    v.d[3] = v.d[2];
    v.d[2] = v.d[1];
    v.d[1] = v.lastDelta - v.d[0];
    v.d[0] = v.lastDelta;
    int predicted = 8 * v.lastChar + v.k[0] * v.d[0] + v.k[1] * v.d[1] + v.k[2] * v.d[2] +
                    v.k[3] * v.d[3] + v.k[4] * channelDelta_;
    predicted = (predicted >> 3) & 0xff;
    unsigned ch = unsigned(predicted - int(delta)) & 0xff;

    int d = int(std::int8_t(std::uint8_t(delta))) * 8;
    const int against[5] = {v.d[0], v.d[1], v.d[2], v.d[3], channelDelta_};
    v.dif[0] += std::uint32_t(std::abs(d));
    for (unsigned i = 0; i < 5; ++i) {
        v.dif[1 + 2 * i] += std::uint32_t(std::abs(d - against[i]));
        v.dif[2 + 2 * i] += std::uint32_t(std::abs(d + against[i]));
    }
    channelDelta_ = v.lastDelta = std::int8_t(std::uint8_t(ch - unsigned(v.lastChar)));
    v.lastChar = int(ch);

    if ((v.byteCount & 0x1f) == 0) {
        // Every 32 bytes, step the weight whose error sum was smallest.
        std::uint32_t minDif = v.dif[0];
        unsigned best = 0;
        v.dif[0] = 0;
        for (unsigned i = 1; i < 11; ++i) {
            if (v.dif[i] < minDif) {
                minDif = v.dif[i];
                best = i;
            }
            v.dif[i] = 0;
        }
        if (best > 0) {
            int& k = v.k[(best - 1) / 2];
            if ((best & 1) != 0) {
                if (k >= -16) --k;
            } else if (k < 16) {
                ++k;
            }
        }
    }
    return std::uint8_t(ch);
}

bool Unpack20::lzSymbol(int symbol, BitInput& in, Output& out, MatchMemory& memory) {
    std::uint32_t length, distance;
    if (symbol >= 270) {
        unsigned i = unsigned(symbol) - 270;
        length = kLengthBase[i] + 3u + in.read(kLengthBits[i]);
        int dsym = distCode_.decode(in);
        if (dsym < 0) return false;
        distance = kDistBase[dsym] + 1 + in.read(kDistBits[dsym]);
        if (distance >= 0x2000) {
            length++;
            if (distance >= 0x40000) length++;
        }
    } else if (symbol == 256) {
        length = memory.lastLength;
        distance = memory.lastDist;
    } else if (symbol < 261) {
        distance = memory.recent(unsigned(symbol) - 256);
        int lsym = repCode_.decode(in);
        if (lsym < 0) return false;
        length = kLengthBase[lsym] + 2u + in.read(kLengthBits[lsym]);
        if (distance >= 0x101) {
            length++;
            if (distance >= 0x2000) {
                length++;
                if (distance >= 0x40000) length++;
            }
        }
    } else {
        unsigned i = unsigned(symbol) - 261;
        distance = kShortDistBase[i] + 1u + in.read(kShortDistBits[i]);
        length = 2;
    }
    memory.remember(distance, length);
    return out.copy(distance, length);
}

// A solid stream may change tables right after a member's last byte, for the next member.
void Unpack20::readTrailingTables(BitInput& in) {
    if (in.bytesLeft() < 5) return;
    in.ensure(16);
    int symbol = audioBlock_ ? audioCode_[currentChannel_].decode(in) : mainCode_.decode(in);
    if (symbol == (audioBlock_ ? 256 : 269) && !readTables(in)) tablesRead_ = false;
}

bool Unpack20::run(BitInput& input, Output& output, MatchMemory& memory) {
    // The loop works on copies whose address never escapes, so the compiler keeps them in
    // registers: every byte stored into the output could otherwise alias them.
    BitInput in = input;
    Output out = output;
    auto tables = [this, &in] {
        BitInput copy = in;
        bool ok = readTables(copy);
        in = copy;
        return ok;
    };
    if (!tablesRead_ && !tables()) return false;

    while (!out.full()) {
        // One refill covers the longest step: 15 + 5 + 15 + 16 bits.
        in.refill();
        if (in.overrun()) return false;
        if (audioBlock_) {
            int symbol = audioCode_[currentChannel_].decode(in);
            if (symbol < 0) return false;
            if (symbol == 256) {
                if (!tables()) return false;
                continue;
            }
            out.put(predict(unsigned(symbol)));
            if (++currentChannel_ == channels_) currentChannel_ = 0;
            continue;
        }
        int symbol = mainCode_.decode(in);
        if (symbol < 256) {
            if (symbol < 0) return false;
            out.put(std::uint8_t(symbol));
            continue;
        }
        if (symbol == 269) {
            if (!tables()) return false;
            continue;
        }
        if (!lzSymbol(symbol, in, out, memory)) return false;
    }
    if (in.overrun()) return false;
    BitInput tail = in;
    readTrailingTables(tail);
    return true;
}

} // namespace dp::detail
