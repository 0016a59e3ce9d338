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

#include <cstddef>
#include <cstdint>

namespace dp {

class RarArchive;

struct RarArchiveView {
    const std::uint8_t* start;
    std::uint32_t length;
    std::uint32_t offset;
};

// Why a member could not be had. A member that needs a password and does not check after
// decryption counts as a wrong password: the archive cannot tell that from damage.
enum class RarGetFailure { None, NotArchive, NotFound, NeedPassword, WrongPassword, Damaged };

// `why`, when given, tells which failure it was.
int rarGet(RarArchive& archive, std::uint8_t** data, std::uint32_t* size, const char* name,
           RarArchiveView* view, const char* password, RarGetFailure* why = nullptr);

void rarFree(std::uint8_t* data);

enum class RarStatus;

// The failure rarGet reports for `status`, the result of extracting entry `index` of `archive`
// (-1: no member of the name) after a listing that gave `listing`.
RarGetFailure rarFailureOf(const RarArchive& archive, RarStatus listing, std::ptrdiff_t index,
                           RarStatus status);

} // namespace dp
