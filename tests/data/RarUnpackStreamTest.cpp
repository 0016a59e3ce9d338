// The RAR 2.0 decompressor on hand-made streams: each one shows a rule of the format or a fault
// the decoder must refuse, including the cases no genuine fixture has (four audio channels, a
// channel count that shrinks, matches that reach 1 MiB back through earlier solid members).
#include "data/RarUnpack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace dp {
namespace {

using Bytes = std::vector<std::uint8_t>;

class BitWriter {
  public:
    void put(std::uint32_t value, unsigned bits) {
        assert(bits <= 32);
        for (unsigned i = bits; i-- > 0;) {
            if (used % 8 == 0) data.push_back(0);
            if ((value >> i) & 1) data.back() |= std::uint8_t(0x80 >> (used % 8));
            ++used;
        }
    }
    const Bytes& bytes() const { return data; }

  private:
    Bytes data;
    std::size_t used = 0;
};

// Canonical prefix codes: shorter codes first, equal lengths in symbol order.
struct Code {
    std::uint32_t bits = 0;
    unsigned length = 0;
};

std::vector<Code> canonical(const std::vector<std::uint8_t>& lengths) {
    std::vector<Code> codes(lengths.size());
    std::uint32_t next = 0;
    for (unsigned len = 1; len <= 15; ++len, next <<= 1)
        for (std::size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] == len) codes[s] = {next++, len};
    return codes;
}

// Match lengths and distances of the format.
constexpr unsigned kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                      24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr unsigned kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                      2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
std::uint32_t distBase(unsigned d) {
    if (d < 4) return d;
    if (d < 34) return (2u | (d & 1)) << ((d - 2) / 2);
    return 131072 + (d - 34) * 65536;
}
unsigned distBits(unsigned d) {
    return d < 4 ? 0 : d < 34 ? (d - 2) / 2 : 16;
}

constexpr unsigned kMain = 298, kDist = 48, kRep = 28, kAudio = 257;

// Complete codes over every symbol, so any symbol can be written.
std::vector<std::uint8_t> allSymbolLengths() {
    std::vector<std::uint8_t> l(kMain + kDist + kRep);
    for (unsigned s = 0; s < 256; ++s)
        l[s] = 9;
    for (unsigned s = 256; s < 278; ++s)
        l[s] = 6;
    for (unsigned s = 278; s < kMain; ++s)
        l[s] = 7;
    for (unsigned d = 0; d < kDist; ++d)
        l[kMain + d] = d < 16 ? 5 : 6;
    for (unsigned r = 0; r < kRep; ++r)
        l[kMain + kDist + r] = r < 4 ? 4 : 5;
    return l;
}

std::vector<std::uint8_t> audioLengths(unsigned channels) {
    std::vector<std::uint8_t> l(kAudio * channels, 9);
    for (unsigned c = 0; c < channels; ++c)
        l[c * kAudio + 256] = 1;
    return l;
}

// Writes RAR 2.0 packed data: block headers with their tables, then symbols of those tables.
class Stream20 {
  public:
    // Table lengths go out through a pre-code of sixteen 4-bit codes, one per length change.
    // With `send` false nothing is written: the stream continues the tables of a solid member
    // before it.
    void tables(bool audio, unsigned channels, const std::vector<std::uint8_t>& lengths,
                bool keep = false, bool send = true) {
        if (send) {
            out.put(audio ? 1 : 0, 1);
            out.put(keep ? 1 : 0, 1);
            if (audio) out.put(channels - 1, 2);
            for (unsigned i = 0; i < 19; ++i)
                out.put(i < 16 ? 4 : 0, 4);
            if (!keep) previous.assign(lengths.size(), 0);
            previous.resize(lengths.size());
            for (std::size_t i = 0; i < lengths.size(); ++i)
                out.put((lengths[i] - previous[i]) & 15, 4);
        }
        previous = lengths;
        if (audio) {
            audioCodes.clear();
            for (unsigned c = 0; c < channels; ++c)
                audioCodes.push_back(canonical(std::vector<std::uint8_t>(
                    lengths.begin() + c * kAudio, lengths.begin() + (c + 1) * kAudio)));
        } else {
            main = canonical({lengths.begin(), lengths.begin() + kMain});
            dist = canonical({lengths.begin() + kMain, lengths.begin() + kMain + kDist});
            rep = canonical({lengths.begin() + kMain + kDist, lengths.end()});
        }
    }
    void lzTables(const std::vector<std::uint8_t>& lengths = allSymbolLengths(),
                  bool keep = false) {
        tables(false, 1, lengths, keep);
    }
    void continueLzTables(const std::vector<std::uint8_t>& lengths = allSymbolLengths()) {
        tables(false, 1, lengths, false, false);
    }

