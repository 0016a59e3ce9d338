#include "data/RarUnpack20.h"

#include <algorithm>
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

// Eight 16-bit lanes (SSE2 on x86-64, SIMD128 in WebAssembly). A term of an error sum is at most
// 8 * 128 + 255 and a window has 32 bytes, so no sum overflows an unsigned lane.
typedef std::int16_t Words __attribute__((vector_size(16)));
typedef std::uint16_t Sums __attribute__((vector_size(16)));

template <typename Vector = Words, typename T> Vector load8(const T* from) {
    static_assert(sizeof(T) * 8 == sizeof(Vector));
    Vector v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

Sums absWords(Words x) {
    const Words negated = -x;
    return Sums(x > negated ? x : negated);
}

// Lane i of the result: lanes i and i + 4 of a, then of b, summed, interleaved.
Sums pairSums(Sums a, Sums b) {
    return __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11) +
           __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
}

// The totals of eight sums; total i lands in lane kTotalLane[i].
Sums totals(const Sums* s) {
    return pairSums(pairSums(pairSums(s[0], s[1]), pairSums(s[2], s[3])),
                    pairSums(pairSums(s[4], s[5]), pairSums(s[6], s[7])));
}
constexpr int kTotalLane[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// At the end of a window: which weight steps, the one whose alternative had the smallest error
// sum over it (the first of equal sums, in the order none, k0 down, k0 up, k1 down, ...), as
// 2 * weight + (1 for up), or -1 for none. Starts the next window.
[[gnu::noinline]] int chooseStep(std::int16_t* window) {
    // sums[0] is without a step, then down and up for each weight. The loops go term by term
    // so that the deltas of the window and two sums are all that stay in registers.
    constexpr unsigned kGroups = kAudioWindow / 8;
    Words d[kGroups];
    Sums sums[16];
    sums[0] = Sums{};
    for (unsigned g = 0; g < kGroups; ++g) {
        // The delta as int8, times 8.
        d[g] = Words(load8<Sums>(window + kSymbolRow + 8 * g) << 8) >> 5;
        sums[0] += absWords(d[g]);
    }
    for (unsigned i = 11; i < 16; ++i)
        sums[i] = Sums{};
    for (unsigned i = 0; i < 5; ++i) {
        Sums down{}, up{};
        for (unsigned g = 0; g < kGroups; ++g) {
            const std::int16_t* at = window + 8 * g + 3; // the last deltas before the bytes
            const Words term = i == 0  ? load8(at)
                               : i < 4 ? load8(at - i + 1) - load8(at - i)
                                       : load8(window + kAnyDeltaRow + 8 * g);
            down += absWords(d[g] - term);
            up += absWords(d[g] + term);
        }
        sums[1 + 2 * i] = down;
        sums[2 + 2 * i] = up;
    }
    for (unsigned i = 0; i < 3; ++i)
        window[i] = window[kAudioWindow + i];

    const Sums low = totals(sums), high = totals(sums + 8);
    auto total = [&](int i) { return i < 8 ? low[kTotalLane[i]] : high[kTotalLane[i - 8]]; };
    std::uint16_t minDif = total(0);
    int best = -1;
    for (int i = 1; i <= 10; ++i) {
        if (total(i) < minDif) {
            minDif = total(i);
            best = i - 1;
        }
    }
    return best;
}

// The step chooseStep picked, taken; the weights stay within -17..16.
void takeStep(AudioChannel& v, int step) {
    for (int i = 0; i < 5; ++i) {
        if (step >> 1 != i) continue;
        int& k = v.k[i];
        if ((step & 1) == 0) {
            if (k >= -16) --k;
        } else if (k < 16) {
            ++k;
        }
    }
    v.w[0] = v.k[0] + v.k[1];
    v.w[1] = v.k[2] - v.k[1];
    v.w[2] = v.k[3] - v.k[2];
    v.w[3] = -v.k[3];
    v.w[4] = v.k[4];
}

// What the audio loop keeps of a channel in registers: its last delta and byte, and its place
// in the window.
struct AudioHot {
    int lastDelta;
    int lastChar;
    std::int16_t* at;
};

// The byte that `symbol` gives on a channel of weights `w`; `channelDelta` is the last delta
// of any channel.
//
// The prediction weighs the channel's last delta L0, the differences L0 - L1, L1 - L2 and
// L2 - L3 of its last four, and the last delta of any channel, by k0 to k4; gathered by delta,
// that is L0 (k0 + k1) + L1 (k2 - k1) + L2 (k3 - k2) - L3 k3, the weights w: L1 to L3 come from
// the window, and no differences are carried from byte to byte.
[[gnu::always_inline]] inline std::uint8_t predict(AudioHot& h, const int* w, int& channelDelta,
                                                   unsigned symbol) {
    std::int16_t* const at = h.at;
    const int l0 = h.lastDelta;
    // The last delta of any channel is the newest term (of the byte just before), so it is
    // added last, after the sum of the others.
    const int own = 8 * h.lastChar + w[0] * l0 + w[1] * at[2] + w[2] * at[1] + w[3] * at[0];
    const int predicted = (own + w[4] * channelDelta) >> 3;
    at[3] = std::int16_t(l0);
    at[kAnyDeltaRow] = std::int16_t(channelDelta);
    at[kSymbolRow] = std::int16_t(symbol);
    h.at = at + 1;
    // The byte is predicted - symbol and its delta byte - lastChar; the sum of the two known
    // ones is taken first, to the benefit of the chain from one byte's delta to the next.
    channelDelta = h.lastDelta =
        std::int8_t(std::uint8_t(unsigned(predicted) - (symbol + unsigned(h.lastChar))));
    h.lastChar = int(unsigned(predicted - int(symbol)) & 0xff);
    return std::uint8_t(h.lastChar);
}

} // namespace

