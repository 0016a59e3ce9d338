// Writes RAR archives of stored members for presentations: the block format of RAR 2.0, every
// member stored (method 0x30, unpack version 20) with its CRC-32, and encrypted with the
// RAR 2.0 cipher when a password is given. Only what the archive reader extracts is written: no
// comments, no directories, no recovery records.
//
// Reads: the members given (names as stored, '\\' as the path separator by convention) and, for
// appending, an existing archive's bytes. Returns: the new archive's bytes, or a failure with a
// reason; nothing is written to disk here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dp {

struct RarWriteMember {
    std::string name;
    std::vector<std::uint8_t> content;
    std::uint32_t dosTime = 0;       // MS-DOS date and time
    std::uint32_t attributes = 0x20; // DOS attributes: archive bit
};

struct RarWriteResult {
    bool ok = false;
    std::string error; // why not, when !ok
    std::vector<std::uint8_t> bytes;
};

// A new archive holding `members` in order. `password` null: not encrypted.
RarWriteResult rarWriteArchive(const std::vector<RarWriteMember>& members, const char* password);

// `archive` (a RAR 1.5-2.x archive that lists without fault) with `members` added after its
// last member. A member whose name equals an existing stored one (by the reader's name rule)
// replaces it; replacing a compressed member is refused, since members after it in a solid
// archive may depend on it.
RarWriteResult rarAppendMembers(const std::vector<std::uint8_t>& archive,
                                const std::vector<RarWriteMember>& members, const char* password);

} // namespace dp
