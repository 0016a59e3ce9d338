// No password copy and no key schedule reaches freed memory unwiped: this test program's
// operator new and delete (every form of them, all on malloc and free) look into every block
// given back while a scan is on.
#include "data/FileSystem.h"
#include "data/RarArchive.h"
#include "data/RarArchiveCache.h"
#include "data/RarCrypt.h"
#include "data/RarReader.h"
#include "data/RarWriter.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

namespace {

// A byte sequence to look for. It borrows the bytes, so they must stay alive as long as the needle
// is set; size 0 marks an empty slot, which inspect() skips.
struct Needle {
    const void* bytes = nullptr;
    std::size_t size = 0;
};

// Global because operator delete takes no context. The needles are written only while this flag is
// false.
std::atomic<bool> gScanning{false};
Needle gNeedles[2];
std::atomic<std::size_t> gScanned{0};
std::atomic<std::size_t> gFound{0};

// Adds one to gFound for each needle present in the block, so a block holding both counts twice.
void inspect(void* p) noexcept {
    if (!p || !gScanning.load(std::memory_order_acquire)) return;
    // The usable size may exceed the size asked for, so the slack after the requested bytes is
    // searched too.
    const std::size_t n = malloc_usable_size(p);
    gScanned.fetch_add(1, std::memory_order_relaxed);
    for (const Needle& needle : gNeedles)
        if (needle.size && memmem(p, n, needle.bytes, needle.size))
            gFound.fetch_add(1, std::memory_order_relaxed);
}

// Every form of new and delete is replaced, so that all of them meet in malloc and free.
void* alignedOrNull(std::size_t n, std::size_t alignment) noexcept {
    // A request for zero bytes still needs a non-null pointer, hence the 1. aligned_alloc wants a
    // multiple of the alignment: 100 bytes at alignment 64 become (100 + 63) / 64 * 64 = 128.
    return alignment <= alignof(std::max_align_t)
               ? std::malloc(n ? n : 1)
               : std::aligned_alloc(alignment, (n + alignment - 1) / alignment * alignment);
}

void* allocate(std::size_t n, std::size_t alignment) {
    void* p = alignedOrNull(n, alignment);
    if (!p) throw std::bad_alloc();
    return p;
}

void release(void* p) noexcept {
    // The search has to come before free(): afterwards the block may not be read, and the
    // allocator may have overwritten part of it.
    inspect(p);
    std::free(p);
}

} // namespace

