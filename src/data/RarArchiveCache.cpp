/*
 * Hands out one decoded copy of a member to its readers, and can run a worker thread that decodes
 * members before they are asked for. A request finds the entry, then tries a copy some reader
 * still holds, the worker's result and finally its own decoder, in that order. The archive
 * remembers members through weak pointers, so the readers decide how long one lives. The worker
 * has a decoder of its own on the same bytes and meets the main thread in slots, a byte count and
 * a stop flag under one lock; it must be joined before the bytes are freed.
 */
#include "data/RarArchiveCache.h"

#include "core/Threads.h"
#include "data/RarArchive.h"
#include "data/Secret.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

namespace dp {

namespace {

// Size and time catch a rewrite in place; device and inode catch another file moved onto the same
// path.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

} // namespace

SharedMember::~SharedMember() {
    std::free(data);
}

// `members` runs parallel to the archive's entries. Its pointers are weak, so a member's bytes go
// with its last reader and an expired slot simply means decoding again.
struct SharedArchive::State {
    RarArchive archive;
    FileCause listing = FileCause::NotArchive;
    SecretText memberPassword; // the password `members` were decoded with; unset: none
    std::vector<std::weak_ptr<const SharedMember>> members;
};

// The worker's own decoder on the same bytes, and what it decoded for the main thread. Only
// `worker` and `password` are set outside the lock, before the thread starts.
struct SharedArchive::Ahead {
    // The worker moves a slot from Waiting to Busy, then to Ready or, after a failure, Gone. The
    // main thread moves a slot to Gone when it takes the member or decides to decode it itself.
    // Nothing leaves Gone, so the worker does not decode a member again once the main thread has
    // asked for it.
    enum class Slot { Waiting, Busy, Ready, Gone };
    struct Member {
        Slot slot = Slot::Waiting;
        RarBytes bytes;
        std::size_t length = 0;
    };
    SecretText password; // unset: none
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Member> members;
    std::size_t waitingBytes = 0; // Ready members' bytes
    bool stop = false;
    std::thread worker;

