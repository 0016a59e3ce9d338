// The RAR reader's one call: extracts a named member of an archive held whole in memory.
//
// Each call searches the archive from its start. Names compare without regard to ASCII case,
// with '/', '\\' and '_' all equal. On success: nonzero, `*data` a new buffer (release with
// rarFree) of exactly the member's unpacked bytes, `*size` their count. On any failure (not an
// archive, no such member, unsupported method, damaged data, wrong password, out of memory):
// 0, `*data` null, `*size` 0, and no message.
#pragma once

#include <cstdint>

namespace dp {

struct RarArchiveView {
    const std::uint8_t* start;
    std::uint32_t length;
    std::uint32_t offset;
};

int rarGet(std::uint8_t** data, std::uint32_t* size, const char* name, RarArchiveView* view,
           const char* password);

void rarFree(std::uint8_t* data);

} // namespace dp
