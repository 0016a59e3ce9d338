/*
 * Lists the members of an old-format or 1.5-2.x RAR archive held in memory and turns one at a time
 * into plain bytes. Opening picks a parser by signature and fills the entry list; the archive
 * bytes are borrowed, so they must stay in place while members are read. Extraction checks the
 * entry, then copies or decrypts a stored member directly, or runs a solid chain through one
 * unpacker, and hands the bytes over once their checksum matches. Two things outlive a call: the
 * key ring, and a record of what the unpacker's state stands for, which lets a later solid member
 * continue from it.
 */
#include "data/RarArchive.h"

#include "core/FixedText.h"
#include "data/RarCrypt.h"
#include "data/RarUnpack.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace dp {

namespace {

constexpr std::uint8_t kSignature15[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
// Here the signature is part of the main header, whose size and flags follow at offsets 4 and 6.
// The seven bytes of the newer signature stand alone, and the first block starts after them.
constexpr std::uint8_t kSignature14[4] = {0x52, 0x45, 0x7E, 0x5E};

// Block types of the 1.5-2.x format.
constexpr std::uint8_t kBlockMain = 0x73;
constexpr std::uint8_t kBlockFile = 0x74;
constexpr std::uint8_t kBlockComment = 0x75;
constexpr std::uint8_t kBlockOldAuthenticity = 0x76;
constexpr std::uint8_t kBlockOldSub = 0x77;
constexpr std::uint8_t kBlockOldRecovery = 0x78;
constexpr std::uint8_t kBlockAuthenticity = 0x79;
constexpr std::uint8_t kBlockNewSub = 0x7A;
constexpr std::uint8_t kBlockEnd = 0x7B;

constexpr std::size_t kBaseHeaderSize = 7;
constexpr std::size_t kMainHeaderSize = 13;
constexpr std::size_t kCommentHeaderSize = 13;
// Without the eight bytes of high size halves that kFileLargeSizes adds before the name.
constexpr std::size_t kFileHeaderFixed = 32;
constexpr std::size_t kFileHeader14Fixed = 21;

// Main header flags.
constexpr std::uint32_t kMainVolume = 0x01;
constexpr std::uint32_t kMainComment = 0x02;
constexpr std::uint32_t kMainSolid = 0x08;
constexpr std::uint32_t kMainEncryptedHeaders = 0x80;

// File header flags.
constexpr std::uint16_t kFileSplitBefore = 0x01;
constexpr std::uint16_t kFileSplitAfter = 0x02;
constexpr std::uint16_t kFileEncrypted = 0x04;
constexpr std::uint16_t kFileComment = 0x08;
constexpr std::uint16_t kFileSolid = 0x10;
constexpr std::uint16_t kFileDictionaryMask = 0xE0;
constexpr std::uint16_t kFileLargeSizes = 0x100;
constexpr std::uint16_t kFileSalt = 0x400;
constexpr std::uint16_t kFileExtTime = 0x1000;
constexpr std::uint16_t kBlockLong = 0x8000;

constexpr std::uint16_t kSubTypeUnixOwner = 0x101;
constexpr std::uint8_t kMethodStore = 0x30;
constexpr std::uint8_t kMethodBest = 0x35;
constexpr std::uint8_t kHostUnix = 3;

// Little-endian: bytes 34 12 give 0x1234. Neither loader checks bounds, so the caller must have
// shown that the bytes exist.
std::uint16_t load16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}
// The casts come before the shifts because a byte promotes to signed int, where a top byte of 0x80
// or more shifted by 24 would reach the sign bit.
std::uint32_t load32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// The stored value is the low half of a CRC-32 that starts after the CRC field itself.
// `coveredEnd` must be at least 2 or the length wraps; callers have checked for a base header.
bool headerCrcMatches(const std::uint8_t* header, std::size_t coveredEnd) {
    const auto stored = load16(header);
    return std::uint16_t(rarCrc32(0, header + 2, coveredEnd - 2)) == stored;
}

// Size of the RAR 2.9+ extended-time record at `offset`, or 0 when it does not fit `limit`.
std::size_t extTimeSize(const std::uint8_t* header, std::size_t offset, std::size_t limit) {
    // Zero cannot be mistaken for a real size, since a record has at least its two flag bytes.
    if (limit < offset || limit - offset < 2) return 0;
    const unsigned flags = load16(header + offset);
    std::size_t size = 2;
    for (int i = 0; i < 4; ++i) {
        // One nibble per time, highest first: bit 3 says the time is present, the low two bits
        // count its extra precision bytes. Flags 0x9B00 give 2 + 1 for the first time and 4 + 3
        // for the second, 10 bytes in all.
        const unsigned mode = flags >> ((3 - i) * 4);
        if (!(mode & 8)) continue;
        if (i != 0) size += 4; // the modification time lives in the base header
        size += mode & 3;
    }
    return size <= limit - offset ? size : 0;
}

// Unsupported must not reach the decryption code, which has no branch for it; checkExtractable
// turns it into a failure first.
enum class Cipher { None, Rar13, Rar15, Rar20, Unsupported };

bool isCompressedVersion(int v) {
    return v == 13 || v == 15 || v == 20 || v == 26;
}

int decodeVersion(const RarEntry& e, RarFormat format) {
    // Every member of the old format uses the RAR 1.5 decoder and the RAR 1.3 cipher.
    return format == RarFormat::Rar14 ? 13 : e.unpackVersion;
}

// The cipher follows from the version that selects the decoder, so an encrypted member of version
// 26 shares the RAR 2.0 cipher and one of version 29 is unsupported.
Cipher cipherFor(const RarEntry& e, RarFormat format) {
    if (!e.encrypted) return Cipher::None;
    switch (decodeVersion(e, format)) {
    case 13:
        return Cipher::Rar13;
    case 15:
        return Cipher::Rar15;
    case 20:
    case 26:
        return Cipher::Rar20;
    default:
        return Cipher::Unsupported;
    }
}

// 17 becomes 32 and 16 stays 16. Values near the 64-bit limit would wrap, so checkExtractable
// bounds the size before calling this.
std::uint64_t roundUp16(std::uint64_t n) {
    return (n + 15) & ~std::uint64_t(15);
}

// An empty member still gets one byte, so a null result means that allocation failed and nothing
// else.
std::uint8_t* allocateOutput(std::uint64_t size) {
    return static_cast<std::uint8_t*>(std::malloc(size > 0 ? std::size_t(size) : 1));
}

} // namespace

