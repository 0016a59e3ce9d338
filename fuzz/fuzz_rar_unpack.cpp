// Random bytes as the packed data of RAR members, for every unpack version, alone and as solid
// chains that mix the schemes: the decoders must fail cleanly, never read or write out of bounds.
//
// Input: byte 0 holds the versions of up to three members (two bits each) and their number,
// bytes 1..2 the unpacked size of each (at most 64 KiB), byte 3 whether the first member is
// solid (bit 7) and where the data is split between members; the rest is packed data.
#include "data/RarUnpack.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr int kVersions[4] = {13, 15, 20, 26};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const unsigned choice = data[0];
    const std::size_t unpacked = (std::size_t(data[1]) << 8 | data[2]) + 1;
    const std::uint8_t* packed = data + 4;
    const std::size_t packedSize = size - 4;
    const std::size_t members = 1 + (choice >> 6) % 3;
    const std::size_t split =
        members == 1 ? packedSize : packedSize * (data[3] & 0x7f) / 127 / (members - 1);

    dp::RarUnpacker unpacker;
    std::vector<std::uint8_t> out(unpacked);
    std::size_t offset = 0;
    for (std::size_t m = 0; m < members; ++m) {
        const int version = kVersions[(choice >> (2 * m)) & 3];
        const bool solid = m > 0 || (data[3] & 0x80) != 0;
        const std::size_t length = m + 1 == members ? packedSize - offset : split;
        unpacker.unpack(version, packed + offset, length, out.data(), out.size(), solid);
        offset += length;
    }
    return 0;
}
