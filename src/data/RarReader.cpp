#include "data/RarReader.h"

#include "data/RarArchive.h"

#include <cstdlib>

namespace dp {

namespace {

// One archive object for every call: the calls come from one thread, and keeping it lets a solid
// member continue from the decoder state of the member looked up before it (the state is tied
// to the archive's content, so the three file systems' copies of one archive share it).
RarArchive& sharedArchive() {
    static RarArchive archive;
    return archive;
}

std::uint64_t& sizeCapSetting() {
    static std::uint64_t cap = RarArchive::kDefaultSizeCap;
    return cap;
}

} // namespace

void rarSetSizeCap(std::uint64_t bytes) {
    sizeCapSetting() = bytes;
}
std::uint64_t rarSizeCap() {
    return sizeCapSetting();
}

int rarGet(std::uint8_t** data, std::uint32_t* size, const char* name, RarArchiveView* view,
           const char* password) {
    if (!data || !size) return 0;
    *data = nullptr;
    *size = 0;
    if (!name || !view || !view->start) return 0;
    view->offset = 0;

    RarArchive& archive = sharedArchive();
    archive.setSizeCap(sizeCapSetting() < UINT32_MAX ? sizeCapSetting() : UINT32_MAX);
    archive.open(view->start, view->length);
    const std::ptrdiff_t index = archive.find(name);
    if (index < 0) return 0;

    RarBytes bytes;
    std::size_t length = 0;
    if (archive.extract(std::size_t(index), password, bytes, length) != RarStatus::Ok) return 0;
    const RarEntry& entry = archive.entries()[std::size_t(index)];
    view->offset = std::uint32_t(entry.dataOffset + entry.packedSize);
    *data = bytes.release();
    *size = std::uint32_t(length);
    return 1;
}

void rarFree(std::uint8_t* data) {
    std::free(data);
}

} // namespace dp