// Both separators and '_' fold to '/', so "Pics\A_b" equals "pics/a/b". The folding maps one
// character to one character, which is why differing lengths can be refused at once.
bool rarNamesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto fold = [](char c) { return (c == '\\' || c == '_') ? '/' : asciiLower(c); };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// The key set-up of each cipher for one password, made when a member first needs it.
struct RarKeyRing::Schedules {
    SecretText password; // unset: no password
    std::unique_ptr<RarKey13> key13;
    std::unique_ptr<RarKey15> key15;
    std::unique_ptr<RarKey20> key20;

    // Decrypts `size` bytes of `in` into `out` (which may be `in`); RAR 2.0 only whole blocks.
    void decrypt(Cipher cipher, const std::uint8_t* in, std::uint8_t* out, std::size_t size) const {
        if (cipher == Cipher::Rar20) {
            RarCipher20(*key20).decrypt(in, out, size);
            return;
        }
        // The RAR 1.3 and 1.5 ciphers work in place, so the bytes are moved to the output first;
        // memmove allows the two ranges to overlap.
        if (in != out && size > 0) std::memmove(out, in, size);
        if (cipher == Cipher::Rar13) RarCipher13(*key13).decrypt(out, size);
        if (cipher == Cipher::Rar15) RarCipher15(*key15).crypt(out, size);
    }
};

// Defined here because destroying the ring's entries needs the complete Schedules type, which
// exists only in this source file.
RarKeyRing::RarKeyRing() = default;
RarKeyRing::~RarKeyRing() = default;

// A small most-recently-used list: a hit moves to the front, a miss evicts the last entry once
// kPasswords are held. A null password has an entry of its own. The returned reference survives
// reordering, since the entries are held by pointer, but not the eviction of its entry.
RarKeyRing::Schedules& RarKeyRing::schedulesFor(const char* password) {
    auto same = [password](const std::unique_ptr<Schedules>& s) {
        return password ? s->password.equals(password) : !s->password.has();
    };
    auto found = std::find_if(recent_.begin(), recent_.end(), same);
    if (found == recent_.end()) {
        if (recent_.size() == kPasswords) recent_.pop_back();
        auto made = std::make_unique<Schedules>();
        if (password) made->password.assign(password);
        recent_.insert(recent_.begin(), std::move(made));
    } else if (found != recent_.begin()) {
        // With entries A, B, C and a request for C, the order becomes C, A, B; the others keep
        // their relative age.
        std::rotate(recent_.begin(), found, found + 1);
    }
    return *recent_.front();
}

