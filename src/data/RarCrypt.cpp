/*
 * Implements the RAR 1.3, 1.5 and 2.0 ciphers and the checksums that verify extracted data. A key
 * object derives its schedule from the password once; a cipher object copies the part that changes
 * and moves it on with the data, so a stream must be fed in order from its first byte. The 2.0
 * cipher also reads fixed tables in the schedule, which must therefore outlive it unless it made
 * its own. Its decryption has scalar, AVX2 and AVX-512 ways that give the same bytes and leave the
 * same keys, so one call can pass from one to the next.
 */
#include "data/RarCrypt.h"

#include "data/Secret.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

namespace dp {

namespace {

// Builds the reflected CRC-32 table at compile time by passing each byte value through eight shift
// steps. For 128, seven even steps shift it down to 1 and the eighth yields 0xEDB88320, which is
// entry 128.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

// Serves the key set-ups and ciphers, which need single entries; whole buffers are summed by zlib
// in rarCrc32.
constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

// The permutation every RAR 2.0 key starts from before the password shuffles it.
constexpr std::uint8_t kInitialSubst20[256] = {
    0xD7, 0x13, 0x95, 0x23, 0x49, 0xC5, 0xC0, 0xCD, 0xF9, 0x1C, 0x10, 0x77, 0x30, 0xDD, 0x02, 0x2A,
    0xE8, 0x01, 0xB1, 0xE9, 0x0E, 0x58, 0xDB, 0x19, 0xDF, 0xC3, 0xF4, 0x5A, 0x57, 0xEF, 0x99, 0x89,
    0xFF, 0xC7, 0x93, 0x46, 0x5C, 0x42, 0xF6, 0x0D, 0xD8, 0x28, 0x3E, 0x1D, 0xD9, 0xE6, 0x56, 0x06,
    0x47, 0x18, 0xAB, 0xC4, 0x65, 0x71, 0xDA, 0x7B, 0x5D, 0x5B, 0xA3, 0xB2, 0xCA, 0x43, 0x2C, 0xEB,
    0x6B, 0xFA, 0x4B, 0xEA, 0x31, 0xA7, 0x7D, 0xD3, 0x53, 0x72, 0x9D, 0x90, 0x20, 0xC1, 0x8F, 0x24,
    0x9E, 0x7C, 0xF7, 0xBB, 0x59, 0xD6, 0x8D, 0x2F, 0x79, 0xE4, 0x3D, 0x82, 0xD5, 0xC2, 0xAE, 0xFB,
    0x61, 0x6E, 0x36, 0xE5, 0x73, 0x39, 0x98, 0x5E, 0x69, 0xF3, 0xD4, 0x37, 0xD1, 0xF5, 0x3F, 0x0B,
    0xA4, 0xC8, 0x1F, 0x9C, 0x51, 0xB0, 0xE3, 0x15, 0x4C, 0x63, 0x8B, 0xBC, 0x7F, 0x11, 0xF8, 0x33,
    0xCF, 0x78, 0xBD, 0xD2, 0x08, 0xE2, 0x29, 0x48, 0xB7, 0xCB, 0x87, 0xA5, 0xA6, 0x3C, 0x62, 0x07,
    0x7A, 0x26, 0x9B, 0xAA, 0x45, 0xAC, 0xFC, 0xEE, 0x27, 0x86, 0x3B, 0x80, 0xEC, 0x1B, 0xF0, 0x50,
    0x83, 0x03, 0x55, 0xCE, 0x91, 0x4F, 0x9A, 0x8E, 0x9F, 0xDC, 0xC9, 0x85, 0x4A, 0x40, 0x14, 0x81,
    0xE0, 0xB9, 0x8A, 0x67, 0xAD, 0xB6, 0x2B, 0x22, 0xFE, 0x52, 0xC6, 0x97, 0xE7, 0xB4, 0x3A, 0x0A,
    0x76, 0x1A, 0x66, 0x0C, 0x32, 0x84, 0x16, 0xBF, 0x88, 0x6F, 0xA2, 0xB3, 0x2D, 0x04, 0x94, 0x6C,
    0xA1, 0x38, 0x4E, 0x7E, 0xF2, 0xDE, 0x0F, 0xAF, 0x92, 0x17, 0x21, 0xF1, 0xB5, 0xBE, 0x4D, 0xE1,
    0x00, 0x2E, 0xA9, 0xBA, 0x44, 0x5F, 0xED, 0x41, 0x35, 0xD0, 0xFD, 0xA8, 0x09, 0x12, 0x64, 0x34,
    0x74, 0xB8, 0xA0, 0x60, 0x6D, 0x25, 0x1E, 0x6A, 0x8C, 0x68, 0x96, 0x05, 0xCC, 0x75, 0x70, 0x54,
};

constexpr std::uint32_t kInitialKeys20[4] = {0xD3A3B879u, 0x3F6D12F7u, 0x7515A235u, 0xA4E7F123u};
// Must stay a multiple of four. Decryption takes the keys in groups from 3 down to 0, which
// mirrors encryption only if its last round used key 3, as round 31 does.
constexpr int kRounds20 = 32;

// The operand widens to int, so the cast is what drops the bits shifted above 16: 0x0001 turned by
// 1 becomes 0x8000.
std::uint16_t rotateRight16(std::uint16_t v, int n) {
    return std::uint16_t((v >> n) | (v << (16 - n)));
}
// `n` must lie in 1 to 31, since a shift by 32 is undefined.
std::uint32_t rotateLeft32(std::uint32_t v, int n) {
    return (v << n) | (v >> (32 - n));
}

// Built byte by byte, so neither alignment nor the host's byte order matters: 78 56 34 12 in
// memory loads as 0x12345678.
std::uint32_t loadLE32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
void storeLE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

// RarKey20 reads the password in pairs, so an odd length asks for one byte too many: with three
// characters, index 3 gives 0. A string_view promises no terminator to read there.
std::uint8_t passwordByte(std::string_view password, std::size_t i) {
    // Past the end the key setup reads the text's terminating zero.
    return i < password.size() ? std::uint8_t(password[i]) : 0;
}

using SubstWords = std::uint32_t[4][256];

// Table n holds the byte substitution already shifted to byte n, so four loads joined with OR
// replace each byte of the word where it stands.
std::uint32_t substitute(const SubstWords& t, std::uint32_t v) {
    return t[0][v & 0xFF] | t[1][(v >> 8) & 0xFF] | t[2][(v >> 16) & 0xFF] | t[3][v >> 24];
}

// The keys move on with each block's ciphertext: byte n of the block feeds key n % 4.
void advanceKeys(std::uint32_t key[4], const std::uint8_t* cipherBlock) {
    // Must be given ciphertext in both directions: the output after encrypting a block, the input
    // before decryption overwrites it. Bytes 1, 5, 9 and 13, for example, all go into key 1.
    for (int n = 0; n < 4; ++n)
        key[n] ^= kCrcTable[cipherBlock[n]] ^ kCrcTable[cipherBlock[n + 4]] ^
                  kCrcTable[cipherBlock[n + 8]] ^ kCrcTable[cipherBlock[n + 12]];
}

// One Feistel round maps (A, B, C, D) to (C, D, A ^ F(C, D, K), B ^ G(C, D, K)) with round i
// taking key i % 4; a block's output is C, D, A, B, each XORed with the keys. Decryption runs
// the rounds in the opposite order on the same shape.
void encryptBlock(const SubstWords& t, const std::uint32_t key[4], std::uint8_t* block) {
    std::uint32_t a = loadLE32(block) ^ key[0];
    std::uint32_t b = loadLE32(block + 4) ^ key[1];
    std::uint32_t c = loadLE32(block + 8) ^ key[2];
    std::uint32_t d = loadLE32(block + 12) ^ key[3];
    for (int round = 0; round < kRounds20; ++round) {
        const std::uint32_t k = key[round & 3];
        // Both new words depend on `c`, `d` and the key alone, and `c` and `d` pass on unchanged
        // as the next `a` and `b`. That lets decryption recompute the same two values and XOR them
        // away.
        const std::uint32_t ta = a ^ substitute(t, (c + rotateLeft32(d, 11)) ^ k);
        const std::uint32_t tb = b ^ substitute(t, (d ^ rotateLeft32(c, 17)) + k);
        a = c;
        b = d;
        c = ta;
        d = tb;
    }
    // The halves are stored swapped, `c` and `d` first. Decryption therefore loads the last
    // round's results as its `a` and `b` and the words that produced them as its `c` and `d`, and
    // can use the same round code.
    storeLE32(block, c ^ key[0]);
    storeLE32(block + 4, d ^ key[1]);
    storeLE32(block + 8, a ^ key[2]);
    storeLE32(block + 12, b ^ key[3]);
}

// Decrypts `lanes` consecutive blocks at once. Their keys are known before any of them is
// decrypted (they follow from the ciphertext alone), so the blocks' rounds are independent and
// interleave: the processor works on one lane while another waits for its table loads.
template <std::size_t lanes>
void decryptBlocks(const SubstWords& t, const std::uint32_t (&keys)[lanes][4],
                   const std::uint8_t* in, std::uint8_t* out) {
    std::uint32_t a[lanes], b[lanes], c[lanes], d[lanes];
    for (std::size_t l = 0; l < lanes; ++l) {
        a[l] = loadLE32(in + 16 * l) ^ keys[l][0];
        b[l] = loadLE32(in + 16 * l + 4) ^ keys[l][1];
        c[l] = loadLE32(in + 16 * l + 8) ^ keys[l][2];
        d[l] = loadLE32(in + 16 * l + 12) ^ keys[l][3];
    }
    // Eight groups of four make the 32 rounds, with keys 3, 2, 1, 0 in each: the exact reverse of
    // encryption's `round & 3`.
    for (int group = 0; group < kRounds20 / 4; ++group) {
#pragma GCC unroll 4
        for (int n = 3; n >= 0; --n) {
#pragma GCC unroll 8
            for (std::size_t l = 0; l < lanes; ++l) {
                const std::uint32_t k = keys[l][n];
                const std::uint32_t ta = a[l] ^ substitute(t, (c[l] + rotateLeft32(d[l], 11)) ^ k);
                const std::uint32_t tb = b[l] ^ substitute(t, (d[l] ^ rotateLeft32(c[l], 17)) + k);
                a[l] = c[l];
                b[l] = d[l];
                c[l] = ta;
                d[l] = tb;
            }
        }
    }
    for (std::size_t l = 0; l < lanes; ++l) {
        storeLE32(out + 16 * l, c[l] ^ keys[l][0]);
        storeLE32(out + 16 * l + 4, d[l] ^ keys[l][1]);
        storeLE32(out + 16 * l + 8, a[l] ^ keys[l][2]);
        storeLE32(out + 16 * l + 12, b[l] ^ keys[l][3]);
    }
}

// Decrypts `lanes` blocks from `key` on and leaves `key` as the block after them needs it. The
// ciphertext is read whole before anything is written, so `in` may equal `out`.
template <std::size_t lanes>
void decryptRun(const SubstWords& t, std::uint32_t key[4], std::uint32_t (&keys)[lanes][4],
                const std::uint8_t* in, std::uint8_t* out) {
    // Each lane gets its keys before its own ciphertext moves them on: lane 0 uses the keys as
    // they came in, lane 1 those after block 0, and so on. The caller supplies `keys` so that it
    // can wipe the array once after many runs.
    for (std::size_t l = 0; l < lanes; ++l) {
        std::memcpy(keys[l], key, sizeof keys[l]);
        advanceKeys(key, in + 16 * l);
    }
    decryptBlocks<lanes>(t, keys, in, out);
}

#if defined(__x86_64__)
// Key word n of block l of a run into laneKeys[n][l], as the vector ways load them; leaves
// `key` as the block after the run needs it.
template <std::size_t lanes>
void spreadKeys(std::uint32_t key[4], const std::uint8_t* run,
                std::uint32_t (&laneKeys)[4][lanes]) {
    // The layout is turned round so that one vector load fetches the same key word for every lane:
    // laneKeys[2][5] is word 2 for block 5.
    for (std::size_t l = 0; l < lanes; ++l) {
        for (int n = 0; n < 4; ++n)
            laneKeys[n][l] = key[n];
        advanceKeys(key, run + 16 * l);
    }
}

#define DP_WIDE_CIPHER 1
// Lets single functions use these instructions while the rest of the file is built for the base
// processor. Such a function may run only after the matching detection succeeded, or it stops on
// an illegal instruction.
#define DP_WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))

constexpr std::size_t kWideLanes = 16;

// Sixteen blocks at once: lane l of each vector holds one word of block l, so a round is a few
// vector operations for all of them, and the byte substitution is two 128-byte table
// permutations chosen between by each byte's top bit.
DP_WIDE_TARGET void decryptWide(const RarKey20& schedule, std::uint32_t key[4],
                                const std::uint8_t* in, std::uint8_t* out, std::size_t groups) {
    // These loads need `subst` on a 64-byte boundary. The four vectors together hold its 256
    // entries.
    const __m512i t0 = _mm512_load_si512(schedule.subst);
    const __m512i t1 = _mm512_load_si512(schedule.subst + 64);
    const __m512i t2 = _mm512_load_si512(schedule.subst + 128);
    const __m512i t3 = _mm512_load_si512(schedule.subst + 192);
    // Indices count 4-byte words, and a block is four words: index 60 is byte 240, the start of
    // block 15.
    const __m512i words =
        _mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60);
    // The masked forms, all lanes on: GCC warns about the undefined start value of the plain ones.
    const __m512i zero = _mm512_setzero_si512();
    auto gather = [&](const std::uint8_t* p) DP_WIDE_TARGET {
        return _mm512_mask_i32gather_epi32(zero, 0xFFFF, words, p, 4);
    };
    // The rotate count is part of the instruction and must be a compile-time constant, so it comes
    // in as a type rather than a value.
    auto rol = [](__m512i x, auto bits) DP_WIDE_TARGET {
        return _mm512_maskz_rol_epi32(0xFFFF, x, decltype(bits)::value);
    };
    auto substitute16 = [&](__m512i x) DP_WIDE_TARGET {
        // The permutation looks at the low seven bits of each index byte and ignores the top one.
        // Byte 0x85 fetches entry 5 from the lower half and entry 133 from the upper; its top bit
        // then chooses the upper, which is entry 0x85 of the whole table.
        const __m512i low = _mm512_permutex2var_epi8(t0, x, t1);
        const __m512i high = _mm512_permutex2var_epi8(t2, x, t3);
        return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
    };
    alignas(64) std::uint32_t laneKeys[4][kWideLanes];
    for (std::size_t g = 0; g < groups; ++g) {
        const std::uint8_t* src = in + g * kWideLanes * 16;
        std::uint8_t* dst = out + g * kWideLanes * 16;
        // Reads the ciphertext of all sixteen blocks before anything is stored, which is what
        // allows `in` to equal `out`.
        spreadKeys(key, src, laneKeys);
        __m512i k[4];
        for (int n = 0; n < 4; ++n)
            k[n] = _mm512_load_si512(laneKeys[n]);
        __m512i a = _mm512_xor_si512(gather(src), k[0]);
        __m512i b = _mm512_xor_si512(gather(src + 4), k[1]);
        __m512i c = _mm512_xor_si512(gather(src + 8), k[2]);
        __m512i d = _mm512_xor_si512(gather(src + 12), k[3]);
        for (int group = 0; group < kRounds20 / 4; ++group) {
            for (int n = 3; n >= 0; --n) {
                const __m512i x1 = _mm512_xor_si512(
                    _mm512_add_epi32(c, rol(d, std::integral_constant<int, 11>())), k[n]);
                const __m512i x2 = _mm512_add_epi32(
                    _mm512_xor_si512(d, rol(c, std::integral_constant<int, 17>())), k[n]);
                const __m512i ta = _mm512_xor_si512(a, substitute16(x1));
                const __m512i tb = _mm512_xor_si512(b, substitute16(x2));
                a = c;
                b = d;
                c = ta;
                d = tb;
            }
        }
        // Written back in the order `c`, `d`, `a`, `b`, as in encryptBlock; each scatter stores
        // one word into all sixteen blocks.
        _mm512_i32scatter_epi32(dst, words, _mm512_xor_si512(c, k[0]), 4);
        _mm512_i32scatter_epi32(dst + 4, words, _mm512_xor_si512(d, k[1]), 4);
        _mm512_i32scatter_epi32(dst + 8, words, _mm512_xor_si512(a, k[2]), 4);
        _mm512_i32scatter_epi32(dst + 12, words, _mm512_xor_si512(b, k[3]), 4);
    }
    wipeSecret(laneKeys, sizeof laneKeys);
}

bool detectWide() {
    __builtin_cpu_init();
    // decryptWide uses instructions from all three sets, so having two of them is not enough.
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
}

#define DP_AVX2_TARGET __attribute__((target("avx2")))

constexpr std::size_t kAvx2Lanes = 8;

// Eight blocks at once, lane l of each vector one word of block l, as in decryptWide. AVX2 has
// no byte permutation wider than sixteen entries, so the substitution looks each byte's low
// nibble up in all sixteen rows of the table and picks the row by the high nibble's four bits,
// a tree of fifteen blends.
DP_AVX2_TARGET void decryptAvx2(const RarKey20& schedule, std::uint32_t key[4],
                                const std::uint8_t* in, std::uint8_t* out, std::size_t groups) {
    // The byte shuffle looks only within its own 128-bit half, so each 16-byte row is copied into
    // both halves.
    __m256i rows[16];
    for (int h = 0; h < 16; ++h)
        rows[h] = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(schedule.subst + 16 * h)));
    const __m256i lowNibble = _mm256_set1_epi8(0x0F);
    const __m256i words = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
    auto gather = [&](const std::uint8_t* p) DP_AVX2_TARGET {
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(p), words, 4);
    };
    auto rol = [](__m256i x, auto bits) DP_AVX2_TARGET {
        // AVX2 has no rotate instruction, so two shifts are joined.
        constexpr int n = decltype(bits)::value;
        return _mm256_or_si256(_mm256_slli_epi32(x, n), _mm256_srli_epi32(x, 32 - n));
    };
    auto substitute8 = [&](__m256i x) DP_AVX2_TARGET {
        // The shuffle returns zero for an index byte with its top bit set, so the high nibble must
        // be cleared first.
        const __m256i low = _mm256_and_si256(x, lowNibble);
        // A blend takes its second operand where the mask byte's top bit is set: bit 4 of
        // each byte moved up to bit 7 picks the odd row of a pair, and so on up to bit 7.
        const __m256i bit4 = _mm256_slli_epi16(x, 3);
        // There is no shift by bytes, so 16-bit units are shifted. Bits that cross from the lower
        // byte land at the bottom of the upper one and never reach bit 7, the only bit a blend
        // reads.
        const __m256i bit5 = _mm256_slli_epi16(x, 2);
        const __m256i bit6 = _mm256_slli_epi16(x, 1);
        __m256i pairs[8];
        for (int i = 0; i < 8; ++i)
            pairs[i] = _mm256_blendv_epi8(_mm256_shuffle_epi8(rows[2 * i], low),
                                          _mm256_shuffle_epi8(rows[2 * i + 1], low), bit4);
        __m256i quads[4];
        for (int i = 0; i < 4; ++i)
            quads[i] = _mm256_blendv_epi8(pairs[2 * i], pairs[2 * i + 1], bit5);
        // For byte 0xB6 the low nibble fetches entry 6 of every row. Bit 4 is set and keeps the
        // odd rows, bit 5 the odd pairs, bit 6 is clear and keeps the even quads, and bit 7 takes
        // the upper half: row 11, entry 6, which is table entry 182 or 0xB6.
        const __m256i lower = _mm256_blendv_epi8(quads[0], quads[1], bit6);
        const __m256i upper = _mm256_blendv_epi8(quads[2], quads[3], bit6);
        return _mm256_blendv_epi8(lower, upper, x);
    };
    alignas(32) std::uint32_t laneKeys[4][kAvx2Lanes];
    alignas(32) std::uint32_t result[4][kAvx2Lanes];
    for (std::size_t g = 0; g < groups; ++g) {
        const std::uint8_t* src = in + g * kAvx2Lanes * 16;
        std::uint8_t* dst = out + g * kAvx2Lanes * 16;
        spreadKeys(key, src, laneKeys);
        __m256i k[4];
        for (int n = 0; n < 4; ++n)
            k[n] = _mm256_load_si256(reinterpret_cast<const __m256i*>(laneKeys[n]));
        __m256i a = _mm256_xor_si256(gather(src), k[0]);
        __m256i b = _mm256_xor_si256(gather(src + 4), k[1]);
        __m256i c = _mm256_xor_si256(gather(src + 8), k[2]);
        __m256i d = _mm256_xor_si256(gather(src + 12), k[3]);
        for (int group = 0; group < kRounds20 / 4; ++group) {
            for (int n = 3; n >= 0; --n) {
                const __m256i x1 = _mm256_xor_si256(
                    _mm256_add_epi32(c, rol(d, std::integral_constant<int, 11>())), k[n]);
                const __m256i x2 = _mm256_add_epi32(
                    _mm256_xor_si256(d, rol(c, std::integral_constant<int, 17>())), k[n]);
                const __m256i ta = _mm256_xor_si256(a, substitute8(x1));
                const __m256i tb = _mm256_xor_si256(b, substitute8(x2));
                a = c;
                b = d;
                c = ta;
                d = tb;
            }
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(result[0]), _mm256_xor_si256(c, k[0]));
        _mm256_store_si256(reinterpret_cast<__m256i*>(result[1]), _mm256_xor_si256(d, k[1]));
        _mm256_store_si256(reinterpret_cast<__m256i*>(result[2]), _mm256_xor_si256(a, k[2]));
        _mm256_store_si256(reinterpret_cast<__m256i*>(result[3]), _mm256_xor_si256(b, k[3]));
        // AVX2 can gather but not scatter, so the four result vectors go through memory and are
        // dealt out again word by word, turning lanes back into blocks.
        for (std::size_t l = 0; l < kAvx2Lanes; ++l)
            for (int n = 0; n < 4; ++n)
                storeLE32(dst + 16 * l + 4 * n, result[n][l]);
    }
    // Besides the keys, `result` holds decrypted data and `rows` the table made from the password,
    // so these go as well.
    wipeSecret(laneKeys, sizeof laneKeys);
    wipeSecret(result, sizeof result);
    wipeSecret(rows, sizeof rows);
}

