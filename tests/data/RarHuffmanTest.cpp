// The RAR 2.0 Huffman decoder's tables (a root table and second tables for codes longer than its
// index) against the canonical code written bit by bit: every symbol of random complete codes up
// to the 15-bit limit, and the incomplete and broken sets.
#include "data/RarUnpackBits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace dp::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Writer {
    Bytes data;
    std::size_t used = 0;
    void put(std::uint32_t value, unsigned bits) {
        for (unsigned i = bits; i-- > 0; ++used) {
            if (used % 8 == 0) data.push_back(0);
            if ((value >> i) & 1) data.back() |= std::uint8_t(0x80 >> (used % 8));
        }
    }
};

// Canonical codes of `lengths`: shorter first, equal lengths in symbol order.
std::vector<std::uint32_t> canonical(const std::vector<std::uint8_t>& lengths) {
    std::vector<std::uint32_t> codes(lengths.size());
    std::uint32_t code = 0;
    for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
        for (std::size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] == len) codes[s] = code++;
        code <<= 1;
    }
    return codes;
}

// A complete code of `used` symbols among `count`, made by splitting random leaves of a tree
// no deeper than 15, so long codes are common.
std::vector<std::uint8_t> randomComplete(std::mt19937& random, unsigned count, unsigned used) {
    std::vector<std::uint8_t> leaves = {1, 1};
    while (leaves.size() < used) {
        std::size_t at = random() % leaves.size();
        if (leaves[at] >= kMaxCodeLength) continue;
        leaves[at]++;
        leaves.push_back(leaves[at]);
    }
    std::vector<std::uint8_t> lengths(count, 0);
    std::copy(leaves.begin(), leaves.end(), lengths.begin());
    std::shuffle(lengths.begin(), lengths.end(), random);
    return lengths;
}

TEST(RarHuffman, EverySymbolOfRandomCompleteCodesDecodes) {
    std::mt19937 random(26);
    const unsigned sizes[][2] = {{19, 19},   {28, 20},  {48, 48}, {257, 257},
                                 {298, 298}, {298, 40}, {2, 2},   {257, 3}};
    for (int round = 0; round < 40; ++round) {
        for (const auto& size : sizes) {
            const auto lengths = randomComplete(random, size[0], size[1]);
            SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(size[1]) +
                         " of " + std::to_string(size[0]) + " symbols");
            const auto codes = canonical(lengths);
            HuffmanCode code;
            ASSERT_TRUE(code.build(lengths.data(), size[0]));

            std::vector<unsigned> message;
            for (unsigned s = 0; s < size[0]; ++s)
                if (lengths[s] != 0) message.push_back(s);
            for (int i = 0; i < 200; ++i)
                message.push_back(message[random() % size[1]]);
            Writer w;
            for (unsigned s : message)
                w.put(codes[s], lengths[s]);
            BitInput in;
            in.start(w.data.data(), w.data.size());
            for (unsigned s : message) {
                in.ensure(16);
                ASSERT_EQ(code.decode(in), int(s));
            }
            EXPECT_EQ(in.bytesLeft(), w.used % 8 == 0 ? 0u : 1u);
        }
    }
}

TEST(RarHuffman, IncompleteAndBrokenSets) {
    const Bytes ones = {0xff, 0xff, 0xff, 0xff};
    const Bytes zeros = {0, 0, 0, 0};
    auto first = [](const HuffmanCode& code, const Bytes& bits) {
        BitInput in;
        in.start(bits.data(), bits.size());
        in.ensure(16);
        return code.decode(in);
    };
    HuffmanCode code;
    // No codes: nothing decodes.
    std::vector<std::uint8_t> none(20, 0);
    ASSERT_TRUE(code.build(none.data(), 20));
    EXPECT_EQ(first(code, zeros), -1);
    EXPECT_EQ(first(code, ones), -1);
    // One code, short or longer than the root table: its pattern decodes, the rest does not.
    for (std::uint8_t len : {1, 9, 10, 11, 15}) {
        std::vector<std::uint8_t> single(20, 0);
        single[7] = len;
        ASSERT_TRUE(code.build(single.data(), 20)) << int(len);
        EXPECT_EQ(first(code, zeros), 7) << int(len);
        EXPECT_EQ(first(code, ones), -1) << int(len);
    }
    // Over-subscribed, and incomplete with two codes: refused, and the code decodes nothing.
    const std::vector<std::uint8_t> over = {1, 1, 1};
    const std::vector<std::uint8_t> gap = {1, 2};
    for (const auto& bad : {over, gap}) {
        EXPECT_FALSE(code.build(bad.data(), unsigned(bad.size())));
        EXPECT_EQ(first(code, zeros), -1);
        EXPECT_EQ(first(code, ones), -1);
    }
}

} // namespace
} // namespace dp::detail