RarArchive::RarArchive() = default;
RarArchive::~RarArchive() = default;

// Makes the key the first time a password and cipher meet and reuses it afterwards; keySetups_
// counts the real set-ups. The cipher travels as an int because its enum is local to this source
// file. Callers come here for encrypted members alone, and checkExtractable has already refused
// those without a password.
const RarKeyRing::Schedules& RarArchive::keysFor(int cipherCode, const char* password) {
    const auto cipher = Cipher(cipherCode);
    if (!keys_) keys_ = std::make_shared<RarKeyRing>();
    RarKeyRing::Schedules& keys = keys_->schedulesFor(password);
    const std::string_view text = keys.password.view();
    if (cipher == Cipher::Rar13 && !keys.key13) {
        keys.key13 = std::make_unique<RarKey13>(text);
        ++keySetups_;
    } else if (cipher == Cipher::Rar15 && !keys.key15) {
        keys.key15 = std::make_unique<RarKey15>(text);
        ++keySetups_;
    } else if (cipher == Cipher::Rar20 && !keys.key20) {
        keys.key20 = std::make_unique<RarKey20>(text);
        ++keySetups_;
    }
    return keys;
}

// The password lives in two places, the key ring and the record of the decoded state, so both must
// go. Resetting keys_ drops this archive's share of the ring; another owner would keep it alive.
void RarArchive::forgetPassword() {
    keys_.reset();
    forgetState();
}

// Null bytes count as an empty input and give NotArchive. Entries read before a failure stay
// listed, and listedEnd_ tells where the listing stopped. The decoder state of an earlier open is
// not dropped here: stateMatches compares it with the new bytes before it is continued.
FileCause RarArchive::open(const std::uint8_t* bytes, std::size_t size) {
    bytes_ = bytes;
    size_ = bytes ? size : 0;
    format_ = RarFormat::None;
    archiveFlags_ = 0;
    solid_ = false;
    volume_ = false;
    entries_.clear();
    listedEnd_ = 0;
    if (size_ >= sizeof kSignature15 &&
        std::memcmp(bytes_, kSignature15, sizeof kSignature15) == 0) {
        format_ = RarFormat::Rar15;
        status_ = parse15();
    } else if (size_ >= sizeof kSignature14 &&
               std::memcmp(bytes_, kSignature14, sizeof kSignature14) == 0) {
        format_ = RarFormat::Rar14;
        status_ = parse14();
    } else {
        status_ = FileCause::NotArchive;
    }
    // The members of a volume are still listed, but the status says that the archive cannot be
    // used alone, and checkExtractable refuses them too.
    if (status_ == FileCause::None && volume_) status_ = FileCause::MultiVolume;
    // Index of the last solid member, -1 without one. unpackOne uses it to see whether any later
    // member could continue from its state.
    lastSolid_ = -1;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].solid) lastSolid_ = std::ptrdiff_t(i);
    return status_;
}

// This format has neither block types nor header CRCs: after the main header come file headers,
// each followed by its data, up to the exact end of the bytes. The size checks are therefore the
// only test of a header.
FileCause RarArchive::parse14() {
    if (size_ < 7) return FileCause::Truncated;
    const std::size_t mainSize = load16(bytes_ + 4);
    if (mainSize < 7) return FileCause::BadHeader;
    if (mainSize > size_) return FileCause::Truncated;
    archiveFlags_ = bytes_[6];
    volume_ = (archiveFlags_ & kMainVolume) != 0;
    solid_ = (archiveFlags_ & kMainSolid) != 0;

    listedEnd_ = mainSize;
    std::uint64_t& pos = listedEnd_; // where the listing stands, also after it stops
    while (pos != size_) {
        // `pos` stays at or below size_, so these subtractions cannot wrap. Comparing with what is
        // left, rather than adding to `pos`, also keeps large sizes from overflowing.
        if (size_ - pos < kFileHeader14Fixed) return FileCause::Truncated;
        const std::uint8_t* h = bytes_ + pos;
        const std::size_t headSize = load16(h + 10);
        const std::size_t nameSize = h[19];
        if (headSize < kFileHeader14Fixed + nameSize) return FileCause::BadHeader;
        if (headSize > size_ - pos) return FileCause::Truncated;
        const std::uint64_t packedSize = load32(h);
        if (packedSize > size_ - pos - headSize) return FileCause::Truncated;

        RarEntry e;
        e.nameField.assign(reinterpret_cast<const char*>(h + kFileHeader14Fixed), nameSize);
        // Cuts the name at its first zero byte, while nameField keeps the whole field.
        e.name = e.nameField.substr(0, std::strlen(e.nameField.c_str()));
        e.packedSize = packedSize;
        e.unpackedSize = load32(h + 4);
        e.headerOffset = pos;
        e.dataOffset = pos + headSize;
        e.checksum = load16(h + 8);
        e.fileTime = load32(h + 12);
        e.attributes = h[16];
        e.flags = h[17];
        // Kept as a record of the header; decodeVersion answers 13 for this format whatever is
        // stored here.
        e.unpackVersion = h[18] == 2 ? 13 : 10;
        e.method = h[20];
        e.stored = e.method == 0;
        e.encrypted = (e.flags & kFileEncrypted) != 0;
        e.split = (e.flags & (kFileSplitBefore | kFileSplitAfter)) != 0;
        e.directory = (e.attributes & 0x10) != 0;
        // The first member has nothing before it to build on. The test relies on running before
        // the push below.
        e.solid = solid_ && !entries_.empty();
        entries_.push_back(std::move(e));
        // A header has at least 21 bytes, so each round advances and the loop ends.
        pos += headSize + packedSize;
    }
    return FileCause::None;
}