    void symbol(unsigned s) { write(main.at(s)); }
    void literal(std::uint8_t b) { symbol(b); }
    void literals(const std::string& s) {
        for (char c : s)
            literal(std::uint8_t(c));
    }
    // A match with an explicit distance (symbols 270..297).
    void match(unsigned length, std::uint32_t distance) {
        unsigned coded = length - (distance >= 0x2000) - (distance >= 0x40000) - 3;
        unsigned i = 27;
        while (kLengthBase[i] > coded)
            --i;
        symbol(270 + i);
        out.put(coded - kLengthBase[i], kLengthBits[i]);
        unsigned d = 47;
        while (distBase(d) > distance - 1)
            --d;
        write(dist.at(d));
        out.put(distance - 1 - distBase(d), distBits(d));
    }
    void newTables() { symbol(269); }
    void delta(unsigned channel, std::uint8_t d) { write(audioCodes.at(channel).at(d)); }
    void endAudioBlock(unsigned channel) { write(audioCodes.at(channel).at(256)); }
    void bits(std::uint32_t value, unsigned count) { out.put(value, count); }

    const Bytes& bytes() const { return out.bytes(); }

  private:
    void write(const Code& c) {
        ASSERT_NE(c.length, 0u) << "symbol has no code";
        out.put(c.bits, c.length);
    }

    BitWriter out;
    std::vector<std::uint8_t> previous;
    std::vector<Code> main, dist, rep;
    std::vector<std::vector<Code>> audioCodes;
};

struct Result {
    bool ok = false;
    std::string text;
};

Result unpack(RarUnpacker& u, const Bytes& packed, std::size_t size, bool solid = false,
              int version = 20) {
    Bytes out(size, 0xEE);
    Result r;
    r.ok = u.unpack(version, packed.data(), packed.size(), out.data(), size, solid);
    r.text.assign(out.begin(), out.end());
    return r;
}

TEST(RarUnpack20, LiteralsAndMatchesIncludingOverlap) {
    Stream20 s;
    s.lzTables();
    s.literals("abc");
    s.match(7, 3);  // overlapping copy: abcabca
    s.match(4, 10); // back to the start
    s.literal('!');
    RarUnpacker u;
    Result r = unpack(u, s.bytes(), 15);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.text, "abcabcabcaabca!");
}

TEST(RarUnpack20, LongDistancesGainLengthAsTheFormatSays) {
    // Distances from 0x2000 and from 0x40000 add one to the coded length each.
    const std::uint32_t distances[] = {0x1FFF, 0x2000, 0x3FFFF, 0x40000};
    for (std::uint32_t distance : distances) {
        SCOPED_TRACE(distance);
        Stream20 s;
        s.lzTables();
        std::string expected;
        for (std::uint32_t i = 0; i < distance; ++i) {
            std::uint8_t b = std::uint8_t(i * 7 + i / 251);
            s.literal(b);
            expected.push_back(char(b));
        }
        s.match(6, distance);
        expected += expected.substr(0, 6);
        RarUnpacker u;
        Result r = unpack(u, s.bytes(), expected.size());
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.text, expected);
    }
}

TEST(RarUnpack20, KeptTableIsSentAsChangesToTheLastOne) {
    std::vector<std::uint8_t> changed = allSymbolLengths();
    std::swap(changed['a'], changed[256]); // 'a' gets a 6-bit code, still complete
    Stream20 s;
    s.lzTables();
    s.literals("ab");
    s.newTables();
    s.lzTables(changed, true);
    s.literals("aab");
    RarUnpacker u;
    Result r = unpack(u, s.bytes(), 5);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.text, "abaab");
}

// Without weights yet (the first 32 bytes of a channel) each byte is the channel's previous
// byte minus the coded delta.
TEST(RarUnpack20, AudioChannelsInterleaveAndSwitchBackToLz) {
    Stream20 s;
    s.tables(true, 4, audioLengths(4));
    std::string expected;
    std::uint8_t last[4] = {};
    for (unsigned i = 0; i < 11; ++i) { // ends on channel 3
        unsigned c = i % 4;
        std::uint8_t d = std::uint8_t(0xFF - c); // +1, +2, +3, +4 per step
        s.delta(c, d);
        last[c] = std::uint8_t(last[c] - d);
        expected.push_back(char(last[c]));
    }
    // Two channels now: the current channel was 3 and must start again at 0.
    s.endAudioBlock(3);
    s.tables(true, 2, audioLengths(2));
    s.delta(0, 0xFF);
    expected.push_back(char(last[0] + 1));
    s.endAudioBlock(1);
    s.lzTables();
    s.match(4, 12);
    expected += expected.substr(expected.size() - 12, 4);

    RarUnpacker u;
    Result r = unpack(u, s.bytes(), expected.size());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.text, expected);
}