bool detectAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#else
#define DP_WIDE_CIPHER 0
[[maybe_unused]] constexpr std::size_t kWideLanes = 16;
[[maybe_unused]] constexpr std::size_t kAvx2Lanes = 8;
#endif

} // namespace

const std::uint32_t* rarCrcTable() {
    return kCrcTable.data();
}

// Continues from `crc`, so a buffer may be summed in pieces by passing the last result back in,
// starting with 0. With `size` 0 zlib is not called and `crc` comes back unchanged.
std::uint32_t rarCrc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    uLong value = crc;
    while (size > 0) {
        // zlib takes a 32-bit length, so larger buffers go in steps of 1 GiB: 2.5 GiB takes three
        // calls.
        const uInt chunk = uInt(std::min<std::size_t>(size, 1u << 30));
        value = crc32(value, data, chunk);
        data += chunk;
        size -= chunk;
    }
    return std::uint32_t(value);
}

// Adds each byte, then rotates the sum left by one, which makes the order of bytes count: 01 02
// gives 8, while 02 01 gives 10.
std::uint16_t rarChecksum14(const std::uint8_t* data, std::size_t size) {
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) {
        sum = std::uint16_t(sum + data[i]);
        sum = std::uint16_t((sum << 1) | (sum >> 15));
    }
    return sum;
}

