// A RAR archive held whole in memory: its member list and the extraction of one member.
//
// Reads: the archive's bytes, borrowed (never copied, never read past `size`). Formats: the old
// RAR 1.4 format ("RE~^") and the block format of RAR 1.5 to 2.x, with the signature at offset 0
// only (self-extracting archives are not archives here). Headers are read in order until the
// end of the data, an end-of-archive block or the first header that does not check; members
// before a damaged header stay usable and `status()` tells what stopped the listing.
// Extracts: stored members (decrypted when needed) and compressed members through RarUnpacker;
// unpack versions 13, 15, 20 and 26; the RAR 1.3, 1.5 and 2.0 ciphers; every result checked
// against the member's CRC-32 (RAR 1.4: its 16-bit checksum). Multi-volume archives, unpack
// versions above 20 (except 26, the RAR 2.0 scheme for large files), unknown methods and
// unknown sizes fail cleanly. Every size and offset is checked in 64-bit arithmetic before a
// read, and a declared size above the cap is refused before anything is allocated.
// Solid members need the members before them decoded in order, and extract only when each of
// those decoded and checked too. The archive keeps the decoder state of the last one it
// decoded, so extracting in archive order costs one pass. That state is tied to the content of
// the bytes it came from (not their address) and to the password, so it survives `open` on
// another copy of the same archive.
#pragma once

#include "data/FileError.h"
#include "data/Secret.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dp {

class RarUnpacker;

enum class RarFormat { None, Rar14, Rar15 };

struct RarEntry {
    std::string name;               // the stored name up to any zero byte, as stored
    std::string nameField;          // the whole name field: a zero byte and what follows it too
    std::uint64_t packedSize = 0;   // bytes of data after the header
    std::uint64_t unpackedSize = 0; // declared size of the member's content
    std::uint64_t headerOffset = 0; // where the member's header starts in the archive
    std::uint64_t dataOffset = 0;   // where the data starts in the archive
    std::uint32_t checksum = 0;     // CRC-32, or the 16-bit checksum in the RAR 1.4 format
    std::uint32_t attributes = 0;   // DOS attributes, or the Unix mode for host OS 3
    std::uint32_t fileTime = 0;     // MS-DOS date and time
    std::uint16_t flags = 0;        // the header's flags as stored
    std::uint8_t hostOs = 0;        // 0 MS-DOS, 1 OS/2, 2 Win32, 3 Unix, ...
    std::uint8_t unpackVersion = 0; // as stored; RAR 1.4 format: 13, or 10 for other values
    std::uint8_t method = 0;        // as stored: 0x30..0x35; RAR 1.4 format: 0 stored, else packed
    bool stored = false;            // no compression
    bool encrypted = false;
    bool solid = false; // continues the decoder state of the previous member
    bool directory = false;
    bool split = false;    // continued from or into another volume
    bool sizeKnown = true; // false for the "unknown size" marker
};

struct RarFreeDeleter {
    void operator()(std::uint8_t* p) const { std::free(p); }
};
// Extracted bytes come from malloc: whoever takes them (FileReader) releases them with free.
using RarBytes = std::unique_ptr<std::uint8_t, RarFreeDeleter>;

// Key schedules by password: each cipher's set-up for a password made once, for every archive
// that shares the ring (the set-up depends on the password alone). Holds the last few
// passwords used; wiped when the last archive sharing it lets it go. Not for two threads at once.
class RarKeyRing {
  public:
    static constexpr std::size_t kPasswords = 4;
    RarKeyRing();
    ~RarKeyRing();
    RarKeyRing(const RarKeyRing&) = delete;
    RarKeyRing& operator=(const RarKeyRing&) = delete;

  private:
    friend class RarArchive;
    struct Schedules;
    // The schedules of `password` (null: none), made empty when new; the most recent first.
    Schedules& schedulesFor(const char* password);
    std::vector<std::unique_ptr<Schedules>> recent_;
};

class RarArchive {
  public:
    static constexpr std::uint64_t kDefaultSizeCap = 256ull << 20;