// Walks the blocks from header to header. The main header must come first and just once, file
// blocks add entries, and other kinds are skipped by their sizes. An end block stops the listing
// and leaves what follows unread; running out exactly at a block boundary is accepted as well.
FileCause RarArchive::parse15() {
    listedEnd_ = sizeof kSignature15;
    std::uint64_t& pos = listedEnd_; // where the listing stands, also after it stops
    bool sawMain = false;
    while (pos != size_) {
        if (size_ - pos < kBaseHeaderSize) return FileCause::Truncated;
        const std::uint8_t* h = bytes_ + pos;
        const std::uint8_t type = h[2];
        const std::uint16_t flags = load16(h + 3);
        const std::size_t headSize = load16(h + 5);
        if (headSize < kBaseHeaderSize) return FileCause::BadHeader;
        if (headSize > size_ - pos) return FileCause::Truncated;
        if (!sawMain && type != kBlockMain) return FileCause::BadHeader;

        // Bytes that follow the header. It stays 0 for blocks whose content lies inside the header
        // size, such as the main and comment blocks.
        std::uint64_t dataSize = 0;
        const bool hasAddSize = headSize >= kBaseHeaderSize + 4;
        switch (type) {
        case kBlockMain: {
            if (sawMain) return FileCause::BadHeader;
            const FileCause st = parseMainHeader15(h, headSize, flags);
            if (st != FileCause::None) return st;
            sawMain = true;
            break;
        }
        case kBlockFile: {
            // Adds the entry and sets dataSize; whether that data fits is tested after the switch,
            // which is why the entry may have to be removed again.
            const FileCause st = parseFileHeader15(std::size_t(pos), headSize, flags, dataSize);
            if (st != FileCause::None) return st;
            break;
        }
        case kBlockNewSub: {
            // Laid out like a file header, with the same optional high size half, but skipped
            // rather than listed as a member.
            const std::size_t fixed = kFileHeaderFixed + ((flags & kFileLargeSizes) ? 8 : 0);
            if (headSize < fixed || !headerCrcMatches(h, headSize)) return FileCause::BadHeader;
            dataSize = load32(h + 7);
            if (flags & kFileLargeSizes) dataSize |= std::uint64_t(load32(h + 32)) << 32;
            break;
        }
        case kBlockOldSub:
        case kBlockOldRecovery: {
            if (!hasAddSize) return FileCause::BadHeader;
            // A Unix-owner sub-block's CRC also covers the strings after its header.
            const bool uncheckable =
                type == kBlockOldSub && headSize >= 13 && load16(h + 11) == kSubTypeUnixOwner;
            if (!uncheckable && !headerCrcMatches(h, headSize)) return FileCause::BadHeader;
            dataSize = load32(h + 7);
            break;
        }
        case kBlockComment:
            // The CRC covers the fixed 13 bytes and not the comment text after them, though
            // headSize includes both.
            if (headSize < kCommentHeaderSize || !headerCrcMatches(h, kCommentHeaderSize))
                return FileCause::BadHeader;
            break;
        case kBlockOldAuthenticity:
        case kBlockAuthenticity:
            // Their CRC is not checkable; they are skipped by their sizes.
            if ((flags & kBlockLong) && !hasAddSize) return FileCause::BadHeader;
            if (flags & kBlockLong) dataSize = load32(h + 7);
            break;
        case kBlockEnd:
            if (!headerCrcMatches(h, headSize)) return FileCause::BadHeader;
            return FileCause::None;
        default:
            // An unknown block is skipped by its own size fields, so its header must pass the CRC
            // before they are used.
            if (!headerCrcMatches(h, headSize)) return FileCause::BadHeader;
            if (flags & kBlockLong) {
                if (!hasAddSize) return FileCause::BadHeader;
                dataSize = load32(h + 7);
            }
            break;
        }
        if (dataSize > size_ - pos - headSize) {
            // Keeps the rule that the packed data of a listed member lies wholly inside the
            // archive. readMember and unpackOne read from dataOffset without checking again.
            if (type == kBlockFile) entries_.pop_back();
            return FileCause::Truncated;
        }
        pos += headSize + dataSize;
    }
    // Since the first block has to be a main header, the loop can end without one only when
    // nothing follows the signature.
    return sawMain ? FileCause::None : FileCause::Truncated;
}