RarKey13::RarKey13(std::string_view password) {
    // Starting from zero keys, the bytes 0x61 0x62 give 0xC3 as their sum, 0x03 as their XOR and
    // 0x48 in key[2]. Only key[2] depends on the order of the characters, through its rotation.
    for (char ch : password) {
        const auto p = std::uint8_t(ch);
        key[0] = std::uint8_t(key[0] + p);
        key[1] = std::uint8_t(key[1] ^ p);
        key[2] = std::uint8_t(key[2] + p);
        key[2] = std::uint8_t((key[2] << 1) | (key[2] >> 7));
    }
}

RarKey13::~RarKey13() {
    wipeSecret(key, sizeof key);
}

RarCipher13::RarCipher13(const RarKey13& keys)
    : key0_(keys.key[0]), key1_(keys.key[1]), key2_(keys.key[2]) {}

RarCipher13::~RarCipher13() {
    wipeSecret(&key0_, sizeof key0_);
    wipeSecret(&key1_, sizeof key1_);
    wipeSecret(&key2_, sizeof key2_);
}

// The key stream depends on how many bytes came before, not on their values. From keys 1, 2, 3 the
// first byte has 6 subtracted and the second 14, because key1_ goes to 5 and 8. One member may
// thus be decrypted in pieces of any length.
void RarCipher13::decrypt(std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        key1_ = std::uint8_t(key1_ + key2_);
        key0_ = std::uint8_t(key0_ + key1_);
        data[i] = std::uint8_t(data[i] - key0_);
    }
}

