#include "data/RarUnpack.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

namespace dp {
namespace {

// RAR 2.0 distances reach back exactly 1 MiB at most, RAR 1.5 distances 64 KiB.
constexpr std::size_t kHistorySize = std::size_t(1) << 20;
constexpr std::size_t kHistoryMask = kHistorySize - 1;

std::uint64_t byteSwap(std::uint64_t v) {
    v = ((v & 0x00ff00ff00ff00ffull) << 8) | ((v >> 8) & 0x00ff00ff00ff00ffull);
    v = ((v & 0x0000ffff0000ffffull) << 16) | ((v >> 16) & 0x0000ffff0000ffffull);
    return (v << 32) | (v >> 32);
}

// ---------------------------------------------------------------------------------------------
// Bit input: most significant bit first, as both schemes read their streams.

class BitInput {
  public:
    void start(const std::uint8_t* bytes, std::size_t length) {
        data_ = bytes;
        size_ = length;
        next_ = 0;
        buffer_ = 0;
        count_ = 0;
        padBits_ = 0;
    }

    // Afterwards at least 56 bits are buffered; past the end of the data they are zeros, counted
    // in padBits so that consuming any of them shows as an overrun.
    void refill() {
        if (size_ - next_ >= 8) {
            std::uint64_t word;
            std::memcpy(&word, data_ + next_, 8);
            if constexpr (std::endian::native == std::endian::little) word = byteSwap(word);
            buffer_ |= word >> count_;
            next_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        while (count_ <= 56) {
            std::uint64_t byte = 0;
            if (next_ < size_)
                byte = data_[next_++];
            else
                padBits_ += 8;
            buffer_ |= byte << (56 - count_);
            count_ += 8;
        }
    }

    void ensure(unsigned bits) {
        if (count_ < bits) refill();
    }

    // Callers keep n in 1..32 and n <= count (ensure first).
    std::uint32_t peek(unsigned n) const { return std::uint32_t(buffer_ >> (64 - n)); }
    void skip(unsigned n) {
        buffer_ <<= n;
        count_ -= n;
    }
    std::uint32_t read(unsigned n) {
        if (n == 0) return 0;
        std::uint32_t v = peek(n);
        skip(n);
        return v;
    }

    bool overrun() const { return padBits_ > count_; }
    // Bytes from the one holding the next unread bit to the end of the data.
    std::size_t bytesLeft() const {
        std::size_t consumed = (8 * next_ + padBits_ - count_) / 8;
        return consumed < size_ ? size_ - consumed : 0;
    }

  private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t next_ = 0;
    std::uint64_t buffer_ = 0;
    unsigned count_ = 0;
    unsigned padBits_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Canonical Huffman code (RAR 2.0): codes of up to 15 bits, shorter codes first and, within one
// length, in symbol order. A table of the first `quickBits` bits resolves short codes at once.

constexpr unsigned kMaxCodeLength = 15;
constexpr unsigned kMaxSymbols = 298;

class HuffmanCode {
  public:
    // Fails on an over-subscribed or incomplete set of lengths. Two incomplete sets are valid:
    // no codes at all (a table the block does not use) and a single code; decoding a bit pattern
    // that no code covers fails.
    bool build(const std::uint8_t* lengths, unsigned symbolCount, unsigned bits) {
        assert(symbolCount <= kMaxSymbols && bits <= 12);
        quickBits_ = bits;
        unsigned counts[kMaxCodeLength + 1] = {};
        for (unsigned s = 0; s < symbolCount; ++s)
            counts[lengths[s] & 15]++;
        counts[0] = 0;

        std::uint32_t code = 0; // left-justified in 16 bits
        unsigned index = 0;
        for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
            first_[len] = code;
            offset_[len] = std::uint16_t(index);
            code += std::uint32_t(counts[len]) << (16 - len);
            if (code > 0x10000) {
                clear();
                return false;
            }
            limit_[len] = code;
            index += counts[len];
        }

        if (code != 0x10000 && index > 1) {
            clear();
            return false;
        }

        unsigned fill[kMaxCodeLength + 1];
        for (unsigned len = 1; len <= kMaxCodeLength; ++len)
            fill[len] = offset_[len];
        for (unsigned s = 0; s < symbolCount; ++s) {
            unsigned len = lengths[s] & 15;
            if (len != 0) sorted_[fill[len]++] = std::uint16_t(s);
        }

        std::fill_n(quick_, 1u << quickBits_, std::uint16_t(0));
        for (unsigned len = 1; len <= quickBits_; ++len) {
            unsigned start = first_[len] >> (16 - quickBits_);
            unsigned span = 1u << (quickBits_ - len);
            for (unsigned i = 0; i < counts[len]; ++i) {
                std::uint16_t entry = std::uint16_t((sorted_[offset_[len] + i] << 4) | len);
                std::fill_n(quick_ + start + i * span, span, entry);
            }
        }
        return true;
    }

    // A code that decodes nothing.
    void clear() {
        quickBits_ = 1;
        quick_[0] = quick_[1] = 0;
        for (unsigned len = 0; len <= kMaxCodeLength; ++len)
            limit_[len] = first_[len] = 0;
    }

    // Needs 16 buffered bits. Returns the symbol, or -1 for a pattern outside the code.
    int decode(BitInput& in) const {
        std::uint32_t bits = in.peek(16);
        std::uint16_t entry = quick_[bits >> (16 - quickBits_)];
        if (entry != 0) {
            in.skip(entry & 15);
            return entry >> 4;
        }
        for (unsigned len = quickBits_ + 1; len <= kMaxCodeLength; ++len) {
            if (bits < limit_[len]) {
                in.skip(len);
                return sorted_[offset_[len] + ((bits - first_[len]) >> (16 - len))];
            }
        }
        return -1;
    }

  private:
    unsigned quickBits_ = 1;
    std::uint16_t quick_[1u << 12] = {};
    std::uint32_t limit_[kMaxCodeLength + 1] = {};
    std::uint32_t first_[kMaxCodeLength + 1] = {};
    std::uint16_t offset_[kMaxCodeLength + 1] = {};
    std::uint16_t sorted_[kMaxSymbols] = {};
};

// ---------------------------------------------------------------------------------------------
// Output of one member, with the bytes of earlier solid members behind it.

struct Output {
    std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
    const std::uint8_t* history; // ring of kHistorySize bytes, or null
    std::size_t historyEnd;      // where the next byte would go
    std::size_t historyLength;   // bytes of the ring that hold data