// The audio predictor as the format defines it, byte by byte: the deltas and the eleven error
// sums after every byte, the step every 32 bytes of the channel.
struct ReferenceChannel {
    int k[5] = {};
    int d[4] = {};
    int lastDelta = 0;
    int lastChar = 0;
    unsigned count = 0;
    unsigned dif[11] = {};

    std::uint8_t byteFor(std::uint8_t symbol, int& channelDelta) {
        d[3] = d[2];
        d[2] = d[1];
        d[1] = lastDelta - d[0];
        d[0] = lastDelta;
        const int predicted = ((8 * lastChar + k[0] * d[0] + k[1] * d[1] + k[2] * d[2] +
                                k[3] * d[3] + k[4] * channelDelta) >>
                               3) &
                              0xff;
        const auto byte = std::uint8_t(predicted - symbol);
        const int delta = int(std::int8_t(symbol)) * 8;
        const int terms[5] = {d[0], d[1], d[2], d[3], channelDelta};
        dif[0] += unsigned(std::abs(delta));
        for (int i = 0; i < 5; ++i) {
            dif[1 + 2 * i] += unsigned(std::abs(delta - terms[i]));
            dif[2 + 2 * i] += unsigned(std::abs(delta + terms[i]));
        }
        channelDelta = lastDelta = std::int8_t(std::uint8_t(byte - lastChar));
        lastChar = byte;
        if (++count % 32 == 0) {
            int best = 0;
            for (int i = 1; i < 11; ++i)
                if (dif[i] < dif[best]) best = i;
            std::fill(std::begin(dif), std::end(dif), 0u);
            if (best > 0) {
                int& w = k[(best - 1) / 2];
                if (best % 2 == 1 && w >= -16) --w;
                if (best % 2 == 0 && w < 16) ++w;
            }
        }
        return byte;
    }
};

// Long audio blocks of 1 to 4 channels (an LZ block between two of them), cut into solid
// members inside a block and inside a round of its channels: every byte comes out as the
// reference predictor has it, so the weights step at the same bytes by the same sums all the
// way, across block and member ends. The first two channels' symbols follow their last delta,
// so that one weight steps up, or down, window after window to its limit.
TEST(RarUnpack20, AudioBytesFollowTheReferencePredictorAcrossBlocksAndMembers) {
    struct Block {
        unsigned channels; // 0 for the LZ block
        unsigned bytes;
    };
    const Block blocks[] = {{2, 1500}, {0, 5}, {3, 1001}, {1, 700}, {4, 1303}, {2, 517}};
    const std::size_t cuts[] = {777, 2346, 3999, 5022}; // where a member ends

    ReferenceChannel ref[4];
    int channelDelta = 0;
    unsigned channel = 0;
    std::mt19937 random(20);
    std::size_t written = 0, cut = 0;
    auto symbolOf = [&](unsigned c) {
        const int last = ref[c].lastDelta / 8, noise = int(random() % 5) - 2;
        if (c < 2) return std::uint8_t((c == 0 ? -last : last) + noise);
        return std::uint8_t(c == 2 ? int(random() % 7) - 3 : int(random() % 256));
    };
    std::vector<Stream20> members(1);
    std::vector<std::string> expected(1);
    unsigned channels = 0; // of the block being written
    for (const Block& b : blocks) {
        Stream20* s = &members.back();
        if (channels != 0) s->endAudioBlock(channel);
        if (b.channels == 0) {
            s->lzTables();
            for (unsigned i = 0; i < b.bytes; ++i, ++written) {
                s->literal('L');
                expected.back() += 'L';
            }
            s->newTables();
            channels = 0;
            continue;
        }
        channels = b.channels;
        if (channel >= channels) channel = 0;
        s->tables(true, channels, audioLengths(channels));
        for (unsigned i = 0; i < b.bytes; ++i, ++written) {
            if (cut < std::size(cuts) && written == cuts[cut]) {
                ++cut;
                members.emplace_back();
                expected.emplace_back();
                s = &members.back();
                s->tables(true, channels, audioLengths(channels), false, false);
            }
            const std::uint8_t symbol = symbolOf(channel);
            s->delta(channel, symbol);
            expected.back() += char(ref[channel].byteFor(symbol, channelDelta));
            if (++channel == channels) channel = 0;
        }
    }
    ASSERT_EQ(members.size(), std::size(cuts) + 1);
    // Both limits were reached, so the decoder must have stopped there as well.
    int highest = 0, lowest = 0;
    for (const ReferenceChannel& c : ref) {
        highest = std::max(highest, *std::max_element(std::begin(c.k), std::end(c.k)));
        lowest = std::min(lowest, *std::min_element(std::begin(c.k), std::end(c.k)));
    }
    EXPECT_EQ(highest, 16);
    EXPECT_EQ(lowest, -17);

    RarUnpacker u;
    for (std::size_t m = 0; m < members.size(); ++m) {
        Result r = unpack(u, members[m].bytes(), expected[m].size(), m > 0);
        ASSERT_TRUE(r.ok) << "member " << m;
        ASSERT_EQ(r.text.size(), expected[m].size());
        for (std::size_t i = 0; i < r.text.size(); ++i)
            ASSERT_EQ(r.text[i], expected[m][i]) << "member " << m << ", byte " << i;
    }
}