FileCause RarArchive::parseMainHeader15(const std::uint8_t* h, std::size_t headSize,
                                        std::uint16_t flags) {
    if (headSize < kMainHeaderSize) return FileCause::BadHeader;
    // RAR 1.5-2.x embed the archive comment in the main header and leave it out of the header's
    // CRC.
    const bool crcOk = headerCrcMatches(h, headSize) ||
                       ((flags & kMainComment) && headerCrcMatches(h, kMainHeaderSize));
    if (!crcOk) return FileCause::BadHeader;
    // Stored before the encrypted-headers result, so the flags are known even though the listing
    // stops there.
    archiveFlags_ = flags;
    volume_ = (flags & kMainVolume) != 0;
    solid_ = (flags & kMainSolid) != 0;
    return (flags & kMainEncryptedHeaders) ? FileCause::EncryptedHeaders : FileCause::None;
}

// The caller has checked that the header's bytes exist. Behind the fixed part come the high size
// halves, the name, an 8-byte salt and the extended times, where flagged; each length is checked
// against what is left of the header. An entry is added on success alone.
FileCause RarArchive::parseFileHeader15(std::size_t pos, std::size_t headSize, std::uint16_t flags,
                                        std::uint64_t& packedSize) {
    const std::uint8_t* h = bytes_ + pos;
    std::size_t nameOffset = kFileHeaderFixed + ((flags & kFileLargeSizes) ? 8 : 0);
    if (headSize < nameOffset) return FileCause::BadHeader;
    const std::size_t nameSize = load16(h + 26);
    if (nameSize > headSize - nameOffset) return FileCause::BadHeader;
    std::size_t fieldsEnd = nameOffset + nameSize;
    if (flags & kFileSalt) {
        if (headSize - fieldsEnd < 8) return FileCause::BadHeader;
        fieldsEnd += 8;
    }

    bool crcOk = headerCrcMatches(h, headSize);
    if (!crcOk && (flags & kFileComment)) {
        // The embedded file comment is left out of the header's CRC.
        std::size_t end = fieldsEnd;
        if (flags & kFileExtTime) {
            const std::size_t ext = extTimeSize(h, end, headSize);
            // An extended-time record that does not fit gives 0, which fails the CRC test below
            // instead of covering a wrong range.
            end = ext ? end + ext : 0;
        }
        crcOk = end != 0 && headerCrcMatches(h, end);
    }
    if (!crcOk) return FileCause::BadHeader;

    RarEntry e;
    e.packedSize = load32(h + 7);
    e.unpackedSize = load32(h + 11);
    // All ones in the 32-bit size stand for an unknown size, unless high halves are present: then
    // they are an ordinary low half. checkExtractable refuses unknown sizes because the output is
    // allocated in advance.
    e.sizeKnown = !(e.unpackedSize == 0xFFFFFFFFu && !(flags & kFileLargeSizes));
    if (flags & kFileLargeSizes) {
        // A high half of 1 and a low half of 0x10 make 0x100000010.
        e.packedSize |= std::uint64_t(load32(h + 32)) << 32;
        e.unpackedSize |= std::uint64_t(load32(h + 36)) << 32;
    }
    e.hostOs = h[15];
    e.checksum = load32(h + 16);
    e.fileTime = load32(h + 20);
    e.unpackVersion = h[24];
    e.method = h[25];
    e.attributes = load32(h + 28);
    e.flags = flags;
    e.headerOffset = pos;
    e.dataOffset = std::uint64_t(pos) + headSize;
    e.nameField.assign(reinterpret_cast<const char*>(h + nameOffset), nameSize);
    // A Unicode name follows the stored name after a zero byte; the stored name is what we match.
    e.name = e.nameField.substr(0, std::strlen(e.nameField.c_str()));
    e.stored = e.method == kMethodStore;
    e.encrypted = (flags & kFileEncrypted) != 0;
    e.split = (flags & (kFileSplitBefore | kFileSplitAfter)) != 0;
    if (e.unpackVersion >= 20) {
        // From version 2.0 on, all three dictionary bits set mark a directory instead of a window
        // size, and solidity is a flag of the single file.
        e.directory = (flags & kFileDictionaryMask) == kFileDictionaryMask;
        e.solid = (flags & kFileSolid) != 0;
    } else {
        // Older versions tell a directory by the host's attributes: the file type bits of a Unix
        // mode, or the DOS directory bit.
        e.directory =
            e.hostOs == kHostUnix ? (e.attributes & 0xF000) == 0x4000 : (e.attributes & 0x10) != 0;
        // RAR 1.5 marks solidity only in the main header: every file after the first.
        e.solid = solid_ && !entries_.empty();
    }
    packedSize = e.packedSize;
    entries_.push_back(std::move(e));
    return FileCause::None;
}

