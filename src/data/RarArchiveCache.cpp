#include "data/RarArchiveCache.h"

#include "data/RarArchive.h"
#include "data/Secret.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace dp {

namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

} // namespace

SharedMember::~SharedMember() {
    std::free(data);
}

struct SharedArchive::State {
    RarArchive archive;
    RarStatus listing = RarStatus::NotArchive;
    SecretText memberPassword; // the password `members` were decoded with; unset: none
    std::vector<std::weak_ptr<const SharedMember>> members;
};

SharedArchive::SharedArchive(std::uint8_t* bytes, std::size_t size)
    : bytes_(bytes), size_(size), state_(std::make_unique<State>()) {
    state_->listing = state_->archive.open(bytes_, size_);
}

SharedArchive::~SharedArchive() {
    state_.reset();
    std::free(bytes_);
}

std::uint64_t SharedArchive::keySetups() const {
    return state_->archive.keySetups();
}

void SharedArchive::shareKeys(std::shared_ptr<RarKeyRing> ring) {
    state_->archive.shareKeys(std::move(ring));
}

std::shared_ptr<const SharedMember> SharedArchive::member(const char* name, RarArchiveView* view,
                                                          const char* password,
                                                          std::uint64_t maxBytes,
                                                          RarGetFailure* why) {
    RarGetFailure unused = RarGetFailure::None;
    RarGetFailure& failure = why ? *why : unused;
    failure = RarGetFailure::Damaged;
    if (!name || !view) return nullptr;
    view->offset = 0;
    State& s = *state_;
    const std::ptrdiff_t index = s.archive.find(name);
    if (index < 0) {
        failure = rarFailureOf(s.archive, s.listing, index, RarStatus::NotFound);
        return nullptr;
    }
    const auto i = std::size_t(index);
    const RarEntry& entry = s.archive.entries()[i];
    // A member larger than the view's 32-bit size field cannot be handed out.
    const std::uint64_t cap =
        std::min<std::uint64_t>({RarArchive::kDefaultSizeCap, maxBytes, std::uint64_t(UINT32_MAX)});

    const bool samePassword =
        password ? s.memberPassword.equals(password) : !s.memberPassword.has();
    if (!samePassword) {
        // Members decoded for another password stay with their holders, never go to this one.
        s.members.clear();
        if (password) {
            s.memberPassword.assign(password);
        } else {
            s.memberPassword.clear();
        }
    }
    s.members.resize(s.archive.entries().size());
    std::shared_ptr<const SharedMember> member = s.members[i].lock();
    if (member && member->size > cap) return nullptr;
    if (!member) {
        s.archive.setSizeCap(cap);
        RarBytes bytes;
        std::size_t length = 0;
        const RarStatus status = s.archive.extract(i, password, bytes, length);
        if (status != RarStatus::Ok) {
            failure = rarFailureOf(s.archive, s.listing, index, status);
            return nullptr;
        }
        ++decoded_;
        try {
            member = std::make_shared<const SharedMember>(bytes.get(), length);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        (void)bytes.release(); // the member owns them now
        s.members[i] = member;
    }
    failure = RarGetFailure::None;
    view->offset = std::uint32_t(entry.dataOffset + entry.packedSize);
    return member;
}

std::shared_ptr<SharedArchive> RarArchiveCache::find(const std::string& path,
                                                     const struct stat& identity) {
    for (Held& h : held_) {
        if (h.path != path || !sameFile(h.identity, identity)) continue;
        if (std::shared_ptr<SharedArchive> archive = h.archive.lock()) return archive;
    }
    return nullptr;
}

std::shared_ptr<SharedArchive> RarArchiveCache::adopt(const std::string& path,
                                                      const struct stat& identity,
                                                      std::uint8_t* bytes, std::size_t size) {
    std::shared_ptr<SharedArchive> archive;
    try {
        archive = std::make_shared<SharedArchive>(bytes, size);
    } catch (const std::bad_alloc&) {
        std::free(bytes);
        return nullptr;
    }
    std::erase_if(held_, [](const Held& h) { return h.archive.expired(); });
    held_.push_back({path, identity, archive});
    return archive;
}

} // namespace dp