struct FaultCase {
    const char* what;
    std::function<void(Stream20&)> write;
    std::size_t size;
};

TEST(RarUnpack20, RefusesDamagedStreams) {
    const FaultCase cases[] = {
        {"pre-code over-subscribed",
         [](Stream20& s) {
             s.bits(0, 2);
             for (int i = 0; i < 19; ++i)
                 s.bits(1, 4);
         },
         4},
        {"pre-code incomplete", // fifteen 4-bit codes; the table needs only those
         [](Stream20& s) {
             s.bits(0, 2);
             for (int i = 0; i < 19; ++i)
                 s.bits(i < 15 ? 4 : 0, 4);
             for (std::uint8_t l : allSymbolLengths())
                 s.bits(l, 4);
             s.continueLzTables();
             s.literals("abcd");
         },
         4},
        {"main table over-subscribed",
         [](Stream20& s) { s.lzTables(std::vector<std::uint8_t>(kMain + kDist + kRep, 1)); }, 4},
        {"distance table incomplete", // the literals after it need no distance
         [](Stream20& s) {
             auto l = allSymbolLengths();
             l[kMain + 2] = 0;
             s.lzTables(l);
             s.literals("abcd");
         },
         4},
        {"repeat of the previous length at the first entry",
         [](Stream20& s) {
             s.bits(0, 2);
             const unsigned pre[19] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 2, 3, 3};
             for (unsigned l : pre)
                 s.bits(l, 4);
             s.bits(0b00, 2); // symbol 16
             s.bits(0, 30);
         },
         4},
        {"table cut short",
         [](Stream20& s) {
             s.bits(0, 2);
             for (int i = 0; i < 19; ++i)
                 s.bits(i < 16 ? 4 : 0, 4);
             for (int i = 0; i < 100; ++i)
                 s.bits(4, 4);
         },
         4},
        {"no pre-code at all",
         [](Stream20& s) {
             for (int i = 0; i < 2 + 19 + 10; ++i)
                 s.bits(0, 4);
         },
         4},
        {"match before the first byte",
         [](Stream20& s) {
             s.lzTables();
             s.literals("abc");
             s.match(3, 4);
         },
         6},
        {"match past the end of the member",
         [](Stream20& s) {
             s.lzTables();
             s.literal('a');
             s.match(10, 1);
         },
         5},
        {"data ends before the member",
         [](Stream20& s) {
             s.lzTables();
             s.literals("abc");
         },
         4},
        {"match with no distance code",
         [](Stream20& s) {
             auto l = allSymbolLengths();
             for (unsigned d = 0; d < kDist; ++d)
                 l[kMain + d] = 0;
             s.lzTables(l);
             s.literal('a');
             s.symbol(270);
             s.bits(0, 24);
         },
         5},
        {"bit pattern outside a one-code table",
         [](Stream20& s) {
             std::vector<std::uint8_t> l(kMain + kDist + kRep, 0);
             l['a'] = 1; // code "0"; "1" decodes nothing
             s.lzTables(l);
             s.bits(0b001, 3);
             s.bits(0, 24);
         },
         3},
        {"audio table over-subscribed",
         [](Stream20& s) { s.tables(true, 1, std::vector<std::uint8_t>(kAudio, 8)); }, 4},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        Stream20 s;
        c.write(s);
        RarUnpacker u;
        EXPECT_FALSE(unpack(u, s.bytes(), c.size).ok);
        // The object is clean again: a good member decodes right after the failure.
        Stream20 good;
        good.lzTables();
        good.literals("ok");
        Result r = unpack(u, good.bytes(), 2, true);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.text, "ok");
    }
}