    bool full() const { return pos >= size; }
    void put(std::uint8_t byte) { data[pos++] = byte; }

    // A match of `length` bytes `distance` back. Fails for a distance of 0, one that reaches
    // before the first byte ever written, and a length past the end of the member.
    bool copy(std::uint32_t distance, std::uint32_t length) {
        if (length > size - pos) return false;
        if (distance != 0 && distance <= pos) {
            std::uint8_t* to = data + pos;
            const std::uint8_t* from = to - distance;
            pos += length;
            if (distance >= 8 && size - pos >= 8) {
                // Eight bytes at a time; the overshoot stays inside the member and is
                // overwritten by what follows.
                for (std::uint32_t done = 0; done < length; done += 8)
                    std::memcpy(to + done, from + done, 8);
            } else {
                for (std::uint32_t i = 0; i < length; ++i)
                    to[i] = from[i];
            }
            return true;
        }
        if (distance == 0 || distance - pos > historyLength) return false;
        for (std::uint32_t i = 0; i < length; ++i, ++pos) {
            if (pos >= distance)
                data[pos] = data[pos - distance];
            else
                data[pos] = history[(historyEnd - (distance - pos)) & kHistoryMask];
        }
        return true;
    }
};

// The last four distances and the last match, shared by both schemes in a solid stream.
struct MatchMemory {
    std::uint32_t oldDist[4];
    unsigned oldDistPtr;
    std::uint32_t lastDist;
    std::uint32_t lastLength;

