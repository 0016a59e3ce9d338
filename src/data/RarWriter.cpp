/*
 * Builds RAR archives in memory: rarWriteArchive starts a new one, rarAppendMembers copies an
 * existing one without the members to be replaced, and both then put their members through
 * appendMember. Blocks go to the end of one growing byte vector, so a header gets its checksum
 * before the data behind it is appended. The given names are checked for duplicates before any
 * byte is written. On failure ok stays false and error holds the reason; bytes may then hold part
 * of an archive, so callers must go by ok.
 */
#include "data/RarWriter.h"

#include "data/RarArchive.h"
#include "data/RarCrypt.h"

namespace dp {

namespace {

constexpr std::uint8_t kBlockMain = 0x73;
constexpr std::uint8_t kBlockFile = 0x74;
constexpr std::uint16_t kFlagLongBlock = 0x8000;
constexpr std::uint16_t kFlagEncrypted = 0x04;
constexpr std::uint8_t kHostWin32 = 2;
constexpr std::uint8_t kUnpackVersion = 20;
constexpr std::uint8_t kMethodStore = 0x30;
// The bytes appendMember writes before the name: 2+1+2+2+4+4+1+4+4+1+1+2+4 = 32. A field added
// there must be counted here, or the stored header size is wrong.
constexpr std::size_t kFileHeaderFixed = 32;

void put16(std::vector<std::uint8_t>& b, unsigned v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Fills in HEAD_CRC of the block that starts at `start` and ends at the buffer's end.
void sealHeader(std::vector<std::uint8_t>& b, std::size_t start) {
    // The sum skips its own two bytes and runs to the buffer's end, so the whole header must be in
    // place and the member's data not yet. The low 16 bits of the CRC-32 are stored.
    const auto crc = std::uint16_t(rarCrc32(0, b.data() + start + 2, b.size() - start - 2));
    b[start] = std::uint8_t(crc);
    b[start + 1] = std::uint8_t(crc >> 8);
}

void appendArchiveStart(std::vector<std::uint8_t>& out) {
    out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    const std::size_t start = out.size();
    put16(out, 0);
    out.push_back(kBlockMain);
    put16(out, 0);
    // The size of this whole header: checksum 2, type 1, flags 2, size 2, then the 2 + 4 zero
    // bytes below.
    put16(out, 13);
    put16(out, 0); // old authenticity pointers
    put32(out, 0);
    sealHeader(out, start);
}

bool appendMember(std::vector<std::uint8_t>& out, const RarWriteMember& m, const char* password,
                  std::string& error) {
    // Header and name together must fit the 16-bit header size, which leaves 65503 bytes for the
    // name.
    if (m.name.empty() || m.name.size() > 0xFFFF - kFileHeaderFixed ||
        m.name.find('\0') != std::string::npos) {
        error = "unusable member name: " + m.name;
        return false;
    }
    std::vector<std::uint8_t> data = m.content;
    // The copy is rounded up with zero bytes: 17 bytes become 32, 16 stay 16 and none stay none.
    if (password) {
        // RAR 2.0 encrypts whole 16-byte blocks; the reader keeps only the unpacked size.
        data.resize((data.size() + RarCipher20::kBlockSize - 1) & ~(RarCipher20::kBlockSize - 1));
        RarCipher20(password).encrypt(data.data(), data.size());
    }
    // Checked after the padding, so this one test covers both 32-bit sizes below.
    if (data.size() > 0xFFFFFFFFu) {
        error = "member too large for this format: " + m.name;
        return false;
    }
    const std::size_t start = out.size();
    put16(out, 0);
    out.push_back(kBlockFile);
    put16(out, kFlagLongBlock | (password ? kFlagEncrypted : 0));
    put16(out, unsigned(kFileHeaderFixed + m.name.size()));
    put32(out, std::uint32_t(data.size()));
    put32(out, std::uint32_t(m.content.size()));
    out.push_back(kHostWin32);
    // Taken over the plain content without padding, not over the encrypted bytes.
    put32(out, rarCrc32(0, m.content.data(), m.content.size()));
    put32(out, m.dosTime);
    out.push_back(kUnpackVersion);
    out.push_back(kMethodStore);
    put16(out, unsigned(m.name.size()));
    put32(out, m.attributes);
    out.insert(out.end(), m.name.begin(), m.name.end());
    sealHeader(out, start);
    out.insert(out.end(), data.begin(), data.end());
    return true;
}

bool namedTwice(const std::vector<RarWriteMember>& members, std::string& error) {
    for (std::size_t i = 0; i < members.size(); ++i)
        for (std::size_t j = i + 1; j < members.size(); ++j)
            if (rarNamesEqual(members[i].name, members[j].name)) {
                error = "member given twice: " + members[j].name;
                return true;
            }
    return false;
}

} // namespace

RarWriteResult rarWriteArchive(const std::vector<RarWriteMember>& members, const char* password) {
    RarWriteResult r;
    if (namedTwice(members, r.error)) return r;
    appendArchiveStart(r.bytes);
    for (const RarWriteMember& m : members)
        if (!appendMember(r.bytes, m, password, r.error)) return r;
    r.ok = true;
    return r;
}

RarWriteResult rarAppendMembers(const std::vector<std::uint8_t>& archive,
                                const std::vector<RarWriteMember>& members, const char* password) {
    RarWriteResult r;
    if (namedTwice(members, r.error)) return r;
    RarArchive existing;
    const FileCause status = existing.open(archive.data(), archive.size());
    // The format is tested before the status, so a RAR 1.4 archive gets its own message whatever
    // open returned.
    if (existing.format() != RarFormat::Rar15) {
        r.error = existing.format() == RarFormat::Rar14
                      ? "members are added only to archives of the RAR 1.5-2.x format"
                      : fileErrorText({status});
        return r;
    }
    if (status != FileCause::None) {
        r.error = fileErrorText({status});
        return r;
    }

    // Byte ranges of the existing members that new ones replace.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> dropped;
    for (const RarEntry& e : existing.entries()) {
        bool replaced = false;
        for (const RarWriteMember& m : members)
            replaced = replaced || rarNamesEqual(e.name, m.name);
        if (!replaced || e.directory) continue;
        if (!e.stored) {
            r.error = "cannot replace the compressed member " + e.name;
            return r;
        }
        // From the header's first byte to the end of the packed data, so the whole block goes.
        dropped.emplace_back(e.headerOffset, e.dataOffset + e.packedSize);
    }

    const auto end = std::size_t(existing.listedEnd());
    std::size_t from = 0;
    // Copies the gaps between the dropped ranges, which must ascend without overlap because `from`
    // moves forward. With 100-200 dropped and the list ending at 500, it copies 0-100 here and
    // 200-500 after the loop.
    for (const auto& [begin, stop] : dropped) {
        r.bytes.insert(r.bytes.end(), archive.begin() + std::ptrdiff_t(from),
                       archive.begin() + std::ptrdiff_t(begin));
        from = std::size_t(stop);
    }
    r.bytes.insert(r.bytes.end(), archive.begin() + std::ptrdiff_t(from),
                   archive.begin() + std::ptrdiff_t(end));
    // A replacement therefore moves to the end of the list; it does not take the old member's
    // place.
    for (const RarWriteMember& m : members)
        if (!appendMember(r.bytes, m, password, r.error)) return r;
    // An end-of-archive block, if there is one, stays last.
    r.bytes.insert(r.bytes.end(), archive.begin() + std::ptrdiff_t(end), archive.end());
    r.ok = true;
    return r;
}

} // namespace dp