    void run(const std::uint8_t* bytes, std::size_t size);
};

void SharedArchive::Ahead::run(const std::uint8_t* bytes, std::size_t size) {
    lowerStartupHelperPriority();
    // A separate archive object, because decoder state and key rings cannot be used by two threads
    // at once.
    RarArchive archive;
    archive.open(bytes, size);
    const char* pass = password.has() ? password.c_str() : nullptr;
    for (std::size_t i = 0; i < members.size(); ++i) {
        {
            std::unique_lock<std::mutex> held(lock);
            // The limit is tested before a member is decoded, so the last one may carry the total
            // past it: with 60 MiB ready, a 30 MiB member is still decoded, and the worker then
            // sleeps until readers bring the 90 MiB below 64.
            changed.wait(held, [&] { return stop || waitingBytes < kAheadBytes; });
            if (stop) break;
            if (members[i].slot != Slot::Waiting) continue;
            members[i].slot = Slot::Busy;
        }
        // Decoding runs without the lock, so the main thread can take other members meanwhile; the
        // Busy slot keeps it from starting on this one.
        RarBytes out;
        std::size_t length = 0;
        const bool ok = archive.extract(i, pass, out, length) == FileCause::None;
        const std::lock_guard<std::mutex> held(lock);
        // A failure is not recorded here: member() finds the slot Gone, decodes the entry itself
        // and reports the cause from that.
        members[i].slot = ok ? Slot::Ready : Slot::Gone;
        if (ok) {
            members[i].bytes = std::move(out);
            members[i].length = length;
            waitingBytes += length;
        }
        changed.notify_all();
    }
    archive.forgetPassword();
}

SharedArchive::SharedArchive(std::uint8_t* bytes, std::size_t size)
    : bytes_(bytes), size_(size), state_(std::make_unique<State>()) {
    state_->listing = state_->archive.open(bytes_, size_);
}

SharedArchive::~SharedArchive() {
    // The order matters: the worker and the archive in `state_` both read `bytes_`, so both must
    // be finished before it is freed.
    stopDecodingAhead();
    state_.reset();
    std::free(bytes_);
}

void SharedArchive::decodeAhead(const char* password) {
    // Without threads member() decodes each member when it is asked for, as without a worker.
    if (ahead_ || !kThreadsAvailable) return;
    const State& s = *state_;
    if (s.archive.isSolid()) return;
    const std::vector<RarEntry>& entries = s.archive.entries();
    // Members the worker cannot give as member() would are left to member() from the start.
    const bool any = std::any_of(entries.begin(), entries.end(), [](const RarEntry& e) {
        return !e.solid && !e.directory && !e.split;
    });
    if (!any) return;
    try {
        auto ahead = std::make_unique<Ahead>();
        ahead->members.resize(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const RarEntry& e = entries[i];
            if (e.solid || e.directory || e.split) ahead->members[i].slot = Ahead::Slot::Gone;
        }
        if (password) ahead->password.assign(password);
        Ahead* worker = ahead.get();
        ahead->worker = std::thread([worker, this] { worker->run(bytes_, size_); });
        // Stored only once the thread has started, so a set `ahead_` means there is a worker to
        // join. The worker keeps the plain pointer, which moving the owner does not change.
        ahead_ = std::move(ahead);
    } catch (const std::exception&) {
        // No thread or no memory: member() decodes everything itself, as without a worker.
    }
}

void SharedArchive::stopDecodingAhead() {
    if (!ahead_) return;
    {
        const std::lock_guard<std::mutex> held(ahead_->lock);
        // Set under the lock, or the worker could test `stop`, miss the wake-up and then sleep for
        // good. A member being decoded is finished first, and join() waits for it.
        ahead_->stop = true;
    }
    ahead_->changed.notify_all();
    ahead_->worker.join();
    ahead_.reset();
}

bool SharedArchive::takeAhead(std::size_t index, const char* password, RarBytes& bytes,
                              std::size_t& length) {
    if (!ahead_) return false;
    Ahead& a = *ahead_;
    const bool samePassword = password ? a.password.equals(password) : !a.password.has();
    if (!samePassword || index >= a.members.size()) return false;
    std::unique_lock<std::mutex> held(a.lock);
    Ahead::Member& m = a.members[index];
    // A member in work is waited for rather than decoded twice. One still Waiting falls through at
    // once and is marked Gone, so the worker passes over it.
    a.changed.wait(held, [&] { return m.slot != Ahead::Slot::Busy; });
    const bool ready = m.slot == Ahead::Slot::Ready;
    m.slot = Ahead::Slot::Gone;
    if (!ready) return false;
    bytes = std::move(m.bytes);
    length = m.length;
    a.waitingBytes -= length;
    // Room was made under the byte limit, which the worker may be sleeping on.
    a.changed.notify_all();
    return true;
}

std::uint64_t SharedArchive::keySetups() const {
    return state_->archive.keySetups();
}

void SharedArchive::shareKeys(std::shared_ptr<RarKeyRing> ring) {
    state_->archive.shareKeys(std::move(ring));
}

std::shared_ptr<const SharedMember> SharedArchive::member(const char* name, RarArchiveView* view,
                                                          const char* password,
                                                          std::uint64_t maxBytes, FileError* why) {
    FileError unused;
    FileError& failure = why ? *why : unused;
    failure = {FileCause::NotFound, 0, 0, true};
    if (!name || !view) return nullptr;
    view->offset = 0;
    State& s = *state_;
    const std::ptrdiff_t index = s.archive.find(name);
    if (index < 0) {
        failure = memberFailure(s.archive, s.listing, index, FileCause::NotFound);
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
    // A copy already in memory obeys the caller's limit too: a 10 MiB member held by one reader is
    // still refused to a caller with a 4 MiB budget, as decoding it afresh would be.
    if (member && member->size > cap) {
        failure.cause = FileCause::MemberTooLarge;
        return nullptr;
    }
    if (!member) {
        s.archive.setSizeCap(cap);
        RarBytes bytes;
        std::size_t length = 0;
        // A member over this caller's budget is refused by the decoder, as without the worker.
        const bool ahead = takeAhead(i, password, bytes, length) && length <= cap;
        const FileCause status =
            ahead ? FileCause::None : s.archive.extract(i, password, bytes, length);
        if (status != FileCause::None) {
            failure = memberFailure(s.archive, s.listing, index, status);
            return nullptr;
        }
        ++decoded_;
        try {
            // `bytes` keeps ownership until the new object exists, so a failed allocation here
            // still frees the buffer.
            member = std::make_shared<const SharedMember>(bytes.get(), length);
        } catch (const std::bad_alloc&) {
            failure.cause = FileCause::OutOfMemory;
            return nullptr;
        }
        (void)bytes.release(); // the member owns them now
        s.members[i] = member;
    }
    failure = {};
    // Points just behind the member's packed data: data at 100 with 50 packed bytes gives 150.
    view->offset = std::uint32_t(entry.dataOffset + entry.packedSize);
    return member;
}

std::shared_ptr<SharedArchive> RarArchiveCache::find(const std::string& path,
                                                     const struct stat& identity) {
    for (Held& h : held_) {
        if (h.path != path || !sameFile(h.identity, identity)) continue;
        // Taking the strong pointer is also the test for life. An expired record is passed over,
        // and adopt() removes it later.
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
        // The constructor did not complete, so the destructor will not run and the bytes are still
        // this function's to free.
        std::free(bytes);
        return nullptr;
    }
    std::erase_if(held_, [](const Held& h) { return h.archive.expired(); });
    held_.push_back({path, identity, archive});
    return archive;
}

} // namespace dp