    void clear() {
        oldDist[0] = oldDist[1] = oldDist[2] = oldDist[3] = 0;
        oldDistPtr = 0;
        lastDist = lastLength = 0;
    }
    void remember(std::uint32_t distance, std::uint32_t length) {
        oldDist[oldDistPtr] = distance;
        oldDistPtr = (oldDistPtr + 1) & 3;
        lastDist = distance;
        lastLength = length;
    }
    // 1 = the most recent distance.
    std::uint32_t recent(unsigned back) const { return oldDist[(oldDistPtr - back) & 3]; }
};

// ---------------------------------------------------------------------------------------------
// RAR 1.5: no transmitted tables. Fixed prefix codes pick a position in a byte table ordered by
// how often each value was used; the choice of code follows running averages of the stream.

// A complete prefix code of at most 12 bits, decoded with one lookup of the next 12 bits.
struct FixedCode {
    std::uint16_t entry[1u << 12]; // (symbol << 4) | length

    // countPerLength[i]: how many codes have length i + 1; symbols in order of length.
    explicit FixedCode(const std::array<std::uint16_t, 12>& countPerLength) {
        unsigned code = 0;
        unsigned symbol = 0;
        for (unsigned len = 1; len <= 12; ++len) {
            for (unsigned i = 0; i < countPerLength[len - 1]; ++i, ++symbol) {
                unsigned span = 1u << (12 - len);
                for (unsigned j = 0; j < span; ++j)
                    entry[code + j] = std::uint16_t((symbol << 4) | len);
                code += span;
            }
        }
        assert(code == 4096);
    }

    unsigned decode(BitInput& in) const {
        std::uint16_t e = entry[in.peek(12)];
        in.skip(e & 15);
        return e >> 4;
    }
};

// The short-match selector: fifteen codes of up to 8 bits given as their top bits, in the order
// the decoder tries them.
struct ShortCode {
    std::uint8_t entry[256]; // (selector << 4) | length

    ShortCode(const std::uint8_t (&lengths)[15], const std::uint8_t (&bits)[15]) {
        std::memset(entry, 0, sizeof entry);
        for (unsigned sel = 0; sel < 15; ++sel) {
            unsigned span = 1u << (8 - lengths[sel]);
            unsigned start = bits[sel] & ~(span - 1) & 0xff;
            for (unsigned j = 0; j < span; ++j)
                if (entry[start + j] == 0)
                    entry[start + j] = std::uint8_t((sel << 4) | lengths[sel]);
        }
    }

    unsigned decode(BitInput& in) const {
        std::uint8_t e = entry[in.peek(8)];
        in.skip(e & 15);
        return e >> 4;
    }
};

struct Codes15 {
    // Codes of the 256 match lengths, two variants.
    FixedCode lengthA{{0, 2, 1, 2, 2, 4, 5, 4, 4, 8, 0, 224}};
    FixedCode lengthB{{0, 0, 5, 2, 2, 4, 5, 4, 4, 8, 2, 220}};
    // 257 places (0..256), five variants from flat to steep.
    FixedCode place[5] = {
        FixedCode{{0, 0, 0, 8, 8, 8, 9, 0, 0, 0, 0, 224}},
        FixedCode{{0, 0, 0, 0, 4, 40, 16, 16, 4, 0, 47, 130}},
        FixedCode{{0, 0, 0, 0, 2, 5, 46, 64, 116, 24, 0, 0}},
        FixedCode{{0, 0, 0, 0, 0, 2, 14, 202, 33, 6, 0, 0}},
        FixedCode{{0, 0, 0, 0, 0, 0, 0, 255, 2, 0, 0, 0}},
    };
    // [running average of short lengths >= 37][alternate code]
    ShortCode shortCode[2][2] = {
        {ShortCode{{1, 3, 4, 4, 5, 6, 7, 8, 8, 4, 4, 5, 6, 6, 4},
                   {0, 0xa0, 0xd0, 0xe0, 0xf0, 0xf8, 0xfc, 0xfe, 0xff, 0xc0, 0x80, 0x90, 0x98, 0x9c,
                    0xb0}},
         ShortCode{{1, 4, 4, 4, 5, 6, 7, 8, 8, 4, 4, 5, 6, 6, 4},
                   {0, 0xa0, 0xd0, 0xe0, 0xf0, 0xf8, 0xfc, 0xfe, 0xff, 0xc0, 0x80, 0x90, 0x98, 0x9c,
                    0xb0}}},
        {ShortCode{{2, 3, 3, 3, 4, 4, 5, 6, 6, 4, 4, 5, 6, 6, 4},
                   {0, 0x40, 0x60, 0xa0, 0xd0, 0xe0, 0xf0, 0xf8, 0xfc, 0xc0, 0x80, 0x90, 0x98, 0x9c,
                    0xb0}},
         ShortCode{{2, 3, 3, 4, 4, 4, 5, 6, 6, 4, 4, 5, 6, 6, 4},
                   {0, 0x40, 0x60, 0xa0, 0xd0, 0xe0, 0xf0, 0xf8, 0xfc, 0xc0, 0x80, 0x90, 0x98, 0x9c,
                    0xb0}}},
    };
};

const Codes15& codes15() {
    static const Codes15 codes;
    return codes;
}

// A table of 256 entries, (value << 8) | use count, kept in descending order of the count.
// groupStart[c] is the number of entries whose count exceeds c, so the entry that moves from
// count c to c + 1 swaps with the first entry of count c and the order holds.
struct RankTable {
    std::uint16_t entry[256];
    std::uint16_t groupStart[256];