// Of several members with equal names the first in archive order wins. Directories are passed
// over, so one cannot hide a file of the same name.
std::ptrdiff_t RarArchive::find(std::string_view name) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (!entries_[i].directory && rarNamesEqual(entries_[i].name, name))
            return std::ptrdiff_t(i);
    return -1;
}

// Decides from the header alone, before anything is allocated or decoded. The order of the tests
// picks the cause reported: an encrypted member that is also too large gives NeedPassword when no
// password came.
FileCause RarArchive::checkExtractable(const RarEntry& e, const char* password) const {
    if (volume_ || e.split) return FileCause::MultiVolume;
    if (e.directory) return FileCause::NotFound;
    const int version = decodeVersion(e, format_);
    if (e.stored) {
        if (version > 20 && version != 26) return FileCause::UnsupportedVersion;
    } else {
        if (!isCompressedVersion(version)) return FileCause::UnsupportedVersion;
        // Methods of the old format are numbered from 0, so this range applies to the newer one
        // alone.
        if (format_ == RarFormat::Rar15 && (e.method < kMethodStore || e.method > kMethodBest))
            return FileCause::UnsupportedMethod;
    }
    const Cipher cipher = cipherFor(e, format_);
    if (cipher == Cipher::Unsupported) return FileCause::UnsupportedVersion;
    if (cipher != Cipher::None && !password) return FileCause::NeedPassword;
    // The SIZE_MAX / 2 bound keeps the later casts to size_t and the rounding to 16 from
    // overflowing, whatever the cap is.
    if (!e.sizeKnown || e.unpackedSize > sizeCap_ || e.unpackedSize > SIZE_MAX / 2)
        return FileCause::MemberTooLarge;
    // readMember takes as many packed bytes as the member's size demands, so they must be there. A
    // stored member of 20 bytes under the RAR 2.0 cipher needs 32.
    if (e.stored) {
        const std::uint64_t needed =
            cipher == Cipher::Rar20 ? roundUp16(e.unpackedSize) : e.unpackedSize;
        if (needed > e.packedSize) return FileCause::BadHeader;
    }
    return FileCause::None;
}

// On failure `out` is null and outSize 0, and the partly filled buffer is released. An empty
// member succeeds with a non-null buffer and size 0.
FileCause RarArchive::extract(std::size_t index, const char* password, RarBytes& out,
                              std::size_t& outSize) {
    out.reset();
    outSize = 0;
    if (index >= entries_.size()) return FileCause::NotFound;
    const RarEntry& e = entries_[index];
    FileCause st = checkExtractable(e, password);
    if (st != FileCause::None) return st;

    RarBytes buffer(allocateOutput(e.unpackedSize));
    if (!buffer) return FileCause::OutOfMemory;
    // A stored member is read on its own and leaves the decoder state as it was, so a solid chain
    // can go on after it.
    st = e.stored ? readMember(index, password, buffer.get())
                  : decodeSolidChain(index, password, buffer.get());
    if (st != FileCause::None) return st;

    const auto size = std::size_t(e.unpackedSize);
    if (!checksumMatches(e, buffer.get())) {
        // A solid member after this one would build on bytes known to be wrong.
        if (!e.stored) forgetState();
        return FileCause::BadChecksum;
    }
    out = std::move(buffer);
    outSize = size;
    return FileCause::None;
}

