// The RAR 1.5 decoder (unpack versions 13 and 15): no transmitted tables. Fixed prefix codes pick
// a position in a byte table ordered by how often each value was used; the choice of code follows
// running averages of the stream.
#pragma once

#include "data/RarUnpackBits.h"

#include <cstring>

namespace dp::detail {

struct Codes15;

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

} // namespace dp::detail