TEST(RarUnpack20, OneCodeTableDecodesItsOneSymbol) {
    std::vector<std::uint8_t> l(kMain + kDist + kRep, 0);
    l['a'] = 1;
    Stream20 s;
    s.lzTables(l);
    s.bits(0, 3);
    RarUnpacker u;
    Result r = unpack(u, s.bytes(), 3);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.text, "aaa");
}

TEST(RarUnpack, VersionsOutsideTheTwoSchemesFail) {
    Stream20 s;
    s.lzTables();
    s.literals("ok");
    for (int version : {0, 10, 14, 16, 19, 21, 25, 27, 29, 36}) {
        RarUnpacker u;
        EXPECT_FALSE(unpack(u, s.bytes(), 2, false, version).ok) << version;
    }
    for (int version : {20, 26}) {
        RarUnpacker u;
        EXPECT_TRUE(unpack(u, s.bytes(), 2, false, version).ok) << version;
    }
}

TEST(RarUnpack, EmptyMemberNeedsNoData) {
    RarUnpacker u;
    for (int version : {13, 15, 20, 26}) {
        EXPECT_TRUE(u.unpack(version, nullptr, 0, nullptr, 0, false));
        EXPECT_TRUE(u.unpack(version, nullptr, 0, nullptr, 0, true));
    }
}

// RAR 1.5 streams from a clean state: literals use the second place code, flags bytes and
// long-match distances code a place (0..255) in their tables; the codes also have a place 256.
namespace lz15 {
void flagsPlace(BitWriter& w, unsigned place) {
    // Places 0..1 have 5-bit codes, 2..6 6 bits, 7..52 7, 53..116 8, 117..232 9, 233..256 10.
    const unsigned first[] = {0, 2, 7, 53, 117, 233, 257};
    std::uint32_t code = 0;
    for (unsigned k = 0; k < 6; ++k, code = (code + first[k] - first[k - 1]) << 1)
        if (place < first[k + 1]) return w.put(code + place - first[k], 5 + k);
}
void literalZero(BitWriter& w) {
    w.put(0, 5);
} // place 0: byte value 0 at first
} // namespace lz15

TEST(RarUnpack15, RefusesPlacesPastTheTables) {
    // Flags byte 0xFF (place 1): eight literals; then the next flags byte at place 256.
    BitWriter flags;
    lz15::flagsPlace(flags, 1);
    for (int i = 0; i < 8; ++i)
        lz15::literalZero(flags);
    lz15::flagsPlace(flags, 256);
    flags.put(0, 32);
    RarUnpacker u;
    EXPECT_TRUE(unpack(u, flags.bytes(), 8, false, 15).ok);
    EXPECT_FALSE(unpack(u, flags.bytes(), 10, false, 15).ok);

    // Flags 101 (place 96): a literal, then a long match of raw length 0 whose distance place
    // is coded with the first place code: 12 one-bits are place 256, four zero-bits place 0.
    for (bool pastTheTable : {false, true}) {
        BitWriter w;
        lz15::flagsPlace(w, 96);
        lz15::literalZero(w);
        w.put(1, 1);
        if (pastTheTable)
            w.put(0xFFF, 12);
        else
            w.put(0, 4);
        w.put(1, 7); // distance 1; distances up to 256 add 8 to the length: 11 bytes
        w.put(0, 32);
        Result r = unpack(u, w.bytes(), 12, false, 15);
        EXPECT_EQ(r.ok, !pastTheTable);
        if (r.ok) {
            EXPECT_EQ(r.text, std::string(12, '\0'));
        }
    }
    EXPECT_FALSE(unpack(u, Bytes{}, 8, false, 13).ok);
}

