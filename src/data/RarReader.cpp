/*
 * Looks up one member by name, unpacks it and turns the decoder's result into a failure reason.
 * The outputs are cleared first, then the size cap is lowered, the archive listed, the member
 * extracted and the cap restored. A failed listing does not stop the lookup; its status counts
 * only when no member was found.
 */
#include "data/RarReader.h"

#include "data/RarArchive.h"

#include <cstdlib>

namespace dp {

int rarGet(RarArchive& archive, std::uint8_t** data, std::uint32_t* size, const char* name,
           RarArchiveView* view, const char* password, RarGetFailure* why) {
    RarGetFailure unused = RarGetFailure::None;
    RarGetFailure& failure = why ? *why : unused;
    // Set before the argument checks, so their early returns report Damaged.
    failure = RarGetFailure::Damaged;
    if (!data || !size) return 0;
    *data = nullptr;
    *size = 0;
    if (!name || !view || !view->start) return 0;
    view->offset = 0;

    // A member larger than the view's 32-bit size field cannot be handed out.
    const std::uint64_t cap = archive.sizeCap();
    archive.setSizeCap(cap < UINT32_MAX ? cap : UINT32_MAX);
    const RarStatus listing = archive.open(view->start, view->length);
    const std::ptrdiff_t index = archive.find(name);
    RarBytes bytes;
    std::size_t length = 0;
    const RarStatus status = index >= 0
                                 ? archive.extract(std::size_t(index), password, bytes, length)
                                 : RarStatus::NotFound;
    // Restored before either return, so the caller's cap also survives a failure.
    archive.setSizeCap(cap);
    if (status != RarStatus::Ok) {
        failure = rarFailureOf(archive, listing, index, status);
        return 0;
    }
    failure = RarGetFailure::None;
    const RarEntry& entry = archive.entries()[std::size_t(index)];
    // Just past the packed data: dataOffset 100 and packedSize 50 give 150. It stays 0 on failure.
    view->offset = std::uint32_t(entry.dataOffset + entry.packedSize);
    *data = bytes.release();
    *size = std::uint32_t(length);
    return 1;
}

RarGetFailure rarFailureOf(const RarArchive& archive, RarStatus listing, std::ptrdiff_t index,
                           RarStatus status) {
    if (status == RarStatus::Ok) return RarGetFailure::None;
    if (index < 0)
        return listing == RarStatus::NotArchive ? RarGetFailure::NotArchive
               : listing == RarStatus::Ok       ? RarGetFailure::NotFound
                                                : RarGetFailure::Damaged;
    const bool encrypted = archive.entries()[std::size_t(index)].encrypted;
    if (status == RarStatus::NeedPassword) return RarGetFailure::NeedPassword;
    // Only these two statuses can blame the password; an encrypted member failing otherwise is
    // Damaged.
    if (encrypted && (status == RarStatus::BadChecksum || status == RarStatus::BadData))
        return RarGetFailure::WrongPassword;
    return RarGetFailure::Damaged;
}

void rarFree(std::uint8_t* data) {
    // Null is accepted and does nothing.
    std::free(data);
}

} // namespace dp
