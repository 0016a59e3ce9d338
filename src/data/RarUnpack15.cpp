/*
 * Decodes one member of a RAR 1.5 stream. The main loop takes flag bits that choose between a
 * literal, a long match and a short match, and each of these reads a place through a fixed prefix
 * code, maps it through an adaptive table and updates the averages that choose the next code.
 * Those tables, averages and weights outlive a call, so members must be run in stream order, with
 * reset() before the first. All failures end the member with false.
 */
#include "data/RarUnpack15.h"

#include <array>
#include <cassert>
#include <cstring>

namespace dp::detail {
namespace {

// A complete prefix code of at most 12 bits, decoded with one lookup of the next 12 bits.
struct FixedCode {
    std::uint16_t entry[1u << 12]; // (symbol << 4) | length

    // countPerLength[i]: how many codes have length i + 1; symbols in order of length.
    explicit FixedCode(const std::array<std::uint16_t, 12>& countPerLength) {
        // `code` is the next free 12-bit pattern. For lengthA, symbols 0 and 1 have two bits and
        // fill 1024 entries each, then symbol 2 with three bits fills 2048..2559.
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
        // The spans must fill the table exactly: decode() has no case for a pattern without a
        // code.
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

    // The first selector to claim a pattern keeps it; zero marks a free entry, since a stored
    // length is never 0. In the tables with the alternate code off, a three-bit code at 0xa0
    // covers 0xa0..0xbf, so selector 14 at 0xb0 gets no entry and can only occur with the
    // alternate code on.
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

} // namespace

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

// Built once, on first use, and read-only afterwards, so all decoders can share it.
const Codes15& codes15() {
    static const Codes15 codes;
    return codes;
}

bool Unpack15::nextFlags(BitInput& in) {
    in.ensure(16);
    unsigned place = codes_->place[2].decode(in);
    // The code has 257 symbols but the table 256 entries, so place 256 must not reach use().
    if (place > 255) return false;
    flagBuf_ = flags.use(place, 256);
    return true;
}

bool Unpack15::takeFlag(BitInput& in, bool& bit) {
    if (--flagsLeft_ < 0) {
        if (!nextFlags(in)) return false;
        // Seven, not eight, because one bit of the new byte is handed out right here.
        flagsLeft_ = 7;
    }
    bit = (flagBuf_ & 0x80) != 0;
    flagBuf_ <<= 1;
    return true;
}

bool Unpack15::literal(BitInput& in, Output& out) {
    in.ensure(16);
    // avrPlc_ settles near 256 times the average place, so the start value 0x3500 stands for place
    // 53 and selects variant 1.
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
            // Place 3 with low bits 7 gives 3 * 32 + 7 = 103.
            std::uint32_t distance = codes_->place[2].decode(in) << 5;
            distance |= in.read(5);
            return out.copy(distance, length);
        }
        // Place 0 is the escape in raw mode, so the real places are coded one higher.
        --place;
    } else {
        place &= 0xff;
        // The old count is tested, so the seventeenth literal in a row is the earliest to switch.
        // The flag byte must be used up too, or its remaining bits would be read after raw mode
        // ends.
        if (numHuf++ >= 16 && flagsLeft_ == 0) rawMode = true;
    }
    avrPlc_ += place;
    avrPlc_ -= avrPlc_ >> 8;
    nhfb += 16;
    // Halving the other weight lets the recent kind win: from 0x80 each, the eighth literal sets
    // nhfb to 0x90 and nlzb to 0x40.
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
        // Eight leading zeros mean the length is the whole 16-bit value; otherwise it is the
        // number of leading zeros. 0x1400 starts with 0001, so the length is 3 and four bits are
        // used. The loop ends because one of the top eight bits is set.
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
    // This still looks at the coded length, before the additions below.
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
    // Set only now, since the tests above need the previous threshold. It uses the averages saved
    // before this match changed them.
    maxDist3 = (oldAvr3 > 0xb0 || (avrPlc_ >= 0x2a00 && oldAvr2 < 0x40)) ? 0x7f00 : 0x2001;
    memory.remember(distance, length);
    return out.copy(distance, length);
}

bool Unpack15::shortMatch(BitInput& in, Output& out, MatchMemory& memory) {
    numHuf = 0;
    in.ensure(16);
    // After two repeats through selector 9, a single bit can ask for another. Literals and long
    // matches in between do not reset the count.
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
        // The used distance swaps with its neighbour in front; place 0 has none.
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
        // Written directly, so a repeat finds this match but the ring of four distances does not
        // get it.
        memory.lastDist = distance;
        memory.lastLength = length;
        return out.copy(distance, length);
    }
    // Selectors 10 to 13 reach back 1 to 4 distances. This must be read before remember() moves
    // the ring.
    std::uint32_t distance = memory.recent(selector - 9);
    in.ensure(16);
    std::uint32_t length = codes_->lengthA.decode(in) + 2;
    // Coded length 255 with selector 10 writes nothing and only switches the short codes.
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
    // The copies are not written back, so the caller's positions stay put, while `memory` does
    // change.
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
        // Needed on each turn, because escapes use bits without filling output.
        if (in.overrun()) return false;
        bool ok;
        if (rawMode) {
            ok = literal(in, out);
        } else {
            bool first, second;
            if (!takeFlag(in, first)) return false;
            if (first) {
                // The heavier kind costs one flag bit, the lighter one two (01), and a short match
                // is 00.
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

} // namespace dp::detail
