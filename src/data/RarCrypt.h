// The checksums and the three password ciphers of RAR archives before RAR 3.0.
//
// Reads: password bytes (8-bit, as typed) and data buffers given by the caller; owns nothing but
// its key state. A cipher object is made anew for every member: the keys never carry over from
// one member to the next, not even inside a solid archive.
//   RarCipher13: RAR 1.3 (unpack version 13, and every encrypted member of the RAR 1.4 format).
//   RarCipher15: RAR 1.5 (unpack version 15); a byte stream cipher, no padding.
//   RarCipher20: RAR 2.0 (unpack versions 20 and 26); 16-byte blocks, chained through the keys.
// A wrong password is not detectable here; it shows only as a member checksum that fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dp {

// The reflected CRC-32 table (polynomial 0xEDB88320) that the ciphers use as key material.
const std::uint32_t* rarCrcTable();

// CRC-32 as zlib computes it (start 0, continue from a previous result).
std::uint32_t rarCrc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

// The RAR 1.4 format's 16-bit data checksum: add each byte, then rotate left by one bit.
std::uint16_t rarChecksum14(const std::uint8_t* data, std::size_t size);

class RarCipher13 {
  public:
    explicit RarCipher13(std::string_view password);
    void decrypt(std::uint8_t* data, std::size_t size);

  private:
    std::uint8_t key0 = 0, key1 = 0, key2 = 0;
};

class RarCipher15 {
  public:
    explicit RarCipher15(std::string_view password);
    // The same operation encrypts and decrypts.
    void crypt(std::uint8_t* data, std::size_t size);

  private:
    std::uint16_t key[4] = {};
};

class RarCipher20 {
  public:
    static constexpr std::size_t kBlockSize = 16;

    explicit RarCipher20(std::string_view password);
    // `size` is a multiple of kBlockSize; anything after the last whole block is left alone.
    void decrypt(std::uint8_t* data, std::size_t size);
    void encrypt(std::uint8_t* data, std::size_t size);

  private:
    void encryptBlock(std::uint8_t* block);
    void decryptBlock(std::uint8_t* block);
    void updateKeys(const std::uint8_t* cipherBlock);
    void transformBlock(std::uint8_t* block, bool forward) const;
    std::uint32_t substitute(std::uint32_t value) const;

    std::uint32_t key[4] = {};
    std::uint8_t subst[256] = {};
};

} // namespace dp
