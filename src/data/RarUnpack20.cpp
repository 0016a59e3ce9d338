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
    if (!pre.build(preLengths, kPreSymbols)) return false;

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
            if (!audioCode_[c].build(lengths + c * kAudioSymbols, kAudioSymbols)) return false;
    } else {
        if (!mainCode_.build(lengths, kMainSymbols) ||
            !distCode_.build(lengths + kMainSymbols, kDistSymbols) ||
            !repCode_.build(lengths + kMainSymbols + kDistSymbols, kRepSymbols))
            return false;
    }
    tablesRead_ = true;
    return true;
}

namespace {

// Every 32 bytes, step the weight whose alternative had the smallest error sum (the first of
// equal sums, in the order none, k0 down, k0 up, k1 down, ...).
void adapt(AudioChannel& v) {
    std::uint32_t minDif = v.difNone;
    int best = -1;
    bool up = false;
    for (int i = 0; i < 5; ++i) {
        if (v.difDown[i] < minDif) {
            minDif = v.difDown[i];
            best = i;
            up = false;
        }
        if (v.difUp[i] < minDif) {
            minDif = v.difUp[i];
            best = i;
            up = true;
        }
    }
    v.difNone = 0;
    for (int i = 0; i < 5; ++i)
        v.difDown[i] = v.difUp[i] = 0;
    if (best < 0) return;
    int& k = v.k[best];
    if (!up) {
        if (k >= -16) --k;
    } else if (k < 16) {
        ++k;
    }
}

// Four ints in one vector register (SSE2 on x86-64, SIMD128 in WebAssembly).
typedef std::int32_t Lanes __attribute__((vector_size(16)));

Lanes absLanes(Lanes x) {
    const Lanes sign = x >> 31;
    return (x ^ sign) - sign;
}

// The byte that `delta` gives on channel `v`; `channelDelta` is the last delta of any channel.
[[gnu::always_inline]] inline std::uint8_t predict(AudioChannel& v, int& channelDelta,
                                                   unsigned delta) {
    // Written out rather than looped: the compiler then keeps every term in a register.
    v.byteCount++;
    const int a0 = v.lastDelta, a1 = v.lastDelta - v.d[0], a2 = v.d[1], a3 = v.d[2];
    const int a4 = channelDelta;
    v.d[3] = a3;
    v.d[2] = a2;
    v.d[1] = a1;
    v.d[0] = a0;
    int predicted =
        8 * v.lastChar + v.k[0] * a0 + v.k[1] * a1 + v.k[2] * a2 + v.k[3] * a3 + v.k[4] * a4;
    predicted = (predicted >> 3) & 0xff;
    const unsigned ch = unsigned(predicted - int(delta)) & 0xff;

    // The error sums of the first four weights' alternatives, four lanes at a time.
    const int d = int(std::int8_t(std::uint8_t(delta))) * 8;
    const Lanes against = {a0, a1, a2, a3};
    const Lanes dd = Lanes{} + d;
    Lanes down, up;
    std::memcpy(&down, v.difDown, sizeof down);
    std::memcpy(&up, v.difUp, sizeof up);
    down += absLanes(dd - against);
    up += absLanes(dd + against);
    std::memcpy(v.difDown, &down, sizeof down);
    std::memcpy(v.difUp, &up, sizeof up);
    v.difDown[4] += std::uint32_t(std::abs(d - a4));
    v.difUp[4] += std::uint32_t(std::abs(d + a4));
    v.difNone += std::uint32_t(std::abs(d));
    channelDelta = v.lastDelta = std::int8_t(std::uint8_t(ch - unsigned(v.lastChar)));
    v.lastChar = int(ch);
    if ((v.byteCount & 0x1f) == 0) adapt(v);
    return std::uint8_t(ch);
}

} // namespace

// Audio symbols until the member is full or the stream sends new tables. The channels are
// worked on in a copy that the output's byte stores cannot alias, so they stay in registers
// (one channel) or at least are not reloaded after every byte.
template <unsigned Channels> Unpack20::AudioEnd Unpack20::audio(BitInput& input, Output& output) {
    BitInput in = input;
    Output out = output;
    AudioChannel ch[Channels];
    std::memcpy(ch, audio_, sizeof ch);
    int delta = channelDelta_;
    unsigned cur = Channels == 1 ? 0 : currentChannel_;
    AudioEnd end = AudioEnd::Full;
    std::uint8_t* to = out.data + out.pos;
    std::uint8_t* const stop = out.data + out.size;
    while (to != stop && end == AudioEnd::Full) {
        in.refill();
        if (in.overrun()) {
            end = AudioEnd::Fault;
            break;
        }
        // A refill leaves at least 56 bits: three codes of up to 15 bits. Bits read past the
        // data on the way show in the overrun check after the member.
        for (int n = 0; n < 3 && to != stop; ++n) {
            const int symbol = audioCode_[Channels == 1 ? 0 : cur].decode(in);
            if (unsigned(symbol) >= 256) {
                end = symbol < 0 ? AudioEnd::Fault : AudioEnd::Tables;
                break;
            }
            *to++ = predict(ch[Channels == 1 ? 0 : cur], delta, unsigned(symbol));
            if (Channels > 1 && ++cur == Channels) cur = 0;
        }
    }
    out.pos = std::size_t(to - out.data);
    std::memcpy(audio_, ch, sizeof ch);
    input = in;
    output = out;
    channelDelta_ = delta;
    currentChannel_ = cur;
    return end;
}

Unpack20::AudioEnd Unpack20::audio(BitInput& in, Output& out) {
    switch (channels_) {
    case 1:
        return audio<1>(in, out);
    case 2:
        return audio<2>(in, out);
    case 3:
        return audio<3>(in, out);
    default:
        return audio<4>(in, out);
    }
}

inline bool Unpack20::lzSymbol(int symbol, BitInput& in, Output& out, MatchMemory& memory) {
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
            const AudioEnd end = audio(in, out);
            if (end == AudioEnd::Fault || (end == AudioEnd::Tables && !tables())) return false;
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