    // Counts 7 down to 0 in groups of 32; values stay where they are.
    void rebalance() {
        for (unsigned i = 0; i < 256; ++i)
            entry[i] = std::uint16_t((entry[i] & 0xff00) | (7 - i / 32));
        std::memset(groupStart, 0, sizeof groupStart);
        for (unsigned c = 0; c < 7; ++c)
            groupStart[c] = std::uint16_t((7 - c) * 32);
    }

    // Returns the value at `place` and counts the use; `limit` is the count that forces a
    // rebalance (256: when the count would wrap).
    unsigned use(unsigned place, unsigned limit) {
        for (;;) {
            unsigned e = entry[place];
            if ((e & 0xff) + 1 >= limit) {
                rebalance();
                continue;
            }
            unsigned moved = groupStart[e & 0xff]++ & 0xff;
            entry[place] = entry[moved];
            entry[moved] = std::uint16_t(e + 1);
            return e >> 8;
        }
    }
};

class Unpack15 {
  public:
    void reset() {
        for (unsigned i = 0; i < 256; ++i) {
            literals.entry[i] = std::uint16_t(i << 8);
            distances.entry[i] = std::uint16_t(i << 8);
            flags.entry[i] = std::uint16_t(((0u - i) & 0xff) << 8);
            shortPlaces[i] = std::uint8_t(i);
        }
        std::memset(literals.groupStart, 0, sizeof literals.groupStart);
        std::memset(flags.groupStart, 0, sizeof flags.groupStart);
        distances.rebalance();
        avrPlc_ = 0x3500;
        avrPlcB_ = avrLn1_ = avrLn2_ = avrLn3_ = 0;
        numHuf = 0;
        altShortCode = false;
        maxDist3 = 0x2001;
        nhfb = nlzb = 0x80;
    }

    bool run(BitInput& input, Output& output, MatchMemory& memory);

  private:
    bool decode(BitInput& in, Output& out, MatchMemory& memory);
    bool nextFlags(BitInput& in);
    bool takeFlag(BitInput& in, bool& bit);
    bool literal(BitInput& in, Output& out);
    bool longMatch(BitInput& in, Output& out, MatchMemory& memory);
    bool shortMatch(BitInput& in, Output& out, MatchMemory& memory);

