// Decompressors for RAR members packed by RAR 1.3 to 2.x (unpack versions 13, 15, 20, 26).
//
// Reads: the packed bytes of one member, already decrypted, and nothing past `packedSize`.
// Writes: exactly `unpackedSize` bytes at `out` on success, decoded there directly.
// Owns: the adaptive and Huffman tables, and a copy of the last 1 MiB of output (allocated on
// the first successful member) that the matches of later solid members reach into.
// Unpack versions: 13 and 15 use the RAR 1.5 adaptive scheme (RAR 1.4-format archives pass 13
// for their compressed members, whatever the raw version byte was); 20 and 26 use the RAR 2.0
// scheme with its multimedia blocks. Any other version fails.
// Solid: `solid` continues from the window and tables left by the previous successful unpack of
// this object, also across the two schemes (each keeps its own tables; the window and the last
// distances are shared). Without it, or after any failure, the state is clean. A member whose
// checksum later fails still counts as successful here: call reset() to drop what it left.
// RAR 2.0 may send the next member's tables after a member's last byte; they are read then.
// Failures: a match of distance 0 or one that reaches before the first byte ever written, a
// length past the end of the member, an over-subscribed or incomplete Huffman table (a table
// with no codes or with one code is valid; decoding a pattern it lacks fails), a table index
// out of range, bits read past the packed data, an unknown version. The result is false and the
// object is reset, so no half-built state leaks into the next solid member.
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
    std::unique_ptr<RarUnpackState> state_;
};

} // namespace dp