RarKey15::RarKey15(std::string_view password) {
    // The CRC register over the password, without zlib's final complement.
    const std::uint32_t crc =
        ~rarCrc32(0, reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
    // The two halves of the register become two keys: 0x12345678 gives 0x5678 and 0x1234.
    key[0] = std::uint16_t(crc);
    key[1] = std::uint16_t(crc >> 16);
    for (char ch : password) {
        const auto p = std::uint8_t(ch);
        const std::uint32_t t = kCrcTable[p];
        // The cast keeps the low half of the table entry here, while key[3] takes the high half.
        key[2] = std::uint16_t(key[2] ^ p ^ t);
        key[3] = std::uint16_t(key[3] + p + (t >> 16));
    }
}

RarKey15::~RarKey15() {
    wipeSecret(key, sizeof key);
}

RarCipher15::RarCipher15(const RarKey15& keys) {
    // A copy, because crypt() changes the keys with every byte while the schedule must stay as
    // made for the next member.
    std::memcpy(key_, keys.key, sizeof key_);
}

RarCipher15::~RarCipher15() {
    wipeSecret(key_, sizeof key_);
}

// XORs the data with a key stream that does not depend on it, so the same call encrypts and
// decrypts. The steps feed each other and must keep their order.
void RarCipher15::crypt(std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        key_[0] = std::uint16_t(key_[0] + 0x1234);
        // Bits 1 to 8 of the key select the entry: 0x1235 masks to 0x034 and gives index 0x1A.
        const std::uint32_t t = kCrcTable[(key_[0] & 0x1FE) >> 1];
        key_[1] = std::uint16_t(key_[1] ^ t);
        key_[2] = std::uint16_t(key_[2] - (t >> 16));
        key_[0] = std::uint16_t(key_[0] ^ key_[2]);
        // The XOR sits between two rotations by one, so key_[1] is rotated once and the old
        // key_[3] twice; a single rotation by two would give another result.
        key_[3] = std::uint16_t(rotateRight16(key_[3], 1) ^ key_[1]);
        key_[3] = rotateRight16(key_[3], 1);
        key_[0] = std::uint16_t(key_[0] ^ key_[3]);
        data[i] = std::uint8_t(data[i] ^ (key_[0] >> 8));
    }
}

