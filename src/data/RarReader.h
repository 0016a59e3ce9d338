// The RAR reader's one call: extracts a named member of an archive held whole in memory.
//
// Each call lists the archive anew into `archive`, the caller's decoder: kept from call to call,
// it lets a solid member continue from the decoder state of the member looked up before it (that
// state is tied to the archive's content, so file systems on copies of one archive can share
// one decoder). The decoder's size cap applies. Names compare without regard to ASCII case,
// with '/', '\\' and '_' all equal. On success: nonzero, `*data` a new buffer (release with
// rarFree) of exactly the member's unpacked bytes, `*size` their count. On any failure (not an
// archive, no such member, unsupported method, damaged data, wrong password, out of memory):
// 0, `*data` null, `*size` 0, and no message.
#pragma once

#include "data/FileError.h"

#include <cstddef>
#include <cstdint>

namespace dp {

class RarArchive;

struct RarArchiveView {
    const std::uint8_t* start;
    std::uint32_t length;
    std::uint32_t offset;
};

// `why`, when given, tells why the member could not be had: what the archive found (the
// listing's fault for a name it did not reach), an encrypted member that does not check taken
// for a wrong password (the archive cannot tell that from damage).
int rarGet(RarArchive& archive, std::uint8_t** data, std::uint32_t* size, const char* name,
           RarArchiveView* view, const char* password, FileError* why = nullptr);

void rarFree(std::uint8_t* data);

// Why entry `index` of `archive` (-1: no member of the name) was not had, when extracting it
// gave `status` after a listing that gave `listing`.
FileError memberFailure(const RarArchive& archive, FileCause listing, std::ptrdiff_t index,
                        FileCause status);

} // namespace dp