    const Codes15* codes_ = nullptr;
    RankTable literals;            // byte values by frequency
    RankTable distances;           // high bits of long distances
    RankTable flags;               // flag bytes
    std::uint8_t shortPlaces[256]; // short distances, moved one step forward per use
    // Running averages that choose the codes: literal places, long-distance places, short
    // lengths, long lengths, and how often long matches are short and near.
    std::uint32_t avrPlc_, avrPlcB_, avrLn1_, avrLn2_, avrLn3_;
    std::uint32_t numHuf;     // literals in a row; 16 of them at a flag byte start raw mode
    bool altShortCode;        // toggled by a coded escape in the short-match path
    std::uint32_t maxDist3;   // distances from here on count as far
    std::uint32_t nhfb, nlzb; // weights of literals and long matches

    // Per member.
    std::uint32_t flagBuf_ = 0;
    int flagsLeft_ = 0;
    bool rawMode = false; // a run of literals, flag bits suspended
    int repeats_ = 0;
};

bool Unpack15::nextFlags(BitInput& in) {
    in.ensure(16);
    unsigned place = codes_->place[2].decode(in);
    if (place > 255) return false;
    flagBuf_ = flags.use(place, 256);
    return true;
}

bool Unpack15::takeFlag(BitInput& in, bool& bit) {
    if (--flagsLeft_ < 0) {
        if (!nextFlags(in)) return false;
        flagsLeft_ = 7;
    }
    bit = (flagBuf_ & 0x80) != 0;
    flagBuf_ <<= 1;
    return true;
}

bool Unpack15::literal(BitInput& in, Output& out) {
    in.ensure(16);
    unsigned variant = avrPlc_ > 0x75ff   ? 4
                       : avrPlc_ > 0x5dff ? 3
                       : avrPlc_ > 0x35ff ? 2
                       : avrPlc_ > 0x0dff ? 1
                                          : 0;
    unsigned place = codes_->place[variant].decode(in);
    if (rawMode) {
        if (place == 0) {
            // Escape: leave raw mode, or a short match that is not remembered.
            in.ensure(16);
            if (in.read(1)) {
                rawMode = false;
                numHuf = 0;
                return true;
            }
            std::uint32_t length = in.read(1) ? 4 : 3;
            in.ensure(16);
            std::uint32_t distance = codes_->place[2].decode(in) << 5;
            distance |= in.read(5);
            return out.copy(distance, length);
        }
        --place;
    } else {
        place &= 0xff;
        if (numHuf++ >= 16 && flagsLeft_ == 0) rawMode = true;
    }
    avrPlc_ += place;
    avrPlc_ -= avrPlc_ >> 8;
    nhfb += 16;
    if (nhfb > 0xff) {
        nhfb = 0x90;
        nlzb >>= 1;
    }
    out.put(std::uint8_t(literals.use(place, 0xa2)));
    return true;
}

bool Unpack15::longMatch(BitInput& in, Output& out, MatchMemory& memory) {
    numHuf = 0;
    nlzb += 16;
    if (nlzb > 0xff) {
        nlzb = 0x90;
        nhfb >>= 1;
    }
    std::uint32_t oldAvr2 = avrLn2_;

    in.ensure(16);
    std::uint32_t length;
    if (avrLn2_ >= 122) {
        length = codes_->lengthB.decode(in);
    } else if (avrLn2_ >= 64) {
        length = codes_->lengthA.decode(in);
    } else {
        std::uint32_t bits = in.peek(16);
        if (bits < 0x100) {
            length = bits;
            in.skip(16);
        } else {
            length = 0;
            while (((bits << length) & 0x8000) == 0)
                ++length;
            in.skip(length + 1);
        }
    }
    avrLn2_ += length;
    avrLn2_ -= avrLn2_ >> 5;

    in.ensure(16);
    unsigned variant = avrPlcB_ > 0x28ff ? 2 : avrPlcB_ > 0x6ff ? 1 : 0;
    unsigned place = codes_->place[variant].decode(in);
    if (place > 255) return false;
    avrPlcB_ += place;
    avrPlcB_ -= avrPlcB_ >> 8;
    std::uint32_t distance = distances.use(place, 256) << 7;
    in.ensure(16);
    distance |= in.read(7);

    std::uint32_t oldAvr3 = avrLn3_;
    if (length != 1 && length != 4) {
        if (length == 0 && distance <= maxDist3) {
            avrLn3_++;
            avrLn3_ -= avrLn3_ >> 8;
        } else if (avrLn3_ > 0) {
            avrLn3_--;
        }
    }
    length += 3;
    if (distance >= maxDist3) length++;
    if (distance <= 256) length += 8;
    maxDist3 = (oldAvr3 > 0xb0 || (avrPlc_ >= 0x2a00 && oldAvr2 < 0x40)) ? 0x7f00 : 0x2001;
    memory.remember(distance, length);
    return out.copy(distance, length);
}

bool Unpack15::shortMatch(BitInput& in, Output& out, MatchMemory& memory) {
    numHuf = 0;
    in.ensure(16);
    if (repeats_ == 2) {
        if (in.read(1)) return out.copy(memory.lastDist, memory.lastLength);
        repeats_ = 0;
    }
    unsigned selector = codes_->shortCode[avrLn1_ >= 37][altShortCode].decode(in);

    if (selector < 9) {
        repeats_ = 0;
        avrLn1_ += selector;
        avrLn1_ -= avrLn1_ >> 4;
        in.ensure(16);
        unsigned place = codes_->place[2].decode(in) & 0xff;
        std::uint32_t distance = shortPlaces[place];
        if (place > 0) {
            shortPlaces[place] = shortPlaces[place - 1];
            shortPlaces[place - 1] = std::uint8_t(distance);
        }
        distance++;
        std::uint32_t length = selector + 2;
        memory.remember(distance, length);
        return out.copy(distance, length);
    }
    if (selector == 9) {
        repeats_++;
        return out.copy(memory.lastDist, memory.lastLength);
    }
    repeats_ = 0;
    if (selector == 14) {
        in.ensure(16);
        std::uint32_t length = codes_->lengthB.decode(in) + 5;
        in.ensure(16);
        std::uint32_t distance = in.read(15) | 0x8000;
        memory.lastDist = distance;
        memory.lastLength = length;
        return out.copy(distance, length);
    }
    std::uint32_t distance = memory.recent(selector - 9);
    in.ensure(16);
    std::uint32_t length = codes_->lengthA.decode(in) + 2;
    if (length == 0x101 && selector == 10) {
        altShortCode = !altShortCode;
        return true;
    }
    if (distance > 256) length++;
    if (distance >= maxDist3) length++;
    memory.remember(distance, length);
    return out.copy(distance, length);
}

bool Unpack15::run(BitInput& input, Output& output, MatchMemory& memory) {
    BitInput in = input; // see Unpack20::run
    Output out = output;
    return decode(in, out, memory);
}

bool Unpack15::decode(BitInput& in, Output& out, MatchMemory& memory) {
    codes_ = &codes15();
    flagBuf_ = 0;
    rawMode = false;
    repeats_ = 0;
    if (!nextFlags(in)) return false;
    flagsLeft_ = 8;

    while (!out.full()) {
        if (in.overrun()) return false;
        bool ok;
        if (rawMode) {
            ok = literal(in, out);
        } else {
            bool first, second;
            if (!takeFlag(in, first)) return false;
            if (first) {
                ok = nlzb > nhfb ? longMatch(in, out, memory) : literal(in, out);
            } else {
                if (!takeFlag(in, second)) return false;
                if (second)
                    ok = nlzb > nhfb ? literal(in, out) : longMatch(in, out, memory);
                else
                    ok = shortMatch(in, out, memory);
            }
        }
        if (!ok) return false;
    }
    return !in.overrun();
}

// ---------------------------------------------------------------------------------------------
// RAR 2.0: LZ77 with Huffman tables sent per block, or multimedia blocks of 1 to 4 interleaved
// channels, each byte predicted from the channel's last deltas with adaptive weights.

constexpr unsigned kMainSymbols = 298;
constexpr unsigned kDistSymbols = 48;
constexpr unsigned kRepSymbols = 28;
constexpr unsigned kPreSymbols = 19;
constexpr unsigned kAudioSymbols = 257;
constexpr unsigned kMaxChannels = 4;
constexpr unsigned kLzTableSize = kMainSymbols + kDistSymbols + kRepSymbols;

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

struct AudioChannel {
    int k[5];
    int d[4];
    int lastDelta;
    std::uint32_t dif[11];
    std::uint32_t byteCount;
    int lastChar;
};

class Unpack20 {
  public:
    void reset() {
        tablesRead_ = false;
        audioBlock_ = false;
        channels_ = 1;
        currentChannel_ = 0;
        channelDelta_ = 0;
        std::memset(audio_, 0, sizeof audio_);
        std::memset(oldLengths, 0, sizeof oldLengths);
    }