// Expects checkExtractable to have passed: `out` holds unpackedSize bytes and the packed data is
// long enough for them.
FileCause RarArchive::readMember(std::size_t index, const char* password, std::uint8_t* out) {
    const RarEntry& e = entries_[index];
    const std::uint8_t* src = bytes_ + e.dataOffset;
    const auto size = std::size_t(e.unpackedSize);
    const Cipher cipher = cipherFor(e, format_);
    if (cipher == Cipher::None) {
        std::memcpy(out, src, size);
        return FileCause::None;
    }
    const RarKeyRing::Schedules& keys = keysFor(int(cipher), password);
    if (cipher != Cipher::Rar20) {
        keys.decrypt(cipher, src, out, size);
        return FileCause::None;
    }
    // RAR 2.0 works on whole blocks: those inside the member go straight to the output, the
    // last one through a scratch block whose padding is dropped.
    const std::size_t whole = size & ~std::size_t(15);
    RarCipher20 decryptor(*keys.key20);
    decryptor.decrypt(src, out, whole);
    if (whole < size) {
        std::uint8_t block[RarCipher20::kBlockSize];
        decryptor.decrypt(src + whole, block, sizeof block);
        std::memcpy(out + whole, block, size - whole);
        wipeSecret(block, sizeof block);
    }
    return FileCause::None;
}

bool RarArchive::checksumMatches(const RarEntry& e, const std::uint8_t* data) const {
    const auto size = std::size_t(e.unpackedSize);
    return format_ == RarFormat::Rar14 ? rarChecksum14(data, size) == (e.checksum & 0xFFFF)
                                       : rarCrc32(0, data, size) == e.checksum;
}

// The entries may have been listed anew since the state was recorded, so the index is checked
// before use. The password must agree, null matching only null, and the CRC over everything up to
// the recorded end shows that the archive bytes are the same. That pass reads the whole prefix, so
// the cheap tests come first.
bool RarArchive::stateMatches(const char* password) const {
    if (decodedIndex_ < 0 || std::size_t(decodedIndex_) >= entries_.size()) return false;
    if (decodedPassword_.has() != (password != nullptr)) return false;
    if (password && !decodedPassword_.equals(password)) return false;
    const RarEntry& last = entries_[std::size_t(decodedIndex_)];
    if (decodedEnd_ > size_ || last.dataOffset + last.packedSize != decodedEnd_) return false;
    return rarCrc32(0, bytes_, std::size_t(decodedEnd_)) == decodedFingerprint_;
}

// The unpacker keeps its window; with no index recorded, the next chain starts with `solid` false
// and does not build on it.
void RarArchive::forgetState() {
    decodedIndex_ = -1;
    decodedEnd_ = 0;
    decodedFingerprint_ = 0;
    decodedPassword_.clear();
}

