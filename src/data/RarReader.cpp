/*
 * Looks up one member by name in an archive held in memory and hands its unpacked bytes to the
 * caller. rarGet sets its results to failure first, then lists, finds and extracts through the
 * shared decoder, and fills them in only once extraction has succeeded. memberFailure reduces the
 * outcomes of those steps to the single cause reported.
 */
#include "data/RarReader.h"

#include "data/RarArchive.h"

#include <cstdlib>

namespace dp {

int rarGet(RarArchive& archive, std::uint8_t** data, std::uint32_t* size, const char* name,
           RarArchiveView* view, const char* password, FileError* why) {
    FileError unused;
    FileError& failure = why ? *why : unused;
    failure = {FileCause::NotFound, 0, 0, true};
    if (!data || !size) return 0;
    *data = nullptr;
    *size = 0;
    if (!name || !view || !view->start) return 0;
    view->offset = 0;

    // A member larger than the view's 32-bit size field cannot be handed out.
    const std::uint64_t cap = archive.sizeCap();
    // The cap belongs to the caller's decoder, so it is lowered for this call only and must be put
    // back before either return below.
    archive.setSizeCap(cap < UINT32_MAX ? cap : UINT32_MAX);
    // A listing fault does not end the call: a member found despite it is still extracted.
    const FileCause listing = archive.open(view->start, view->length);
    const std::ptrdiff_t index = archive.find(name);
    RarBytes bytes;
    std::size_t length = 0;
    const FileCause status = index >= 0
                                 ? archive.extract(std::size_t(index), password, bytes, length)
                                 : FileCause::NotFound;
    archive.setSizeCap(cap);
    if (status != FileCause::None) {
        failure = memberFailure(archive, listing, index, status);
        return 0;
    }
    failure = {};
    const RarEntry& entry = archive.entries()[std::size_t(index)];
    // Just past the member's packed data: data at 100 with 50 packed bytes gives 150.
    view->offset = std::uint32_t(entry.dataOffset + entry.packedSize);
    *data = bytes.release();
    *size = std::uint32_t(length);
    return 1;
}

FileError memberFailure(const RarArchive& archive, FileCause listing, std::ptrdiff_t index,
                        FileCause status) {
    FileError failure{status, 0, 0, true};
    if (status == FileCause::None) return {};
    // A name the listing did not find may lie past the fault that stopped it.
    if (index < 0) {
        failure.cause = listing == FileCause::None ? FileCause::NotFound : listing;
        return failure;
    }
    const bool encrypted = archive.entries()[std::size_t(index)].encrypted;
    // Without encryption these two causes stand as real damage.
    if (encrypted && (status == FileCause::BadChecksum || status == FileCause::BadData))
        failure.cause = FileCause::WrongPassword;
    return failure;
}

void rarFree(std::uint8_t* data) {
    std::free(data);
}

} // namespace dp