// Audio symbols until the member is full or the stream sends new tables. What changes with
// every byte is worked on in copies that the output's byte stores cannot alias, indexed by
// constants (one round of the channels after another), so the compiler keeps them in registers.
// Decoding and predicting stay in one loop: each is a chain of its own that waits on the one
// before (a table lookup, a multiplication), and so they overlap.
template <unsigned Channels> Unpack20::AudioEnd Unpack20::audio(BitInput& input, Output& output) {
    BitInput in = input;
    AudioHot h[Channels];
    for (unsigned c = 0; c < Channels; ++c)
        h[c] = {audio_[c].lastDelta, audio_[c].lastChar, audio_[c].window + audio_[c].filled};
    int delta = channelDelta_;
    std::uint8_t* to = output.data + output.pos;
    std::uint8_t* const stop = output.data + output.size;
    AudioEnd end = AudioEnd::Full;
    unsigned cur = Channels == 1 ? 0 : currentChannel_;

    // One byte of channel c; false when the loop ends (cur then is the channel to go on with).
    auto one = [&]<unsigned c>() __attribute__((always_inline)) {
        if (to == stop) {
            cur = c;
            return false;
        }
        if (!in.has(kMaxCodeLength)) {
            in.refill();
            if (in.overrun()) {
                end = AudioEnd::Fault;
                return false;
            }
        }
        const int symbol = audioCode_[c].decode(in);
        if (unsigned(symbol) >= 256) {
            end = symbol < 0 ? AudioEnd::Fault : AudioEnd::Tables;
            cur = c;
            return false;
        }
        *to++ = predict(h[c], audio_[c].w, delta, unsigned(symbol));
        if (h[c].at == audio_[c].window + kAudioWindow) [[unlikely]] {
            takeStep(audio_[c], chooseStep(audio_[c].window));
            h[c].at = audio_[c].window;
        }
        return true;
    };
    // The first round starts at the channel where the last call stopped.
    for (unsigned from = cur;; from = 0) {
        switch (from) {
        case 0:
            if (!one.template operator()<0>()) goto done;
            [[fallthrough]];
        case 1:
            if constexpr (Channels > 1)
                if (!one.template operator()<1>()) goto done;
            [[fallthrough]];
        case 2:
            if constexpr (Channels > 2)
                if (!one.template operator()<2>()) goto done;
            [[fallthrough]];
        default:
            if constexpr (Channels > 3)
                if (!one.template operator()<3>()) goto done;
        }
    }
done:
    output.pos = std::size_t(to - output.data);
    for (unsigned c = 0; c < Channels; ++c) {
        audio_[c].lastDelta = h[c].lastDelta;
        audio_[c].lastChar = h[c].lastChar;
        audio_[c].filled = unsigned(h[c].at - audio_[c].window);
    }
    input = in;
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
        if (audioBlock_) {
            const AudioEnd end = audio(in, out);
            if (end == AudioEnd::Fault || (end == AudioEnd::Tables && !tables())) return false;
            continue;
        }
        // Refills only when a code may not be buffered whole, so that a run of literals does
        // not wait on a load for each. Bits past the data read as zeros; having used any fails
        // the member at the next refill or after the loop (which ends: every symbol fills
        // output or fails).
        if (!in.has(kMaxCodeLength)) {
            in.refill();
            if (in.overrun()) return false;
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
        // The rest of a match takes at most 5 + 15 + 16 bits.
        in.ensure(36);
        if (!lzSymbol(symbol, in, out, memory)) return false;
    }
    if (in.overrun()) return false;
    BitInput tail = in;
    readTrailingTables(tail);
    return true;
}

} // namespace dp::detail
