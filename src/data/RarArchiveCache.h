// One copy of each archive file however many file systems open it, and one decoded copy of each
// member however many readers hold it.
//
// A SharedArchive is the read-only bytes of one archive file, read once, listed once, with its
// own decoder (so a solid member continues from the member decoded before it) and the members
// that some reader still holds. A member nobody holds any more is freed, and asking for it
// again decodes it again. The RarArchiveCache knows the shared archives alive now by file (path,
// device, inode, size and modification time): a file rewritten on disk is a new archive. The
// key schedules and the password copies kept for a shared archive are wiped and freed with the
// last file system that holds it.
//
// Main thread only, like the file systems, except for the decoder that works ahead: with
// decodeAhead a worker of its own decodes the members in archive order while the main thread does
// other work, and member() takes what it finished (or decodes a member itself that the worker
// has not reached). The bytes and every failure are those member() would give without it.
#pragma once

#include "data/RarArchive.h"
#include "data/RarReader.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dp {

// One decoded member, shared by every reader that holds it.
struct SharedMember {
    SharedMember(std::uint8_t* bytes, std::size_t count) : data(bytes), size(count) {}
    ~SharedMember();
    SharedMember(const SharedMember&) = delete;
    SharedMember& operator=(const SharedMember&) = delete;
    std::uint8_t* const data; // from malloc, freed with the member
    const std::size_t size;
};

class SharedArchive {
  public:
    // Takes `bytes` (from malloc).
    SharedArchive(std::uint8_t* bytes, std::size_t size);
    ~SharedArchive();
    SharedArchive(const SharedArchive&) = delete;
    SharedArchive& operator=(const SharedArchive&) = delete;

    const std::uint8_t* data() const { return bytes_; }
    std::size_t size() const { return size_; }

    // The member `name` by the reader's name rule, decoded with `password` (null: none), when
    // its size is at most `maxBytes`; null on any failure, as rarGet fails. Sets the view's
    // offset as rarGet does. A member held by another reader is not decoded again, but only
    // ever handed out for the password it was decoded with.
    // `why`, when given, tells the failure as rarGet would.
    std::shared_ptr<const SharedMember> member(const char* name, RarArchiveView* view,
                                               const char* password, std::uint64_t maxBytes,
                                               FileError* why = nullptr);
    // Members decoded (decrypted, unpacked and checked) from these bytes so far.
    std::uint64_t membersDecoded() const { return decoded_; }
    // Key set-ups of this archive's decoder so far (one per cipher and password).
    std::uint64_t keySetups() const;
    // The decoder reads with the key schedules of `ring` (see RarArchive::shareKeys).
    void shareKeys(std::shared_ptr<RarKeyRing> ring);

    // Starts a worker that decodes the archive's members with `password` (null: none) in their
    // order, at most kAheadBytes of them waiting for a reader at a time; a solid archive is left
    // to member(). Nothing while a worker is running.
    void decodeAhead(const char* password);
    // Stops the worker and frees the members no reader took.
    void stopDecodingAhead();
    static constexpr std::size_t kAheadBytes = std::size_t(64) << 20;

  private:
    struct State;
    struct Ahead;
    // Moves the member `index` decoded ahead with `password` into `bytes`; false when the
    // worker has none for it (the caller decodes it, and the worker skips it from then on).
    bool takeAhead(std::size_t index, const char* password, RarBytes& bytes, std::size_t& length);
    std::uint8_t* bytes_;
    std::size_t size_;
    std::unique_ptr<State> state_;
    std::unique_ptr<Ahead> ahead_;
    std::uint64_t decoded_ = 0;
};

class RarArchiveCache {
  public:
    RarArchiveCache() = default;
    RarArchiveCache(const RarArchiveCache&) = delete;
    RarArchiveCache& operator=(const RarArchiveCache&) = delete;

    // The archive held now for the file `path` as `identity` describes it, or null.
    std::shared_ptr<SharedArchive> find(const std::string& path, const struct stat& identity);
    // Makes `bytes` (from malloc, `size` of them, read from `path` as `identity` describes it)
    // the shared archive for that file.
    std::shared_ptr<SharedArchive> adopt(const std::string& path, const struct stat& identity,
                                         std::uint8_t* bytes, std::size_t size);

  private:
    struct Held {
        std::string path;
        struct stat identity;
        std::weak_ptr<SharedArchive> archive;
    };
    std::vector<Held> held_;
};

} // namespace dp
