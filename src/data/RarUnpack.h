// Decompressors for RAR members packed by RAR 1.3 to 2.x (unpack versions 13, 15, 20, 26).
//
// Reads: the packed bytes of one member, already decrypted, and nothing past `packedSize`.
// Writes: exactly `unpackedSize` bytes at `out` on success.
// Owns: the sliding window (up to 1 MiB, allocated once) and the adaptive/Huffman tables that
// solid members continue from.
// Unpack versions: 13 and 15 use the RAR 1.5 adaptive scheme (RAR 1.4-format archives pass 13
// for their compressed members, whatever the raw version byte was); 20 and 26 use the RAR 2.0
// scheme with its multimedia blocks. Any other version fails.
// Solid: `solid` continues from the window and tables left by the previous successful unpack of
// this object, also across the two schemes. Without it, or after any failure, the state is clean.
// Failures (bad distance, length past the end, bad Huffman table, bits past the packed data,
// unknown version): false, and the object is reset so that no half-built state leaks into the
// next solid member. A match that reaches before the first byte ever written fails too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace dp {

struct RarUnpackState;

class RarUnpacker {
  public:
    RarUnpacker();
    ~RarUnpacker();
    RarUnpacker(const RarUnpacker&) = delete;
    RarUnpacker& operator=(const RarUnpacker&) = delete;

    bool unpack(int unpackVersion, const std::uint8_t* packed, std::size_t packedSize,
                std::uint8_t* out, std::size_t unpackedSize, bool solid);
    void reset();

  private:
    std::unique_ptr<RarUnpackState> state;
};

} // namespace dp
