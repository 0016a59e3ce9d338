// The checksums and the three password ciphers of RAR archives before RAR 3.0.
//
// Reads: password bytes (8-bit, as typed) and data buffers given by the caller. Each cipher's
// key set-up (what the password alone determines) is a key object made once per archive and
// password (RarKeys); a cipher object is made anew from it for every member, because the
// running state never carries over from one member to the next, not even in a solid archive.
//   RarCipher13: RAR 1.3 (unpack version 13, and every encrypted member of the RAR 1.4 format).
//   RarCipher15: RAR 1.5 (unpack version 15); a byte stream cipher, no padding.
//   RarCipher20: RAR 2.0 (unpack versions 20 and 26); 16-byte blocks, chained through the keys.
// A wrong password is not detectable here; it shows only as a member checksum that fails.
// Key objects and ciphers wipe their key material when they go (data/Secret.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace dp {

// The reflected CRC-32 table (polynomial 0xEDB88320) that the ciphers use as key material.
const std::uint32_t* rarCrcTable();

// CRC-32 as zlib computes it (start 0, continue from a previous result).
std::uint32_t rarCrc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

// The RAR 1.4 format's 16-bit data checksum: add each byte, then rotate left by one bit.
std::uint16_t rarChecksum14(const std::uint8_t* data, std::size_t size);

struct RarKey13 {
    explicit RarKey13(std::string_view password);
    ~RarKey13();
    std::uint8_t key[3] = {};
};

struct RarKey15 {
    explicit RarKey15(std::string_view password);
    ~RarKey15();
    std::uint16_t key[4] = {};
};

// The RAR 2.0 key schedule: the four key words after the password pass, and the password's
// byte substitution, as a byte table and spread over four word tables (byte n of a word looks
// up table n, which holds the substituted byte already shifted into place).
struct RarKey20 {
    explicit RarKey20(std::string_view password);
    ~RarKey20();
    RarKey20(const RarKey20&) = delete;
    RarKey20& operator=(const RarKey20&) = delete;
    std::uint32_t key[4] = {};
    alignas(64) std::uint8_t subst[256] = {};
    std::uint32_t substWords[4][256] = {};
};

class RarCipher13 {
  public:
    explicit RarCipher13(const RarKey13& keys);
    explicit RarCipher13(std::string_view password) : RarCipher13(RarKey13(password)) {}
    ~RarCipher13();
    void decrypt(std::uint8_t* data, std::size_t size);

  private:
    std::uint8_t key0_ = 0, key1_ = 0, key2_ = 0;
};

class RarCipher15 {
  public:
    explicit RarCipher15(const RarKey15& keys);
    explicit RarCipher15(std::string_view password) : RarCipher15(RarKey15(password)) {}
    ~RarCipher15();
    // The same operation encrypts and decrypts.
    void crypt(std::uint8_t* data, std::size_t size);

  private:
    std::uint16_t key_[4] = {};
};

class RarCipher20 {
  public:
    static constexpr std::size_t kBlockSize = 16;

    // Uses `keys`, which must outlive the cipher.
    explicit RarCipher20(const RarKey20& keys);
    // Makes and owns a key schedule of its own.
    explicit RarCipher20(std::string_view password);
    ~RarCipher20();
    RarCipher20(const RarCipher20&) = delete;
    RarCipher20& operator=(const RarCipher20&) = delete;

    // `size` is a multiple of kBlockSize; anything after the last whole block is left alone.
    void decrypt(std::uint8_t* data, std::size_t size) { decrypt(data, data, size); }
    // Decrypts the whole blocks of `in` into `out` (the same buffer, or one that does not
    // overlap it).
    void decrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t size);
    void encrypt(std::uint8_t* data, std::size_t size);

    // How decrypt runs: a block at a time through the word tables, eight blocks at a time in
    // AVX2 registers, or sixteen in AVX-512 registers (with VBMI); every way gives the same
    // bytes. The fastest the processor has is used, up to this cipher's limit (all of them
    // unless limited, for comparing the ways).
    enum class Path { WordTables, Avx2, Avx512 };
    static bool available(Path path);
    Path path() const;
    void limitPath(Path fastest) { limit_ = fastest; }

  private:
    std::unique_ptr<RarKey20> owned_;
    const RarKey20* schedule_;
    std::uint32_t key_[4] = {};
    Path limit_ = Path::Avx512;
};

} // namespace dp