RarKey20::RarKey20(std::string_view password) {
    std::memcpy(subst, kInitialSubst20, sizeof subst);
    for (unsigned j = 0; j < 256; ++j) {
        for (std::size_t i = 0; i < password.size(); i += 2) {
            // The subtraction may go below zero; the mask wraps it, so byte 0x61 with `j` 0x62
            // looks up entry 0xFF.
            unsigned n1 = kCrcTable[(passwordByte(password, i) - j) & 0xFF] & 0xFF;
            const unsigned n2 = kCrcTable[(passwordByte(password, i + 1) + j) & 0xFF] & 0xFF;
            // Walks n1 up to n2 around the 256 entries, swapping at each step: from 254 to 1 it
            // swaps for 254, 255 and 0. Equal values swap nothing. Since entries are only swapped,
            // the table stays a permutation.
            for (unsigned k = 1; n1 != n2; n1 = (n1 + 1) & 0xFF, ++k)
                std::swap(subst[n1], subst[(n1 + i + k) & 0xFF]);
        }
    }
    // Must follow the shuffle and come before the encryption below, which already reads these
    // tables.
    for (unsigned n = 0; n < 4; ++n)
        for (unsigned v = 0; v < 256; ++v)
            substWords[n][v] = std::uint32_t(subst[v]) << (8 * n);

    // Encrypting the zero-padded password only moves the keys; its output is thrown away.
    std::memcpy(key, kInitialKeys20, sizeof key);
    // Each block is encrypted with the keys the block before left behind. A password of 20
    // characters makes two blocks, the second holding 4 characters and 12 zeros.
    for (std::size_t i = 0; i < password.size(); i += RarCipher20::kBlockSize) {
        std::uint8_t block[RarCipher20::kBlockSize] = {};
        const std::size_t n = std::min(RarCipher20::kBlockSize, password.size() - i);
        std::memcpy(block, password.data() + i, n);
        encryptBlock(substWords, key, block);
        advanceKeys(key, block);
        wipeSecret(block, sizeof block);
    }
}