// Solid members: the next member starts without tables and reaches into the previous ones.
TEST(RarUnpackSolid, MembersContinueTablesAndWindow) {
    Stream20 first;
    first.lzTables();
    first.literals("abcde");
    Stream20 second;
    second.continueLzTables();
    second.match(5, 5);
    second.literal('!');
    Stream20 tooFar;
    tooFar.continueLzTables();
    tooFar.match(2, 6);

    RarUnpacker u;
    ASSERT_TRUE(unpack(u, first.bytes(), 5).ok);
    Result r = unpack(u, second.bytes(), 6, true);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.text, "abcde!");
    // 11 bytes written so far: distance 11 is the first of them, 12 is before it.
    Stream20 reach;
    reach.continueLzTables();
    reach.match(3, 11);
    r = unpack(u, reach.bytes(), 3, true);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.text, "abc");
    Stream20 before;
    before.continueLzTables();
    before.match(3, 15);
    EXPECT_FALSE(unpack(u, before.bytes(), 3, true).ok);

    // Not solid: the same reach into an earlier member is a match before the first byte.
    Stream20 alone;
    alone.lzTables();
    alone.match(5, 5);
    ASSERT_TRUE(unpack(u, first.bytes(), 5).ok);
    EXPECT_FALSE(unpack(u, alone.bytes(), 5, false).ok);
}

TEST(RarUnpackSolid, AFailedMemberLeavesNothingForTheNext) {
    Stream20 first;
    first.lzTables();
    first.literals("abcde");
    Stream20 broken;
    broken.continueLzTables();
    broken.literal('x');
    broken.match(50, 1); // past the end
    Stream20 next;
    next.continueLzTables();
    next.match(5, 5);

    RarUnpacker u;
    ASSERT_TRUE(unpack(u, first.bytes(), 5).ok);
    EXPECT_FALSE(unpack(u, broken.bytes(), 10, true).ok);
    // Neither the window nor the tables survive: the solid member decodes exactly as it would
    // on a fresh object (both fail), not from what the failed member half built.
    Result afterFailure = unpack(u, next.bytes(), 5, true);
    RarUnpacker fresh;
    Result onFresh = unpack(fresh, next.bytes(), 5, true);
    EXPECT_FALSE(afterFailure.ok);
    EXPECT_EQ(afterFailure.ok, onFresh.ok);
}

TEST(RarUnpackSolid, TablesChangedAfterTheLastByteServeTheNextMember) {
    std::vector<std::uint8_t> changed = allSymbolLengths();
    std::swap(changed['a'], changed[256]);
    Stream20 first;
    first.lzTables();
    first.literals("xy");
    first.newTables(); // after the member's last byte
    first.lzTables(changed);
    Stream20 second;
    second.continueLzTables(changed);
    second.literals("aa");

    RarUnpacker u;
    ASSERT_TRUE(unpack(u, first.bytes(), 2).ok);
    Result r = unpack(u, second.bytes(), 2, true);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.text, "aa");
}

// Fills `size` bytes: `period` distinct literals, then matches that repeat them.
void fill(Stream20& s, std::string& all, std::size_t size, unsigned period, unsigned offset) {
    for (unsigned i = 0; i < period; ++i) {
        s.literal(std::uint8_t(i + offset));
        all.push_back(char(i + offset));
    }
    for (std::size_t left = size - period; left > 0;) {
        if (left < 3) {
            s.literal(std::uint8_t(all[all.size() - period]));
            all.push_back(all[all.size() - period]);
            --left;
            continue;
        }
        unsigned n = unsigned(std::min<std::size_t>(left, 258));
        s.match(n, period);
        for (unsigned i = 0; i < n; ++i)
            all.push_back(all[all.size() - period]);
        left -= n;
    }
}

TEST(RarUnpackSolid, MatchesReachOneMebibyteBackAcrossMembers) {
    // Two members of 700000 bytes, so the kept window wraps; then matches up to the largest
    // distance the format can code (1 MiB) land on the right bytes.
    std::string all;
    Stream20 a;
    a.lzTables();
    fill(a, all, 700000, 251, 0);
    Stream20 b;
    b.continueLzTables();
    fill(b, all, 700000, 241, 7);
    Stream20 c;
    c.continueLzTables();
    std::string expected;
    for (std::uint32_t distance : {1048576u, 1000000u, 700001u, 700000u, 3u}) {
        c.match(100, distance);
        for (int i = 0; i < 100; ++i) {
            char ch = all[all.size() - distance];
            all.push_back(ch);
            expected.push_back(ch);
        }
    }

    RarUnpacker u;
    ASSERT_TRUE(unpack(u, a.bytes(), 700000).ok);
    ASSERT_TRUE(unpack(u, b.bytes(), 700000, true).ok);
    Result r = unpack(u, c.bytes(), expected.size(), true);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.text, expected);
}

} // namespace
} // namespace dp
