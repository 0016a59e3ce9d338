// What both RAR decoders share: the bit input, the canonical Huffman code of RAR 2.0, the output
// of one member with the solid history behind it, and the last distances.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dp::detail {

// RAR 2.0 distances reach back exactly 1 MiB at most, RAR 1.5 distances 64 KiB.
constexpr std::size_t kHistorySize = std::size_t(1) << 20;
constexpr std::size_t kHistoryMask = kHistorySize - 1;

inline std::uint64_t byteSwap(std::uint64_t v) {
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

    bool has(unsigned bits) const { return count_ >= bits; }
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
// length, in symbol order. Decoded by table, as zlib's inflate does: the first kRootBits bits
// index a root table whose entry is either the symbol and its length or, for longer codes, the
// place of a second table indexed by the bits that follow; so every symbol costs one or two
// lookups and no search.

constexpr unsigned kMaxCodeLength = 15;
constexpr unsigned kMaxSymbols = 298;

class HuffmanCode {
  public:
    HuffmanCode() { clear(); }

    // Fails on an over-subscribed or incomplete set of lengths. Two incomplete sets are valid:
    // no codes at all (a table the block does not use) and a single code; decoding a bit pattern
    // that no code covers fails.
    bool build(const std::uint8_t* lengths, unsigned symbolCount) {
        assert(symbolCount <= kMaxSymbols);
        unsigned counts[kMaxCodeLength + 1] = {};
        for (unsigned s = 0; s < symbolCount; ++s)
            counts[lengths[s] & 15]++;
        counts[0] = 0;

        std::uint32_t code = 0; // left-justified in 16 bits
        unsigned first[kMaxCodeLength + 1];
        unsigned offset[kMaxCodeLength + 2];
        unsigned index = 0;
        for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
            first[len] = code;
            offset[len] = index;
            code += std::uint32_t(counts[len]) << (16 - len);
            if (code > 0x10000) return clear();
            index += counts[len];
        }
        offset[kMaxCodeLength + 1] = index;
        if (code != 0x10000 && index > 1) return clear();

        std::uint16_t sorted[kMaxSymbols];
        unsigned fill[kMaxCodeLength + 1];
        for (unsigned len = 1; len <= kMaxCodeLength; ++len)
            fill[len] = offset[len];
        for (unsigned s = 0; s < symbolCount; ++s) {
            unsigned len = lengths[s] & 15;
            if (len != 0) sorted[fill[len]++] = std::uint16_t(s);
        }

        // A complete code writes every root entry; only a single code leaves some to decode
        // nothing.
        if (code != 0x10000) std::fill_n(table_, kRootSize, kInvalid);
        unsigned used = kRootSize;
        unsigned linked = kRootSize; // the root prefix whose second table was made last
        for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
            for (unsigned i = 0; i < counts[len]; ++i) {
                const unsigned c = (first[len] >> (16 - len)) + i; // the code, right-justified
                const std::uint32_t symbol = std::uint32_t(sorted[offset[len] + i]) << 16;
                if (len <= kRootBits) {
                    const unsigned span = 1u << (kRootBits - len);
                    std::fill_n(table_ + (c << (kRootBits - len)), span, symbol | len);
                    continue;
                }
                // The second table of this root prefix: as wide as its longest code needs. The
                // codes of a prefix come one after another, the longest last, so its width is
                // known at its first code.
                const unsigned prefix = c >> (len - kRootBits);
                std::uint32_t& link = table_[prefix];
                if (prefix != linked) {
                    linked = prefix;
                    unsigned longest = len;
                    const unsigned end = (prefix + 1) << (16 - kRootBits); // left-justified
                    for (unsigned l = len + 1; l <= kMaxCodeLength; ++l)
                        if (counts[l] != 0 && first[l] < end) longest = l;
                    const unsigned width = longest - kRootBits;
                    if (used + (1u << width) > kTableSize) return clear();
                    std::fill_n(table_ + used, 1u << width, kInvalid);
                    link = (used << 16) | kLink | width;
                    used += 1u << width;
                }
                const unsigned width = link & 15;
                const unsigned rest = c & ((1u << (len - kRootBits)) - 1);
                const unsigned span = 1u << (width - (len - kRootBits));
                std::fill_n(table_ + (link >> 16) + rest * span, span, symbol | len);
            }
        }
        return true;
    }

    // A code that decodes nothing.
    bool clear() {
        std::fill_n(table_, kRootSize, kInvalid);
        return false;
    }

    // Needs 16 buffered bits. Returns the symbol, or -1 for a pattern outside the code.
    int decode(BitInput& in) const {
        const std::uint32_t bits = in.peek(16);
        std::uint32_t entry = table_[bits >> (16 - kRootBits)];
        if ((entry & kLink) != 0) {
            const unsigned width = entry & 15;
            const unsigned next = (bits >> (16 - kRootBits - width)) & ((1u << width) - 1);
            entry = table_[(entry >> 16) + next];
        }
        in.skip(entry & 15);
        return std::int32_t(entry) >> 16;
    }

  private:
    // An entry: symbol << 16 | length; a link: place << 16 | kLink | width of the second table.
    // An invalid entry decodes -1 and consumes nothing.
    static constexpr std::uint32_t kInvalid = 0xffff0000u;
    static constexpr std::uint32_t kLink = 0x10;
    // The root table and the second tables behind it. A second table of width w holds at least
    // w + 1 codes of a complete code, so at most 298 / 6 tables of 32 entries follow the root.
    static constexpr unsigned kRootBits = 10;
    static constexpr unsigned kRootSize = 1u << kRootBits;
    static constexpr unsigned kTableSize = kRootSize + (kMaxSymbols / 6 + 1) * 32;

    std::uint32_t table_[kTableSize];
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

} // namespace dp::detail