FileCause RarArchive::decodeSolidChain(std::size_t index, const char* password, std::uint8_t* out) {
    // The compressed members whose decoding builds the state `index` starts from, in order.
    // Stored members and directories never touch the decoder's window.
    std::vector<std::size_t> chain{index};
    // If member 0 is compressed, 1 stored, and 2 and 3 are compressed and solid, a request for 3
    // collects 3, 2, 0, reversed below to 0, 2, 3.
    while (entries_[chain.back()].solid) {
        std::size_t j = chain.back();
        while (j > 0 && (entries_[j - 1].stored || entries_[j - 1].directory))
            --j;
        // Nothing compressed lies before this member, so it starts the chain although it is marked
        // solid.
        if (j == 0) break;
        chain.push_back(j - 1);
    }
    std::reverse(chain.begin(), chain.end());

    std::size_t begin = 0;
    bool fresh = true;
    // A chain of one has nothing to continue from, so the CRC pass in stateMatches is spared.
    if (chain.size() > 1 && stateMatches(password)) {
        // The target itself is left out of the search: once it has been decoded the state is past
        // it, and asking for it again means starting over. With 0, 2, 3 and a state recorded after
        // 2, only 3 is decoded.
        const auto at = std::find(chain.begin(), chain.end() - 1, std::size_t(decodedIndex_));
        if (at != chain.end() - 1) {
            begin = std::size_t(at - chain.begin()) + 1;
            fresh = false;
        }
    }
    if (fresh) forgetState();

    std::vector<std::uint8_t> scratch;
    for (std::size_t k = begin; k < chain.size(); ++k) {
        const std::size_t member = chain[k];
        std::uint8_t* dest = out;
        if (member != index) {
            // extract has checked the target alone. A member on the way to it can fail for its own
            // reasons, such as its size or a missing password.
            const FileCause st = checkExtractable(entries_[member], password);
            if (st != FileCause::None) {
                // Every early exit in this loop drops the record, because the unpacker may no
                // longer stand where the record says.
                forgetState();
                return st;
            }
            try {
                scratch.resize(std::size_t(entries_[member].unpackedSize));
            } catch (const std::bad_alloc&) {
                forgetState();
                return FileCause::OutOfMemory;
            }
            dest = scratch.data();
        }
        // False just for the first member of a fresh chain, even if that one is marked solid.
        // Later members are in the chain because they are solid, and so is the one a continued
        // chain begins with.
        const bool solid = !(fresh && k == begin) && entries_[member].solid;
        const FileCause st = unpackOne(member, password, dest, solid);
        if (st != FileCause::None) {
            forgetState();
            return st;
        }
        // Every member the target builds on must check as well; the 16-bit checksum of the
        // RAR 1.4 format is too weak to vouch for a target decoded from a damaged window.
        if (member != index && !checksumMatches(entries_[member], dest)) {
            forgetState();
            return FileCause::BadChecksum;
        }
    }
    // The target's own checksum is left to extract.
    return FileCause::None;
}

// Decrypts if needed, unpacks, then records the new state. On failure the old record is left
// standing, and decodeSolidChain is the one to drop it.
FileCause RarArchive::unpackOne(std::size_t index, const char* password, std::uint8_t* out,
                                bool solid) {
    const RarEntry& e = entries_[index];
    const Cipher cipher = cipherFor(e, format_);
    const std::uint8_t* packed = bytes_ + e.dataOffset;
    auto packedSize = std::size_t(e.packedSize);
    std::vector<std::uint8_t> decrypted;
    if (cipher != Cipher::None) {
        // RAR 2.0 data comes in whole blocks; a partial block at the end cannot be decrypted.
        if (cipher == Cipher::Rar20) packedSize &= ~std::size_t(15);
        try {
            decrypted.resize(packedSize);
        } catch (const std::bad_alloc&) {
            return FileCause::OutOfMemory;
        }
        keysFor(int(cipher), password).decrypt(cipher, packed, decrypted.data(), packedSize);
        packed = decrypted.data();
    }
    // Made for the first compressed member and kept, since it holds the state that solid members
    // continue from.
    if (!unpacker_) {
        try {
            unpacker_ = std::make_unique<RarUnpacker>();
        } catch (const std::bad_alloc&) {
            return FileCause::OutOfMemory;
        }
    }
    if (!unpacker_->unpack(decodeVersion(e, format_), packed, packedSize, out,
                           std::size_t(e.unpackedSize), solid))
        return FileCause::BadData;

    // Record what the decoder state now stands for, so a later call can continue from it:
    // only a solid member after this one can, and without one the fingerprint (a CRC of every
    // archive byte up to here) is not made.
    if (std::ptrdiff_t(index) >= lastSolid_) {
        forgetState();
        return FileCause::None;
    }
    const std::uint64_t end = e.dataOffset + e.packedSize;
    // Extends the earlier CRC over the bytes added since, including headers and stored members in
    // between: with the last end at 1000 and this one at 1500, 500 bytes are read. In other cases
    // it is made from the first byte.
    if (decodedIndex_ >= 0 && solid && end >= decodedEnd_) {
        decodedFingerprint_ =
            rarCrc32(decodedFingerprint_, bytes_ + decodedEnd_, std::size_t(end - decodedEnd_));
    } else {
        decodedFingerprint_ = rarCrc32(0, bytes_, std::size_t(end));
    }
    decodedEnd_ = end;
    decodedIndex_ = std::ptrdiff_t(index);
    // The password is recorded even if this member is not encrypted, so a call with another
    // password restarts the chain.
    if (!password) {
        decodedPassword_.clear();
    } else if (!decodedPassword_.equals(password)) {
        decodedPassword_.assign(password);
    }
    return FileCause::None;
}

} // namespace dp