RarKey20::~RarKey20() {
    wipeSecret(key, sizeof key);
    wipeSecret(subst, sizeof subst);
    wipeSecret(substWords, sizeof substWords);
}

// Borrows the schedule for its tables, so `keys` must live as long as this cipher. Only the four
// key words are copied, as they change with every block.
RarCipher20::RarCipher20(const RarKey20& keys) : schedule_(&keys) {
    std::memcpy(key_, keys.key, sizeof key_);
}

// `schedule_` is set from `owned_`, so the class must declare `owned_` first: members are
// initialized in declaration order.
RarCipher20::RarCipher20(std::string_view password)
    : owned_(std::make_unique<RarKey20>(password)), schedule_(owned_.get()) {
    std::memcpy(key_, owned_->key, sizeof key_);
}

RarCipher20::~RarCipher20() {
    wipeSecret(key_, sizeof key_);
}

// Hands the data to ever narrower ways, each continuing from the keys the last one left. With
// AVX-512, 1000 bytes go as 768 in wide groups, 128 through AVX2, 64 as four lanes and 32 as two
// single blocks. The last 8 are no whole block and are neither read nor written, so a stream given
// in pieces must be cut at multiples of 16.
void RarCipher20::decrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
    constexpr std::size_t kLanes = 4;
    const SubstWords& t = schedule_->substWords;
    std::uint32_t keys[kLanes][4];
    std::uint32_t one[1][4];
    std::size_t i = 0;