    bool run(BitInput& in, Output& out, MatchMemory& memory);

  private:
    bool readTables(BitInput& in);
    bool lzSymbol(int symbol, BitInput& in, Output& out, MatchMemory& memory);
    std::uint8_t predict(unsigned delta);
    void readTrailingTables(BitInput& in);

    bool tablesRead_ = false;
    bool audioBlock_ = false;
    unsigned channels_ = 1;
    unsigned currentChannel_ = 0;
    int channelDelta_ = 0;
    AudioChannel audio_[kMaxChannels];
    std::uint8_t oldLengths[kAudioSymbols * kMaxChannels]; // the last table, for "keep" blocks
    HuffmanCode mainCode_, distCode_, repCode_;
    HuffmanCode audioCode_[kMaxChannels];
};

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

} // namespace

struct RarUnpackState {
    Unpack15 lz15;
    Unpack20 lz20;
    MatchMemory memory;
    std::unique_ptr<std::uint8_t[]> history;
    std::size_t historyEnd = 0;
    std::size_t historyLength = 0;

    void reset() {
        lz15.reset();
        lz20.reset();
        memory.clear();
        historyEnd = 0;
        historyLength = 0;
    }

    bool keepHistory(const std::uint8_t* bytes, std::size_t size) {
        if (!history) {
            history.reset(new (std::nothrow) std::uint8_t[kHistorySize]);
            if (!history) return false;
        }
        if (size >= kHistorySize) {
            std::memcpy(history.get(), bytes + size - kHistorySize, kHistorySize);
            historyEnd = 0;
            historyLength = kHistorySize;
            return true;
        }
        std::size_t head = std::min(size, kHistorySize - historyEnd);
        std::memcpy(history.get() + historyEnd, bytes, head);
        std::memcpy(history.get(), bytes + head, size - head);
        historyEnd = (historyEnd + size) & kHistoryMask;
        historyLength = std::min(historyLength + size, kHistorySize);
        return true;
    }
};

RarUnpacker::RarUnpacker() = default;
RarUnpacker::~RarUnpacker() = default;

void RarUnpacker::reset() {
    if (state_) state_->reset();
}

bool RarUnpacker::unpack(int unpackVersion, const std::uint8_t* packed, std::size_t packedSize,
                         std::uint8_t* out, std::size_t unpackedSize, bool solid) {
    if (!state_) {
        state_.reset(new (std::nothrow) RarUnpackState);
        if (!state_) return false;
        state_->reset();
    } else if (!solid) {
        state_->reset();
    }
    bool lz15 = unpackVersion == 13 || unpackVersion == 15;
    bool lz20 = unpackVersion == 20 || unpackVersion == 26;
    if ((!lz15 && !lz20) || (packed == nullptr && packedSize != 0) ||
        (out == nullptr && unpackedSize != 0)) {
        state_->reset();
        return false;
    }
    if (unpackedSize == 0) return true;

    RarUnpackState& s = *state_;
    BitInput in;
    in.start(packed, packedSize);
    Output output{out, unpackedSize, 0, s.history.get(), s.historyEnd, s.historyLength};
    bool ok = lz15 ? s.lz15.run(in, output, s.memory) : s.lz20.run(in, output, s.memory);
    if (!ok || !s.keepHistory(out, unpackedSize)) {
        s.reset();
        return false;
    }
    return true;
}

} // namespace dp
