// The archive reader on small hand-made archives: header rules, sizes, names, ciphers and the
// fault classes other readers had.
#include "data/RarArchive.h"
#include "data/RarCrypt.h"
#include "data/RarTestArchive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dp {
namespace {

using test::Bytes;
using test::bytesOf;
using test::TestArchive14;
using test::TestArchive15;
using test::TestFile;

// The outcome of one extraction. The content is empty for any status other than None, but also for
// an empty member, so tests look at the status before they trust an empty string.
struct Extracted {
    FileCause status;
    std::string content;
};

// Finds a member by name and extracts it, folding a failed lookup into NotFound so that a table
// can describe both steps with one expected status. A null password means that none was given,
// which is different from an empty one. On every failure it also checks what extract left in its
// output arguments, so each failing case in the tables tests that rule too.
Extracted extractNamed(RarArchive& archive, const std::string& name,
                       const char* password = nullptr) {
    const std::ptrdiff_t i = archive.find(name);
    if (i < 0) return {FileCause::NotFound, ""};
    RarBytes out;
    std::size_t size = 0;
    const FileCause st = archive.extract(std::size_t(i), password, out, size);
    if (st != FileCause::None) {
        // A failed extract must leave no buffer and a zero size, so that a caller cannot mistake
        // partial output for a result.
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(size, 0u);
        return {st, ""};
    }
    // Success must give a buffer even when the size is zero. The string is built from pointer and
    // length, so zero bytes inside binary content survive and no terminator is needed.
    EXPECT_NE(out, nullptr);
    return {st, std::string(reinterpret_cast<const char*>(out.get()), size)};
}

// Builds a default member and lets the callable alter it, so each case spells out just the fields
// that differ. The default is a stored "a.txt" holding the 14 bytes "hello, archive"; the tables
// below rely on that name and content.
TestFile fileWith(auto&& change) {
    TestFile f;
    change(f);
    return f;
}

// Each case: an archive, what its listing reports, and what extracting "a.txt" gives.
struct HeaderCase {
    // Goes into the failure trace, which is the only way to tell which row of the table failed.
    const char* what;
    Bytes archive;
    // What open returns. A failure here does not rule out a successful extraction, since members
    // listed before the fault stay usable.
    FileCause listing;
    // NotFound here means that the member was not listed or that it is a directory. Any other
    // failure shows that the lookup worked and extract itself refused.
    FileCause extraction;
};

// Builds the RAR 1.5-format table, one changed property per case where possible. Faults that leave
// the position of the next header unknown or untrustworthy must show in the listing. Faults that
// concern just one member's data leave the listing at None and show when that member is extracted.
std::vector<HeaderCase> headerCases() {
    std::vector<HeaderCase> cases;
    auto add = [&](const char* what, Bytes archive, FileCause listing, FileCause extraction) {
        cases.push_back({what, std::move(archive), listing, extraction});
    };
    add("plain stored member", TestArchive15().file(TestFile{}).bytes, FileCause::None,
        FileCause::None);
    // Every block starts with 7 bytes: CRC, type, flags and size. A smaller size would place the
    // next block inside this one's own base header.
    add("file header size below 7",
        TestArchive15().file(fileWith([](TestFile& f) { f.headSize = 5; })).bytes,
        FileCause::BadHeader, FileCause::NotFound);
    // A size of 20 passes the 7-byte minimum but cannot hold the 32 fixed bytes of a file header,
    // so the second, type-specific minimum has to catch it.
    add("file header size below its fixed fields",
        TestArchive15().file(fileWith([](TestFile& f) { f.headSize = 20; })).bytes,
        FileCause::BadHeader, FileCause::NotFound);
    add("header larger than the archive",
        TestArchive15().file(fileWith([](TestFile& f) { f.headSize = 60000; })).bytes,
        FileCause::Truncated, FileCause::NotFound);
    // The header itself fits in the archive but contradicts itself, hence BadHeader and not
    // Truncated.
    add("name longer than the header",
        TestArchive15().file(fileWith([](TestFile& f) { f.nameSize = 400; })).bytes,
        FileCause::BadHeader, FileCause::NotFound);
    // The member is not listed at all when its data runs past the end, so the lookup fails instead
    // of the extraction.
    add("packed size past the end",
        TestArchive15().file(fileWith([](TestFile& f) { f.packedSize = 1000; })).bytes,
        FileCause::Truncated, FileCause::NotFound);
    // With a 37-byte header, 32 fixed bytes plus the 5 of "a.txt", the sum is 0x100000015. Kept in
    // 32 bits it would become 21, which fits in the archive, so the bounds check has to work in a
    // wider type or by subtraction.
    add("header plus packed size wraps in 32 bits",
        TestArchive15().file(fileWith([](TestFile& f) { f.packedSize = 0xFFFFFFF0u; })).bytes,
        FileCause::Truncated, FileCause::NotFound);
    // Flag 0x100 adds the high halves of both sizes to the header. The low half alone would fit
    // the archive; the high half of 1 adds 4 GiB, so a reader that ignored it would list this
    // member.
    add("64-bit packed size past the end",
        TestArchive15()
            .file(fileWith([](TestFile& f) {
                f.flags |= 0x100;
                f.highPacked = 1;
            }))
            .bytes,
        FileCause::Truncated, FileCause::NotFound);
    // The high half of 2 means 8 GiB and more. The listing still succeeds because only the packed
    // size decides where the next block starts; the size cap refuses the member at extraction.
    add("64-bit unpacked size",
        TestArchive15()
            .file(fileWith([](TestFile& f) {
                f.flags |= 0x100;
                f.highUnpacked = 2;
            }))
            .bytes,
        FileCause::None, FileCause::MemberTooLarge);
    add("unknown unpacked size",
        TestArchive15().file(fileWith([](TestFile& f) { f.unpackedSize = 0xFFFFFFFFu; })).bytes,
        FileCause::None, FileCause::MemberTooLarge);
    // Stored data is copied as it is, so 15 unpacked bytes cannot come from the 14 bytes present.
    // Without this check the copy would run one byte past the member.
    add("stored member larger than its data",
        TestArchive15().file(fileWith([](TestFile& f) { f.unpackedSize = 15; })).bytes,
        FileCause::None, FileCause::BadHeader);
    add("header CRC does not check",
        TestArchive15().file(fileWith([](TestFile& f) { f.breakCrc = true; })).bytes,
        FileCause::BadHeader, FileCause::NotFound);
    // The data CRC can only be compared once the content has been produced, so the listing does
    // not notice it.
    add("data CRC does not check",
        TestArchive15().file(fileWith([](TestFile& f) { f.crc = 0x12345678; })).bytes,
        FileCause::None, FileCause::BadChecksum);
    add(
        "archive ends inside a base header",
        [] {
            // Three bytes are too few for the 7-byte base header. The member before them is
            // complete and must still extract.
            Bytes b = TestArchive15().file(TestFile{}).bytes;
            b.insert(b.end(), {0x00, 0x00, 0x74});
            return b;
        }(),
        FileCause::Truncated, FileCause::None);
    add(
        "no main header after the marker",
        [] {
            Bytes b = TestArchive15().file(TestFile{}).bytes;
            // Bytes 0 to 6 are the marker and bytes 7 to 19 the 13-byte main header. Erasing the
            // latter puts the file header directly after the marker.
            b.erase(b.begin() + 7, b.begin() + 20);
            return b;
        }(),
        FileCause::BadHeader, FileCause::NotFound);
    // The volume flag fails the listing, yet the member is still found: extraction answers
    // MultiVolume, not NotFound.
    add("volume", TestArchive15(0x01).file(TestFile{}).bytes, FileCause::MultiVolume,
        FileCause::MultiVolume);
    add("member continued from another volume",
        TestArchive15().file(fileWith([](TestFile& f) { f.flags |= 0x01; })).bytes, FileCause::None,
        FileCause::MultiVolume);
    add("member continued in the next volume",
        TestArchive15().file(fileWith([](TestFile& f) { f.flags |= 0x02; })).bytes, FileCause::None,
        FileCause::MultiVolume);
    add("encrypted headers", TestArchive15(0x80).file(TestFile{}).bytes,
        FileCause::EncryptedHeaders, FileCause::NotFound);
    // The marker has to stand at offset 0; the reader does not search for it behind other data.
    add(
        "self-extracting: signature after a stub",
        [] {
            Bytes b = bytesOf("MZ stub of an executable");
            const Bytes rar = TestArchive15().file(TestFile{}).bytes;
            b.insert(b.end(), rar.begin(), rar.end());
            return b;
        }(),
        FileCause::NotArchive, FileCause::NotFound);
    // The version is checked for stored members too, although they need no unpacking.
    add("RAR 3.x stored member",
        TestArchive15().file(fileWith([](TestFile& f) { f.version = 29; })).bytes, FileCause::None,
        FileCause::UnsupportedVersion);
    // Version 15 is supported, so the refusal must name the method. The next case turns this
    // round, with an ordinary method and a version that has no unpacker.
    add("RAR 1.5 compressed with an unknown method",
        TestArchive15()
            .file(fileWith([](TestFile& f) {
                f.version = 15;
                f.method = 0x36;
            }))
            .bytes,
        FileCause::None, FileCause::UnsupportedMethod);
    add("compressed with an unknown unpack version",
        TestArchive15()
            .file(fileWith([](TestFile& f) {
                f.version = 10;
                f.method = 0x33;
            }))
            .bytes,
        FileCause::None, FileCause::UnsupportedVersion);
    // No password is passed here either, so the result also fixes the order of the checks: the
    // version is refused before a password is asked for.
    add("AES-encrypted member",
        TestArchive15()
            .file(fileWith([](TestFile& f) {
                f.version = 29;
                f.flags |= 0x04;
            }))
            .bytes,
        FileCause::None, FileCause::UnsupportedVersion);
    add("encrypted without a password",
        TestArchive15()
            .file(fileWith([](TestFile& f) {
                f.password = "secret";
                f.flags |= 0x04;
            }))
            .bytes,
        FileCause::None, FileCause::NeedPassword);
    // All three dictionary bits set, 0xE0, mark a directory. Directories do not disturb the
    // listing, but asking for one by name gives NotFound.
    add("directory by dictionary bits",
        TestArchive15().file(fileWith([](TestFile& f) { f.flags |= 0xE0; })).bytes, FileCause::None,
        FileCause::NotFound);
    // For version 15 the directory mark is attribute bit 0x10 and not the dictionary bits.
    add("RAR 1.5 directory by attribute",
        TestArchive15()
            .file(fileWith([](TestFile& f) {
                f.version = 15;
                f.attributes = 0x10;
            }))
            .bytes,
        FileCause::None, FileCause::NotFound);
    return cases;
}

// Uses EXPECT for the listing so that the extraction is still tried after a failed open, which is
// how the cases with usable earlier members are covered.
TEST(RarArchive, HeaderRules) {
    for (const HeaderCase& c : headerCases()) {
        SCOPED_TRACE(c.what);
        RarArchive archive;
        EXPECT_EQ(archive.open(c.archive.data(), c.archive.size()), c.listing);
        const Extracted got = extractNamed(archive, "a.txt");
        EXPECT_EQ(got.status, c.extraction);
        if (got.status == FileCause::None) {
            EXPECT_EQ(got.content, "hello, archive");
        }
    }
}

// The walk stops at the first damaged header. The third member is intact, but its position depends
// on sizes in a header that did not check, so it must not be listed.
TEST(RarArchive, MembersBeforeADamagedHeaderStayUsable) {
    const Bytes b = TestArchive15()
                        .file(fileWith([](TestFile& f) { f.name = "first.txt"; }))
                        .file(fileWith([](TestFile& f) {
                            f.name = "second.txt";
                            f.breakCrc = true;
                        }))
                        .file(fileWith([](TestFile& f) { f.name = "third.txt"; }))
                        .bytes;
    RarArchive archive;
    EXPECT_EQ(archive.open(b.data(), b.size()), FileCause::BadHeader);
    ASSERT_EQ(archive.entries().size(), 1u);
    EXPECT_EQ(extractNamed(archive, "first.txt").status, FileCause::None);
    EXPECT_EQ(extractNamed(archive, "third.txt").status, FileCause::NotFound);
}

// Letters compare without case, and slash, backslash and underscore all count as the same
// character. So "DATA_TEX_01.PNG" and "data\tex/01.png" both find "Data\Tex_01.PNG". Dots and
// hyphens match only themselves, and the lengths must agree, so neither a prefix nor a longer name
// is found.
TEST(RarArchive, NameRule) {
    const Bytes b =
        TestArchive15().file(fileWith([](TestFile& f) { f.name = "Data\\Tex_01.PNG"; })).bytes;
    RarArchive archive;
    ASSERT_EQ(archive.open(b.data(), b.size()), FileCause::None);
    struct Case {
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {"Data\\Tex_01.PNG", true}, {"data/tex_01.png", true},   {"DATA_TEX_01.PNG", true},
        {"data\\tex/01.png", true}, {"data\\tex\\01.png", true}, {"data.tex_01.png", false},
        {"data/tex_01.pn", false},  {"data/tex_01.pngx", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(archive.find(c.name) >= 0, c.found) << c.name;
    EXPECT_TRUE(rarNamesEqual("A/b", "a\\B"));
    EXPECT_FALSE(rarNamesEqual("a-b", "a_b"));
}

// With flag 0x200 the name field holds a plain name, a zero byte and an encoded wide form. Only
// the part before the zero counts, so the 14 bytes here give "wide.txt". A member with an empty
// name still gets its entry.
TEST(RarArchive, NamesEndAtAZeroByte) {
    Bytes unicodeName = bytesOf("wide.txt");
    unicodeName.push_back(0);
    unicodeName.insert(unicodeName.end(), {0x77, 0x00, 0xFF, 0xFF, 0x80}); // encoded wide form
    const Bytes b = TestArchive15()
                        .file(fileWith([&](TestFile& f) {
                            f.flags |= 0x200;
                            f.nameBytes = unicodeName;
                        }))
                        .file(fileWith([](TestFile& f) {
                            f.nameBytes = Bytes{};
                            f.name = "";
                        }))
                        .bytes;
    RarArchive archive;
    ASSERT_EQ(archive.open(b.data(), b.size()), FileCause::None);
    ASSERT_EQ(archive.entries().size(), 2u);
    EXPECT_EQ(archive.entries()[0].name, "wide.txt");
    EXPECT_EQ(extractNamed(archive, "WIDE.TXT").status, FileCause::None);
    EXPECT_EQ(archive.entries()[1].name, "");
}

TEST(RarArchive, EmbeddedCommentsAreLeftOutOfHeaderCrcs) {
    // The old comment block: base header, unpacked size, version, method, comment CRC, text.
    Bytes comment{0, 0, 0x75, 0, 0, 0, 0};
    test::put16(comment, 5);
    comment.push_back(15);
    comment.push_back(0x30);
    test::put16(comment, 0);
    const Bytes text = bytesOf("hello");
    comment.insert(comment.end(), text.begin(), text.end());
    // The size, 13 header bytes plus 5 of text, makes 18. It must be written before the CRC is
    // taken, because the CRC covers everything from offset 2 on and so includes this field.
    test::set16(comment, 5, unsigned(comment.size()));
    test::set16(comment, 0, test::crc16Of(comment, 2, 13));

    // Main header flag 0x02 and file header flag 0x08 announce an embedded comment. The header
    // size includes the comment so that the walk steps over it, while the header CRC stops before
    // it.
    const Bytes b = TestArchive15(0x02, comment, true)
                        .file(fileWith([&](TestFile& f) {
                            f.flags |= 0x08;
                            f.afterName = comment;
                            f.crcCoversAfterName = 0;
                        }))
                        .bytes;
    RarArchive archive;
    ASSERT_EQ(archive.open(b.data(), b.size()), FileCause::None);
    EXPECT_EQ(extractNamed(archive, "a.txt").content, "hello, archive");

    // Without the comment flags the same CRCs are wrong.
    const Bytes noFlag = TestArchive15(0x00, comment, true).file(TestFile{}).bytes;
    EXPECT_EQ(archive.open(noFlag.data(), noFlag.size()), FileCause::BadHeader);
    const Bytes fileNoFlag = TestArchive15()
                                 .file(fileWith([&](TestFile& f) {
                                     f.afterName = comment;
                                     f.crcCoversAfterName = 0;
                                 }))
                                 .bytes;
    EXPECT_EQ(archive.open(fileNoFlag.data(), fileNoFlag.size()), FileCause::BadHeader);
}

// Flag 0x8000 says that the first four bytes after the base header give the size of data following
// the block. Blocks without it end with their header. A skip that got one size wrong would land
// off a block boundary and lose "a.txt".
TEST(RarArchive, OtherBlocksAreSkippedBySize) {
    Bytes unixOwner;
    // Matches the four bytes of "root" that follow this block.
    test::put32(unixOwner, 4);     // data size
    test::put16(unixOwner, 0x101); // sub-type
    unixOwner.push_back(0);        // level
    Bytes recovery;
    // Matches the three data bytes that follow the recovery block.
    test::put32(recovery, 3);
    const Bytes b = TestArchive15()
                        .block(0x77, 0x8000, unixOwner, bytesOf("root"), false)
                        .block(0x76, 0x0000, {1, 2, 3}, {}, false)
                        .block(0x79, 0x0000, {}, {}, false)
                        .block(0x78, 0xC000, recovery, {9, 9, 9})
                        .block(0x7A, 0x8000, Bytes(25, 0), {})
                        .block(0x7C, 0x8000, {2, 0, 0, 0}, {7, 7})
                        .file(TestFile{})
                        .block(0x7B, 0x4000, {})
                        .file(fileWith([](TestFile& f) { f.name = "after-end.txt"; }))
                        .bytes;
    RarArchive archive;
    ASSERT_EQ(archive.open(b.data(), b.size()), FileCause::None);
    // The end block 0x7B stops the walk, so the well-formed member after it is not listed.
    ASSERT_EQ(archive.entries().size(), 1u);
    EXPECT_EQ(extractNamed(archive, "a.txt").status, FileCause::None);
}

// Blocks with no body and no data are the smallest possible step of 7 bytes. The walk has to get
// through 5000 of them and still reach the member behind.
TEST(RarArchive, TinyBlocksAlwaysAdvance) {
    TestArchive15 a;
    for (int i = 0; i < 5000; ++i)
        a.block(0x7C, 0, {});
    a.file(TestFile{});
    RarArchive archive;
    ASSERT_EQ(archive.open(a.bytes.data(), a.bytes.size()), FileCause::None);
    EXPECT_EQ(extractNamed(archive, "a.txt").status, FileCause::None);
}

// The cap is inclusive: 1000 bytes are refused at 999 and accepted at 1000. It is consulted at
// extraction, so changing it after open takes effect without reading the archive again.
TEST(RarArchive, SizeCapIsCheckedBeforeAllocating) {
    const Bytes b =
        TestArchive15().file(fileWith([](TestFile& f) { f.content = Bytes(1000, 'x'); })).bytes;
    RarArchive archive;
    ASSERT_EQ(archive.open(b.data(), b.size()), FileCause::None);
    EXPECT_EQ(archive.sizeCap(), 256u << 20);
    archive.setSizeCap(999);
    EXPECT_EQ(extractNamed(archive, "a.txt").status, FileCause::MemberTooLarge);
    archive.setSizeCap(1000);
    EXPECT_EQ(extractNamed(archive, "a.txt").status, FileCause::None);
}

TEST(RarArchive, EmptyMemberGivesABuffer) {
    const Bytes b = TestArchive15().file(fileWith([](TestFile& f) { f.content = {}; })).bytes;
    RarArchive archive;
    ASSERT_EQ(archive.open(b.data(), b.size()), FileCause::None);
    RarBytes out;
    // Starts at a value other than zero so that the check below proves extract wrote the size.
    std::size_t size = 99;
    ASSERT_EQ(archive.extract(0, nullptr, out, size), FileCause::None);
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(RarArchive, EncryptedStoredMembersRoundTrip) {
    struct Case {
        std::uint8_t version;
        std::string password;
        std::size_t size;
    };
    // Empty and odd-length passwords, sizes on and off the RAR 2.0 block boundary.
    const Case cases[] = {
        {20, "password", 87},           {20, "", 16},         {20, "odd", 1}, {20, "x", 0},
        {26, std::string(40, 'k'), 33}, {15, "password", 87}, {15, "", 5},    {15, "abc", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " '" + c.password + "' " + std::to_string(c.size));
        // Multiplying by an odd number keeps all bytes of these short contents distinct, so a
        // shifted, swapped or repeated block cannot go unnoticed.
        Bytes content(c.size);
        for (std::size_t i = 0; i < c.size; ++i)
            content[i] = std::uint8_t(i * 7 + 1);
        const Bytes b = TestArchive15()
                            .file(fileWith([&](TestFile& f) {
                                f.version = c.version;
                                f.flags |= 0x04;
                                f.password = c.password;
                                f.content = content;
                            }))
                            .bytes;
        RarArchive archive;
        ASSERT_EQ(archive.open(b.data(), b.size()), FileCause::None);
        // For the empty password c_str() gives a pointer to an empty string, not null, so extract
        // treats it as a password and does not answer NeedPassword.
        const Extracted got = extractNamed(archive, "a.txt", c.password.c_str());
        ASSERT_EQ(got.status, FileCause::None);
        EXPECT_EQ(Bytes(got.content.begin(), got.content.end()), content);
        // The formats used here hold no password check of their own; a wrong password only shows
        // as a data CRC that does not match. An empty member has no bytes to decrypt wrongly, so
        // it is left out.
        if (c.size > 0) {
            EXPECT_EQ(extractNamed(archive, "a.txt", (c.password + "?").c_str()).status,
                      FileCause::BadChecksum);
        }
    }
}

TEST(RarArchive, Rar20ShortDataIsNotReadPastTheMember) {
    // 20 content bytes need two blocks; the member has one and a half.
    Bytes data(24, 0x11);
    const Bytes b = TestArchive15()
                        .file(fileWith([&](TestFile& f) {
                            f.flags |= 0x04;
                            // The content sets the unpacked size to 20 while data replaces the
                            // packed bytes. Comparing 20 with 24 would pass, so the reader has to
                            // round 20 up to 32 before it compares.
                            f.content = Bytes(20, 'z');
                            f.data = data;
                        }))
                        .bytes;
    RarArchive archive;
    ASSERT_EQ(archive.open(b.data(), b.size()), FileCause::None);
    EXPECT_EQ(extractNamed(archive, "a.txt", "pw").status, FileCause::BadHeader);
}

// Each direction uses a fresh cipher object, since the key state moves with every block and
// decryption must start from the state the password alone gives. The 64 bytes make four blocks, so
// an error in that chaining shows from the second block on.
TEST(RarCipher20, DecryptInvertsEncryptAcrossChainedBlocks) {
    for (const std::string& password :
         std::vector<std::string>{"", "a", "password", std::string(17, 'q')}) {
        Bytes data(64);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = std::uint8_t(i);
        Bytes cipher = data;
        RarCipher20(password).encrypt(cipher.data(), cipher.size());
        // Rules out a cipher that changes nothing, which would pass the round trip below.
        EXPECT_NE(cipher, data);
        // Equal plaintext blocks differ once encrypted: the keys move after every block.
        Bytes same(32, 0);
        RarCipher20(password).encrypt(same.data(), same.size());
        EXPECT_NE(Bytes(same.begin(), same.begin() + 16), Bytes(same.begin() + 16, same.end()));
        RarCipher20(password).decrypt(cipher.data(), cipher.size());
        EXPECT_EQ(cipher, data) << password;
    }
}

// For each byte the 16-bit sum adds the byte and then rotates left by one. Thus 0x80, 0x00 goes
// 0x80, 0x100, then 0x200, and 0xFF, 0xFF goes 0x1FE, 0x2FD, then 0x5FA. Rotating before adding
// would give other values. Empty input leaves zero, even with a null pointer.
TEST(RarChecksum14, AddsThenRotates) {
    const Bytes one{0x01};
    EXPECT_EQ(rarChecksum14(one.data(), one.size()), 0x0002);
    const Bytes two{0x80, 0x00};
    EXPECT_EQ(rarChecksum14(two.data(), two.size()), 0x0200);
    const Bytes high{0xFF, 0xFF};
    EXPECT_EQ(rarChecksum14(high.data(), high.size()), std::uint16_t(((0x1FE + 0xFF) << 1)));
    EXPECT_EQ(rarChecksum14(nullptr, 0), 0);
}

// Each case: a RAR 1.4-format archive and what extracting "a.txt" gives.
TEST(RarArchive14, HeaderRules) {
    // Members are stored as "A.TXT" but looked up as "a.txt", so each successful case relies on
    // the name rule as well.
    const Bytes content = bytesOf("old format");
    struct Case {
        const char* what;
        Bytes archive;
        FileCause listing;
        FileCause extraction;
    };
    // The header of a member takes 21 bytes plus the name, so "A.TXT" needs 26 and the case with
    // 25 is one short. Checksum and password faults surface at extraction, as in the newer format.
    const Case cases[] = {
        {"stored member", TestArchive14().file("A.TXT", content).bytes, FileCause::None,
         FileCause::None},
        {"main header size below 7", TestArchive14(0, 6).file("A.TXT", content).bytes,
         FileCause::BadHeader, FileCause::NotFound},
        {"main header past the end", TestArchive14(0, 500).bytes, FileCause::Truncated,
         FileCause::NotFound},
        {"file header size below 21 + name",
         TestArchive14().file("A.TXT", content, 0, 0x20, 25).bytes, FileCause::BadHeader,
         FileCause::NotFound},
        {"checksum does not check",
         TestArchive14().file("A.TXT", content, 0, 0x20, std::nullopt, 0x1234).bytes,
         FileCause::None, FileCause::BadChecksum},
        {"volume", TestArchive14(0x01).file("A.TXT", content).bytes, FileCause::MultiVolume,
         FileCause::MultiVolume},
        {"split member", TestArchive14().file("A.TXT", content, 0x02).bytes, FileCause::None,
         FileCause::MultiVolume},
        {"directory", TestArchive14().file("A.TXT", {}, 0, 0x10).bytes, FileCause::None,
         FileCause::NotFound},
        {"encrypted without a password", TestArchive14().file("A.TXT", content, 0x04).bytes,
         FileCause::None, FileCause::NeedPassword},
        {"truncated data",
         [&] {
             Bytes b = TestArchive14().file("A.TXT", content).bytes;
             // One missing byte of data is enough to keep the member out of the listing.
             b.pop_back();
             return b;
         }(),
         FileCause::Truncated, FileCause::NotFound},
        {"truncated header",
         [&] {
             Bytes b = TestArchive14().file("A.TXT", content).bytes;
             // Three bytes cannot hold another file header, but the member before them is complete
             // and stays extractable.
             b.insert(b.end(), {1, 2, 3});
             return b;
         }(),
         FileCause::Truncated, FileCause::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RarArchive archive;
        EXPECT_EQ(archive.open(c.archive.data(), c.archive.size()), c.listing);
        // Checked for the failing archives too: the format must be known from the marker even when
        // the headers after it are refused.
        EXPECT_EQ(archive.format(), RarFormat::Rar14);
        const Extracted got = extractNamed(archive, "a.txt");
        EXPECT_EQ(got.status, c.extraction);
        if (got.status == FileCause::None) {
            EXPECT_EQ(got.content, "old format");
        }
    }
}

// Main header flag 0x08 makes every member after the first solid; the first has nothing before it
// to build on. The second extracts directly, because stored data does not need the state left by
// earlier members.
TEST(RarArchive14, SolidComesFromTheMainHeader) {
    const Bytes b =
        TestArchive14(0x08).file("ONE.TXT", bytesOf("1")).file("TWO.TXT", bytesOf("2")).bytes;
    RarArchive archive;
    ASSERT_EQ(archive.open(b.data(), b.size()), FileCause::None);
    ASSERT_EQ(archive.entries().size(), 2u);
    EXPECT_FALSE(archive.entries()[0].solid);
    EXPECT_TRUE(archive.entries()[1].solid);
    EXPECT_EQ(extractNamed(archive, "two.txt").content, "2") << "stored members need no chain";
}

// The archive has the solid flag 0x08 set throughout. Version 15 members follow it by position, so
// "1" is not solid and "2" is. Later versions go by their own flag 0x10, so "3" is not solid
// although it comes third in a solid archive, and "4" is.
TEST(RarArchive, SolidRuleDependsOnTheUnpackVersion) {
    const Bytes b = TestArchive15(0x08)
                        .file(fileWith([](TestFile& f) {
                            f.version = 15;
                            f.name = "1";
                        }))
                        .file(fileWith([](TestFile& f) {
                            f.version = 15;
                            f.name = "2";
                        }))
                        .file(fileWith([](TestFile& f) { f.name = "3"; }))
                        .file(fileWith([](TestFile& f) {
                            f.flags |= 0x10;
                            f.name = "4";
                        }))
                        .bytes;
    RarArchive archive;
    ASSERT_EQ(archive.open(b.data(), b.size()), FileCause::None);
    std::vector<bool> solid;
    for (const RarEntry& e : archive.entries())
        solid.push_back(e.solid);
    EXPECT_EQ(solid, (std::vector<bool>{false, true, false, true}));
}

} // namespace
} // namespace dp