    RarArchive();
    ~RarArchive();
    RarArchive(const RarArchive&) = delete;
    RarArchive& operator=(const RarArchive&) = delete;

    // Lists the archive at `bytes`, which must stay valid while this object reads from it.
    // Returns what stopped the listing (None when every header was read); entries found before a
    // fault are kept and can still be extracted.
    FileCause open(const std::uint8_t* bytes, std::size_t size);

    RarFormat format() const { return format_; }
    FileCause status() const { return status_; }
    std::uint32_t archiveFlags() const { return archiveFlags_; }
    bool isSolid() const { return solid_; }
    bool isVolume() const { return volume_; }
    const std::vector<RarEntry>& entries() const { return entries_; }
    // Where the listing stopped: the end of the data, an end-of-archive block or a fault.
    std::uint64_t listedEnd() const { return listedEnd_; }

    // The first member (not a directory) whose name equals `name` by the reader's rule.
    std::ptrdiff_t find(std::string_view name) const;

    // Extracts entry `index` into a new buffer of exactly its unpacked size (never null on
    // success, also for an empty member). `password` null means none.
    FileCause extract(std::size_t index, const char* password, RarBytes& out, std::size_t& outSize);

    void setSizeCap(std::uint64_t bytes) { sizeCap_ = bytes; }
    std::uint64_t sizeCap() const { return sizeCap_; }

    // How often a cipher's key set-up has run in this object. The set-up depends on the password
    // alone, so it runs once per cipher and password, not once per member, and survives `open`.
    std::uint64_t keySetups() const { return keySetups_; }
    // Reads with the key schedules of `ring` from now on (by default the archive has a ring of
    // its own), so archives of one owner share each password's set-up.
    void shareKeys(std::shared_ptr<RarKeyRing> ring) { keys_ = std::move(ring); }
    // Wipes and drops the key schedules (lets a shared ring go) and the password copy kept for
    // the decoder state.
    void forgetPassword();

  private:
    const RarKeyRing::Schedules& keysFor(int cipher, const char* password);

    FileCause parse14();
    FileCause parse15();
    FileCause parseMainHeader15(const std::uint8_t* h, std::size_t headSize, std::uint16_t flags);
    FileCause parseFileHeader15(std::size_t pos, std::size_t headSize, std::uint16_t flags,
                                std::uint64_t& packedSize);
    FileCause checkExtractable(const RarEntry& e, const char* password) const;
    FileCause readMember(std::size_t index, const char* password, std::uint8_t* out);
    FileCause decodeSolidChain(std::size_t index, const char* password, std::uint8_t* out);
    FileCause unpackOne(std::size_t index, const char* password, std::uint8_t* out, bool solid);
    bool checksumMatches(const RarEntry& e, const std::uint8_t* data) const;
    bool stateMatches(const char* password) const;
    void forgetState();

    const std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
    RarFormat format_ = RarFormat::None;
    FileCause status_ = FileCause::NotArchive;
    std::uint32_t archiveFlags_ = 0;
    bool solid_ = false;
    bool volume_ = false;
    std::vector<RarEntry> entries_;
    std::ptrdiff_t lastSolid_ = -1; // the last entry marked solid; -1 none
    std::uint64_t listedEnd_ = 0;
    std::uint64_t sizeCap_ = kDefaultSizeCap;

    // Decoder state left by the last compressed member decoded, for the solid members after it.
    std::unique_ptr<RarUnpacker> unpacker_;
    std::ptrdiff_t decodedIndex_ = -1;     // entry whose decode left the state; -1 none
    std::uint64_t decodedEnd_ = 0;         // archive bytes [0, decodedEnd_) produced it
    std::uint32_t decodedFingerprint_ = 0; // CRC-32 of those bytes
    SecretText decodedPassword_;           // unset: decoded without a password

    std::shared_ptr<RarKeyRing> keys_;
    std::uint64_t keySetups_ = 0;
};

// Name rule of the archive reader: ASCII case ignored; '/', '\\' and '_' are all one character.
bool rarNamesEqual(std::string_view a, std::string_view b);

} // namespace dp
