// Archives written by the writer read back through the reader, member for member.
#include "data/RarWriter.h"
#include "data/RarArchive.h"
#include "data/RarManifest.h"
#include "data/RarTestArchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace dp {
namespace {

using test::bytesOf;

// Builds members in memory, has rarWriteArchive or rarAppendMembers turn them into archive bytes,
// and judges those bytes by opening them with RarArchive. Nearly all positive checks go through
// expectReadsBack, which looks members up by name and compares headers and content with what was
// put in. The refusal tests look only at the result's ok flag and, for duplicate names, its error
// text. The append tests start either from an archive written here or from fixture files.
RarWriteMember writeMember(const std::string& name, std::vector<std::uint8_t> content) {
    RarWriteMember m;
    m.name = name;
    m.content = std::move(content);
    // A fixed non-zero time, compared with the reader's fileTime later, so a time dropped to zero
    // on the way fails the test.
    m.dosTime = 0x5A8B6C21;
    return m;
}

// The sizes cover the edges of 16-byte cipher blocks: 0 bytes, 14 (less than one block), 16
// (exactly one), 17 (one byte into a second) and 70000, which also does not fit in 16 bits. Order
// matters to the encrypted test, which takes the member at index 2 as the long one.
std::vector<RarWriteMember> sampleMembers() {
    std::vector<std::uint8_t> big(70000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = std::uint8_t(i * 131 + (i >> 9));
    return {writeMember("script.txt", bytesOf("title \"demo\"\r\n")), writeMember("empty.bin", {}),
            writeMember("data\\tex_01.png", big),
            writeMember("sixteen.bin", std::vector<std::uint8_t>(16, 0xEE)),
            writeMember("odd.bin", std::vector<std::uint8_t>(17, 0x11))};
}

// Every member of `members` comes back whole from `archive`, by its name.
void expectReadsBack(const std::vector<std::uint8_t>& archive,
                     const std::vector<RarWriteMember>& members, const char* password) {
    // A failed ASSERT here leaves only this helper, so the calling test carries on with its next
    // statement.
    RarArchive reader;
    ASSERT_EQ(reader.open(archive.data(), archive.size()), FileCause::None);
    for (const RarWriteMember& m : members) {
        SCOPED_TRACE(m.name);
        const std::ptrdiff_t i = reader.find(m.name);
        ASSERT_GE(i, 0);
        const RarEntry& e = reader.entries()[std::size_t(i)];
        EXPECT_EQ(e.unpackVersion, 20);
        EXPECT_EQ(e.method, 0x30);
        // The password also states what the header must say: null means the member must not be
        // marked encrypted. An archive mixing plain and encrypted members therefore needs one call
        // for each kind.
        EXPECT_EQ(e.encrypted, password != nullptr);
        EXPECT_EQ(e.fileTime, m.dosTime);
        RarBytes out;
        std::size_t size = 0;
        ASSERT_EQ(reader.extract(std::size_t(i), password, out, size), FileCause::None);
        EXPECT_EQ(std::vector<std::uint8_t>(out.get(), out.get() + size), m.content);
    }
}

TEST(RarWriter, PlainArchiveReadsBack) {
    const auto members = sampleMembers();
    const RarWriteResult r = rarWriteArchive(members, nullptr);
    ASSERT_TRUE(r.ok) << r.error;
    expectReadsBack(r.bytes, members, nullptr);
}

TEST(RarWriter, EncryptedArchiveNeedsItsPassword) {
    const auto members = sampleMembers();
    for (const char* password : {"password", "x", "seventeen chars!!"}) {
        SCOPED_TRACE(password);
        const RarWriteResult r = rarWriteArchive(members, password);
        ASSERT_TRUE(r.ok) << r.error;
        expectReadsBack(r.bytes, members, password);
        RarArchive reader;
        // Opening takes no password, so listing works on an encrypted archive and the password
        // counts only at extract.
        reader.open(r.bytes.data(), r.bytes.size());
        RarBytes out;
        std::size_t size = 0;
        // Entry 0 must have content: a wrong key shows up as a checksum mismatch over the
        // decrypted bytes, which an empty member could not reveal.
        EXPECT_EQ(reader.extract(0, "wrong", out, size), FileCause::BadChecksum);
        // Only the 70000-byte member is long enough for the 64-byte probe below. std::search
        // returns the end iterator when the probe is not found.
        const std::uint8_t* plain = members[2].content.data();
        const auto& stored = r.bytes;
        EXPECT_EQ(std::search(stored.begin(), stored.end(), plain, plain + 64), stored.end())
            << "the content is not in the archive in the clear";
    }
}

TEST(RarWriter, RefusesUnusableMembers) {
    EXPECT_FALSE(rarWriteArchive({writeMember("", bytesOf("x"))}, nullptr).ok);
    // The explicit length 3 keeps the embedded NUL; built from the bare literal, the string would
    // be just "a", an ordinary name.
    EXPECT_FALSE(rarWriteArchive({writeMember(std::string("a\0b", 3), bytesOf("x"))}, nullptr).ok);
    // The two names differ only in letter case and in the kind of slash, yet must count as the
    // same member.
    const RarWriteResult twice =
        rarWriteArchive({writeMember("Dir\\A.txt", {}), writeMember("dir/a.txt", {})}, nullptr);
    EXPECT_FALSE(twice.ok);
    EXPECT_NE(twice.error.find("dir/a.txt"), std::string::npos);
}

TEST(RarWriter, AppendAddsAndReplacesStoredMembers) {
    const RarWriteResult first = rarWriteArchive(
        {writeMember("keep.txt", bytesOf("kept")), writeMember("swap.txt", bytesOf("old"))},
        nullptr);
    ASSERT_TRUE(first.ok);
    // SWAP.TXT must replace swap.txt despite the case, so two stored members plus two added ones
    // leave three.
    const std::vector<RarWriteMember> added = {writeMember("SWAP.TXT", bytesOf("new content")),
                                               writeMember("more.txt", bytesOf("added"))};
    // The first archive is plain and the password applies to the added members only, hence the
    // separate checks below with "pw" and with null.
    const RarWriteResult second = rarAppendMembers(first.bytes, added, "pw");
    ASSERT_TRUE(second.ok) << second.error;
    expectReadsBack(second.bytes, added, "pw");
    expectReadsBack(second.bytes, {writeMember("keep.txt", bytesOf("kept"))}, nullptr);
    RarArchive reader;
    reader.open(second.bytes.data(), second.bytes.size());
    EXPECT_EQ(reader.entries().size(), 3u) << "the replaced member is gone";
}

TEST(RarWriter, AppendKeepsGenuineArchivesReadable) {
    // Stored members, directories and an end-of-archive block that must stay last.
    DP_REQUIRE_FIXTURES("rar/libarchive/test_read_format_rar.rar");
    const auto genuine = test::readFixture("libarchive/test_read_format_rar.rar");
    const std::vector<RarWriteMember> added = {writeMember("testdir\\new.txt", bytesOf("appended")),
                                               writeMember("test.txt", bytesOf("replaced"))};
    const RarWriteResult r = rarAppendMembers(genuine, added, nullptr);
    ASSERT_TRUE(r.ok) << r.error;
    expectReadsBack(r.bytes, added, nullptr);
    RarArchive reader;
    ASSERT_EQ(reader.open(r.bytes.data(), r.bytes.size()), FileCause::None);
    // Exactly 7 bytes, the size of a bare RAR block header, may follow the last listed entry.
    EXPECT_EQ(reader.listedEnd() + 7, r.bytes.size());
    RarBytes out;
    std::size_t size = 0;
    // Shares its last name part with the replaced test.txt but sits in a directory, so replacement
    // must match the full path and leave this one as it was.
    ASSERT_EQ(reader.extract(std::size_t(reader.find("testdir/test.txt")), nullptr, out, size),
              FileCause::None);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.get()), size), "test text document\r\n");
}

TEST(RarWriter, AppendRefusesWhatItCannotKeepIntact) {
    DP_REQUIRE_FIXTURES("rar/junrar");
    // Deduces a std::initializer_list, whose elements live as long as this variable, so the calls
    // below can all use it.
    const auto add = {writeMember("BIG.TXT", bytesOf("x"))};
    EXPECT_FALSE(rarAppendMembers(test::readFixture("junrar/rar14-solid.rar"), add, nullptr).ok);
    EXPECT_FALSE(rarAppendMembers(test::readFixture("bulk_extractor/rar2.0.rar"),
                                  {writeMember("rarMarker.txt", bytesOf("x"))}, nullptr)
                     .ok)
        << "a compressed member of a solid archive";
    auto damaged = test::readFixture("junrar/rar20-password-stored.rar");
    // XOR with 1 changes the byte whatever its value, so the copy surely differs from the fixture
    // by one bit.
    damaged[30] ^= 1;
    EXPECT_FALSE(rarAppendMembers(damaged, add, nullptr).ok);
    EXPECT_FALSE(rarAppendMembers(bytesOf("not an archive"), add, nullptr).ok);
}

} // namespace
} // namespace dp