// Alignment 0 stands for no special wish and leads to the malloc branch of alignedOrNull().
void* operator new(std::size_t n) {
    return allocate(n, 0);
}
void* operator new[](std::size_t n) {
    return allocate(n, 0);
}
void* operator new(std::size_t n, std::align_val_t a) {
    return allocate(n, std::size_t(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return allocate(n, std::size_t(a));
}
// The nothrow forms hand the null pointer back instead of going through allocate(), which throws.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return alignedOrNull(n, 0);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return alignedOrNull(n, 0);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return alignedOrNull(n, std::size_t(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return alignedOrNull(n, std::size_t(a));
}
// The language calls the nothrow forms of delete when a constructor throws after a nothrow new.
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
// The size passed in is ignored, since inspect() asks malloc for the block's real extent.
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
// free() also takes blocks from aligned_alloc, so the alignment isn't needed here.
void operator delete(void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}

namespace dp {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "a password that must not linger";

// Counts the freed blocks holding the password or the start of its RAR 2.0 substitution table
// from construction to `found()`.
class FreedMemoryScan {
  public:
    FreedMemoryScan() {
        // Builds the key schedule once to learn what its table looks like for this password, and
        // keeps the first 64 bytes as a fingerprint.
        const RarKey20 key(kPassword);
        std::memcpy(subst_.data(), key.subst, subst_.size());
        // strlen leaves out the terminating zero, so a copy without one is found as well.
        gNeedles[0] = {kPassword, std::strlen(kPassword)};
        gNeedles[1] = {subst_.data(), subst_.size()};
        gScanned = 0;
        gFound = 0;
        // Comes last: the release store pairs with the acquire load in inspect(), so a thread that
        // sees the flag set also sees the needles and the zeroed counters.
        gScanning.store(true, std::memory_order_release);
    }
    // Needed when a failed ASSERT leaves the test early; otherwise gNeedles would keep pointing
    // into the destroyed subst_.
    ~FreedMemoryScan() { stop(); }
    void stop() {
        gScanning.store(false, std::memory_order_release);
        gNeedles[0] = gNeedles[1] = {};
    }
    // Ends the scan first, so blocks freed while the result is being reported aren't counted.
    std::size_t found() {
        stop();
        return gFound;
    }
    std::size_t scanned() const { return gScanned; }

  private:
    std::array<std::uint8_t, 64> subst_{};
};

// The control for the test below: it shows that a leak is noticed. The block holds the 31
// characters of the password but not the table, so exactly one hit is expected.
TEST(Wipe, TheScanSeesACopyFreedUnwiped) {
    FreedMemoryScan scan;
    char* copy = new char[64];
    std::strcpy(copy, kPassword);
    delete[] copy;
    EXPECT_EQ(scan.found(), 1u);
}

TEST(Wipe, PasswordsAndKeysAreWipedBeforeTheyAreFreed) {
    std::string pattern = (fs::temp_directory_path() / "dp_wipe_XXXXXX").string();
    // mkdtemp replaces the six X in place, so dir may be built from pattern only after this call.
    ASSERT_TRUE(mkdtemp(pattern.data()));
    const fs::path dir(pattern);
    const std::string path = (dir / "data.pak").string();
    std::vector<std::uint8_t> bytes;
    {
        // This scope closes before the scan starts, so the blocks of the writer, the member list
        // and the stream are not inspected; only the archive bytes are carried over.
        std::vector<RarWriteMember> members;
        for (const char* name : {"one.txt", "two.bin"})
            members.push_back({name, std::vector<std::uint8_t>(300, std::uint8_t(name[0]))});
        const RarWriteResult written = rarWriteArchive(members, kPassword);
        ASSERT_TRUE(written.ok);
        bytes = written.bytes;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    FreedMemoryScan scan;
    {
        // The player's way: file systems sharing the archive, one closed, one destroyed.
        RarArchiveCache cache;
        // Declared after the cache they share, so both are destroyed before it.
        FileSystem closed(cache), destroyed(cache);
        ASSERT_TRUE(closed.open(FileSystem::kArchive, path.c_str(), kPassword));
        ASSERT_TRUE(destroyed.open(FileSystem::kArchive, path.c_str(), kPassword));
        ASSERT_TRUE(closed.reader().open("one.txt"));
        ASSERT_TRUE(destroyed.reader().open("two.bin"));
        ASSERT_TRUE(destroyed.reader().open("one.txt"));
        closed.close();
        // Reopening with another password while a member is open covers the replacing of a stored
        // password, besides close() and destruction.
        ASSERT_TRUE(destroyed.open(FileSystem::kArchive, path.c_str(), "another password"));
    }
    {
        // The archive API and the one call on memory of the caller's.
        RarArchive archive;
        // The objects of this scope are destroyed at its closing brace, before found() is read, so
        // what they free is part of the scan.
        ASSERT_EQ(archive.open(bytes.data(), bytes.size()), FileCause::None);
        RarBytes out;
        std::size_t size = 0;
        ASSERT_EQ(archive.extract(0, kPassword, out, size), FileCause::None);
        RarArchiveView view{bytes.data(), std::uint32_t(bytes.size()), 0};
        std::uint8_t* member = nullptr;
        std::uint32_t memberSize = 0;
        RarArchive decoder;
        ASSERT_EQ(rarGet(decoder, &member, &memberSize, "two.bin", &view, kPassword), 1);
        rarFree(member);
        // Built and destroyed without being used: just its key setup and teardown are of interest.
        RarCipher20 cipher(kPassword);
    }
    // Without this, a scan that saw hardly any blocks would pass with zero hits.
    EXPECT_GT(scan.scanned(), 10u);
    EXPECT_EQ(scan.found(), 0u);
    fs::remove_all(dir);
}

} // namespace
} // namespace dp
