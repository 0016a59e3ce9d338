// Opens the input as a RAR archive held in memory and extracts every member with a few
// passwords, through the archive API, through the player's one call and through the shared
// archive the file systems read (members held across password changes). The three share one
// ring of key schedules kept across runs: the set-ups depend on the fixed passwords alone, so
// redoing them each run (most of a run's time with an encrypted member) teaches nothing.
#include "data/RarArchive.h"
#include "data/RarArchiveCache.h"
#include "data/RarReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so a read past the archive's end is caught.
    const std::vector<std::uint8_t> bytes(data, data + size);
    static const char* const kPasswords[] = {nullptr, "password", "", "odd"};
    constexpr std::size_t kMaxMembers = 64;
    constexpr std::uint64_t kSizeCap = 8u << 20;
    static const auto keys = std::make_shared<dp::RarKeyRing>();

    dp::RarArchive archive;
    archive.shareKeys(keys);
    archive.setSizeCap(kSizeCap);
    archive.open(bytes.data(), bytes.size());
    const std::size_t count = std::min(archive.entries().size(), kMaxMembers);
    for (const char* password : kPasswords) {
        for (std::size_t i = 0; i < count; ++i) {
            dp::RarBytes out;
            std::size_t outSize = 0;
            if (archive.extract(i, password, out, outSize) == dp::FileCause::None && outSize > 0)
                (void)out.get()[outSize - 1];
        }
    }

    dp::RarArchive decoder;
    decoder.shareKeys(keys);
    decoder.setSizeCap(kSizeCap);
    dp::RarArchiveView view{bytes.data(), std::uint32_t(bytes.size()), 0};
    for (std::size_t i = 0; i < std::min<std::size_t>(count, 4); ++i) {
        std::uint8_t* member = nullptr;
        std::uint32_t memberSize = 0;
        if (dp::rarGet(decoder, &member, &memberSize, archive.entries()[count - 1 - i].name.c_str(),
                       &view, "password"))
            dp::rarFree(member);
    }

    auto* copy = static_cast<std::uint8_t*>(std::malloc(size > 0 ? size : 1));
    if (!copy) return 0;
    if (size > 0) std::memcpy(copy, data, size);
    dp::SharedArchive shared(copy, size);
    shared.shareKeys(keys);
    std::vector<std::shared_ptr<const dp::SharedMember>> held;
    for (const char* password : {"password", "odd", "password"}) {
        for (std::size_t i = 0; i < std::min<std::size_t>(count, 8); ++i) {
            dp::FileError why;
            auto member =
                shared.member(archive.entries()[i].name.c_str(), &view, password, kSizeCap, &why);
            if (member && member->size > 0) (void)member->data[member->size - 1];
            if (member) held.push_back(std::move(member));
        }
    }
    return 0;
}