#if DP_WIDE_CIPHER
    const Path way = path();
    if (way == Path::Avx512 && size >= kWideLanes * kBlockSize) {
        const std::size_t groups = size / (kWideLanes * kBlockSize);
        decryptWide(*schedule_, key_, in, out, groups);
        i = groups * kWideLanes * kBlockSize;
    }
    // Also taken after the AVX-512 way, for a remainder of 128 bytes or more; processors with
    // AVX-512 have AVX2 too.
    if (way != Path::WordTables && size - i >= kAvx2Lanes * kBlockSize) {
        const std::size_t groups = (size - i) / (kAvx2Lanes * kBlockSize);
        decryptAvx2(*schedule_, key_, in + i, out + i, groups);
        i += groups * kAvx2Lanes * kBlockSize;
    }
#endif
    for (; i + kLanes * kBlockSize <= size; i += kLanes * kBlockSize)
        decryptRun<kLanes>(t, key_, keys, in + i, out + i);
    for (; i + kBlockSize <= size; i += kBlockSize)
        decryptRun<1>(t, key_, one, in + i, out + i);
    wipeSecret(keys, sizeof keys);
    wipeSecret(one, sizeof one);
}

bool RarCipher20::available(Path path) {
#if DP_WIDE_CIPHER
    // Static, so each detection runs once, at the first call, even when several threads make it.
    static const bool wide = detectWide();
    static const bool avx2 = detectAvx2();
    switch (path) {
    case Path::WordTables:
        return true;
    case Path::Avx2:
        return avx2;
    case Path::Avx512:
        return wide;
    }
    return false;
#else
    return path == Path::WordTables;
#endif
}

RarCipher20::Path RarCipher20::path() const {
    // Steps down from the widest way allowed to the first the processor has: a limit of Avx512 on
    // a machine with only AVX2 gives Avx2. This needs the enum values to be consecutive with
    // WordTables lowest.
    for (Path p = limit_; p != Path::WordTables; p = Path(int(p) - 1))
        if (available(p)) return p;
    return Path::WordTables;
}

void RarCipher20::encrypt(std::uint8_t* data, std::size_t size) {
    const SubstWords& t = schedule_->substWords;
    // One block at a time, since the next block's keys need this block's ciphertext, which does
    // not exist earlier. A partial block at the end stays as it is.
    for (std::size_t i = 0; i + kBlockSize <= size; i += kBlockSize) {
        encryptBlock(t, key_, data + i);
        advanceKeys(key_, data + i);
    }
}

} // namespace dp
