// Every member of the genuine fixture archives, through the player's one call, against the
// manifest's expected result and content digest.
#include "data/RarManifest.h"
#include "data/RarArchive.h"
#include "data/RarReader.h"
#include "data/Sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace dp {
namespace {

using test::RarManifestRow;

// Holds its own copy of the extracted bytes, because get gives the decoder's buffer back before it
// returns.
struct GetResult {
    int result = 0;
    std::vector<std::uint8_t> bytes;
    bool cleanFailure = false; // result 0, no data, size 0
};

// Runs one rarGet call with a decoder made for that call alone. The outputs start as a non-null
// pointer and a size of 77, so cleanFailure can only be true if rarGet itself cleared both; a call
// that returned 0 and left them alone would not count as clean.
GetResult get(const std::vector<std::uint8_t>& archive, const std::string& member,
              const char* password) {
    RarArchiveView view{archive.data(), std::uint32_t(archive.size()), 12345};
    std::uint8_t* data = reinterpret_cast<std::uint8_t*>(&view); // anything but null
    std::uint32_t size = 77;
    GetResult r;
    RarArchive decoder;
    r.result = rarGet(decoder, &data, &size, member.c_str(), &view, password);
    // The copy has to come before rarFree below, which ends the life of the buffer.
    if (r.result && data) r.bytes.assign(data, data + size);
    r.cleanFailure = r.result == 0 && data == nullptr && size == 0;
    // Only a successful call has handed out a buffer. After a failure data could still hold the
    // address of view, a stack object that must never be freed, so null is passed instead.
    rarFree(r.result ? data : nullptr);
    return r;
}

// Expands a "*" row into member names. The result of open is not looked at here, so the caller has
// to check for itself why a list came back empty.
std::vector<std::string> allFiles(const std::vector<std::uint8_t>& bytes) {
    RarArchive archive;
    archive.open(bytes.data(), bytes.size());
    std::vector<std::string> names;
    for (const RarEntry& e : archive.entries())
        if (!e.directory) names.push_back(e.name);
    return names;
}

// A Unix symbolic link's data is the path it points to. The manifest's digests come from an
// extractor that made the link on disk, so for a link they are those of the file it names.
std::string symlinkTarget(const std::vector<std::uint8_t>& bytes, const std::string& member,
                          const std::vector<std::uint8_t>& data) {
    RarArchive archive;
    archive.open(bytes.data(), bytes.size());
    // The member must exist: a negative result from find would turn into a huge index. The caller
    // meets this by asking only after get has succeeded for the same name.
    const RarEntry& e = archive.entries()[std::size_t(archive.find(member))];
    // The top four bits of a Unix mode give the file type, and 0xA000 is a symbolic link. Mode
    // 0xA1FF masks to 0xA000 and is a link, while 0x81A4 masks to 0x8000, a regular file. The host
    // check comes first because attributes from other systems are not Unix modes.
    const bool isLink = e.hostOs == 3 && (e.attributes & 0xF000) == 0xA000;
    return isLink ? std::string(data.begin(), data.end()) : std::string();
}

TEST(RarManifest, DigestHelperKnowsTheStandardVectors) {
    const std::string abc = "abc";
    EXPECT_EQ(test::sha256Hex(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Sixty-four bytes fill one SHA-256 block exactly, so the padding and length need a second
    // one; "abc" fits in a single block with its padding.
    const std::string twoBlocks(64, 'a');
    EXPECT_EQ(
        test::sha256Hex(reinterpret_cast<const std::uint8_t*>(twoBlocks.data()), twoBlocks.size()),
        "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

TEST(RarManifest, EveryRowBehavesAsListed) {
    DP_REQUIRE_FIXTURES("rar/MANIFEST.tsv");
    const std::vector<RarManifestRow> rows = test::loadRarManifest();
    // The loader returns no rows for a file it cannot open and drops rows with fewer than 11
    // fields, so without this floor a damaged manifest would pass with little or nothing checked.
    ASSERT_GT(rows.size(), 70u);
    std::map<std::string, std::vector<std::uint8_t>> archives;
    int extracted = 0;
    const auto okRows = std::count_if(rows.begin(), rows.end(),
                                      [](const RarManifestRow& r) { return r.expected == "ok"; });
    for (const RarManifestRow& row : rows) {
        SCOPED_TRACE(row.archive + " : " + row.member + " (" + row.expected + ", " + row.method +
                     ")");
        // Each archive is read once and kept for its later rows. An empty vector means not read
        // yet, and one still empty after reading stops the test.
        auto& bytes = archives[row.archive];
        if (bytes.empty()) bytes = test::readFixture(row.archive);
        ASSERT_FALSE(bytes.empty());
        // Null means that no password is given, which is not the same as an empty one.
        const char* password = row.hasPassword ? row.password.c_str() : nullptr;

        if (row.expected == "empty") {
            RarArchive archive;
            EXPECT_EQ(archive.open(bytes.data(), bytes.size()), FileCause::None);
            EXPECT_TRUE(archive.entries().empty());
            EXPECT_TRUE(get(bytes, "anything.txt", password).cleanFailure);
            continue;
        }
        const std::vector<std::string> members =
            row.member == "*" ? allFiles(bytes) : std::vector<std::string>{row.member};
        // If the list is empty this loop checks nothing, and the row then rests on the checks of
        // the open result below or, for "ok", on the final count.
        for (const std::string& member : members) {
            const GetResult r = get(bytes, member, password);
            if (row.expected == "ok") {
                ASSERT_EQ(r.result, 1) << member;
                const std::string link = symlinkTarget(bytes, member, r.bytes);
                // The link's text is used unchanged as a member name, so the target must be listed
                // under exactly that path.
                const GetResult content = link.empty() ? r : get(bytes, link, password);
                EXPECT_EQ(test::sha256Hex(content.bytes.data(), content.bytes.size()), row.sha256);
                ++extracted;
            } else {
                EXPECT_TRUE(r.cleanFailure) << member;
            }
        }

        // The listing tells why the rejected ones fail.
        RarArchive archive;
        const FileCause listed = archive.open(bytes.data(), bytes.size());
        if (row.expected == "reject-sfx") {
            EXPECT_EQ(listed, FileCause::NotArchive);
        }
        if (row.expected == "reject-volume") {
            EXPECT_EQ(listed, FileCause::MultiVolume);
        }
        if (row.expected == "unsupported") {
            const std::ptrdiff_t i = archive.find(row.member);
            // Must hold before the cast below, so an "unsupported" row has to name one real
            // member.
            ASSERT_GE(i, 0);
            RarBytes out;
            std::size_t size = 0;
            EXPECT_EQ(archive.extract(std::size_t(i), password, out, size),
                      FileCause::UnsupportedVersion);
        }
    }
    // Each "ok" row must yield exactly one extraction. A "*" row that listed no files would leave
    // the count short, and one that listed several would push it over.
    EXPECT_EQ(extracted, okRows);
}

TEST(RarManifest, StoredEncryptedMembersOfEachCipherNeedTheRightPassword) {
    DP_REQUIRE_FIXTURES("rar/junrar");
    for (const char* name : {"junrar/rar14-password-stored.rar", "junrar/rar15-password-stored.rar",
                             "junrar/rar20-password-stored.rar"}) {
        SCOPED_TRACE(name);
        const auto bytes = test::readFixture(name);
        const GetResult right = get(bytes, "secret.txt", "password");
        ASSERT_EQ(right.result, 1);
        EXPECT_EQ(test::sha256Hex(right.bytes.data(), right.bytes.size()),
                  "5f512316b5a4d27c6563b83299c5dd7061fc0c4ee6969a4483363b836c2d6951");
        // Near misses: another case, one character short, one too many, and empty.
        for (const char* wrong : {"Password", "passwor", "password1", ""})
            EXPECT_TRUE(get(bytes, "SECRET.TXT", wrong).cleanFailure) << wrong;
        EXPECT_TRUE(get(bytes, "SECRET.TXT", nullptr).cleanFailure);

        RarArchive archive;
        archive.open(bytes.data(), bytes.size());
        RarBytes out;
        std::size_t size = 0;
        // Stored data passes through no decompressor that could trip over garbage, so the checksum
        // is what exposes a wrong password. Extracting by index also gives the cause, which the
        // plain 0 from rarGet does not.
        EXPECT_EQ(archive.extract(0, "drowssap", out, size), FileCause::BadChecksum);
        EXPECT_EQ(archive.extract(0, nullptr, out, size), FileCause::NeedPassword);
        EXPECT_EQ(out, nullptr);
    }
}

TEST(RarManifest, SolidMembersExtractInAnyOrder) {
    DP_REQUIRE_FIXTURES("rar/MANIFEST.tsv");
    std::map<std::string, std::vector<RarManifestRow>> solid;
    for (const RarManifestRow& row : test::loadRarManifest())
        if (row.expected == "ok" &&
            (row.archive == "bulk_extractor/rar2.0.rar" || row.archive == "junrar/rar14-solid.rar"))
            solid[row.archive].push_back(row);
    // Both archives must have contributed rows, or the loop below would prove less than it seems
    // to.
    ASSERT_EQ(solid.size(), 2u);
    for (auto& [archive, rows] : solid) {
        SCOPED_TRACE(archive);
        const auto bytes = test::readFixture(archive);
        const auto copy = bytes; // a second file system's copy of the same archive
        std::vector<std::size_t> order(rows.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // Last first, then backwards and forwards, alternating between the two copies.
        std::reverse(order.begin(), order.end());
        // With three rows the sequence is 2, 1, 0, 0, 1, 2, 2. Even positions read bytes and odd
        // ones copy, so the two neighbouring requests for the same member always go to different
        // buffers.
        std::vector<std::size_t> sequence = order;
        sequence.insert(sequence.end(), order.rbegin(), order.rend());
        sequence.push_back(order.front());
        for (std::size_t n = 0; n < sequence.size(); ++n) {
            const RarManifestRow& row = rows[sequence[n]];
            const GetResult r = get(n % 2 ? copy : bytes, row.member, nullptr);
            ASSERT_EQ(r.result, 1) << row.member;
            EXPECT_EQ(test::sha256Hex(r.bytes.data(), r.bytes.size()), row.sha256) << row.member;
        }
    }
}

TEST(RarReader, ChangedBytesAtTheSameAddressDoNotReuseTheDecoderState) {
    DP_REQUIRE_FIXTURES("rar/bulk_extractor/rar2.0.rar");
    auto bytes = test::readFixture("bulk_extractor/rar2.0.rar");
    ASSERT_EQ(get(bytes, "rarMarker1.txt", nullptr).result, 1);
    RarArchive listing;
    listing.open(bytes.data(), bytes.size());
    const std::size_t insideFirst = std::size_t(listing.entries()[0].dataOffset) + 10;
    // Flipping one bit in place keeps the address and size the same, so only the content tells the
    // two states apart. The same XOR further down restores the byte, and the member must then
    // extract again.
    bytes[insideFirst] ^= 0x40; // the first member, on which the later ones build
    EXPECT_TRUE(get(bytes, "rarMarker2.txt", nullptr).cleanFailure);
    bytes[insideFirst] ^= 0x40;
    EXPECT_EQ(get(bytes, "rarMarker2.txt", nullptr).result, 1);
}

TEST(RarReader, FailsCleanlyOnMissingArguments) {
    // Just the seven-byte RAR signature with no member after it, so even the last call, which has
    // every argument, finds no "x".
    std::vector<std::uint8_t> bytes{0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    // The offset starts at 3 so that the zero expected at the end shows it was really moved back.
    RarArchiveView view{bytes.data(), std::uint32_t(bytes.size()), 3};
    std::uint8_t* data = bytes.data();
    std::uint32_t size = 5;
    RarArchive decoder;
    EXPECT_EQ(rarGet(decoder, &data, &size, nullptr, &view, nullptr), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(rarGet(decoder, &data, &size, "x", nullptr, nullptr), 0);
    RarArchiveView empty{nullptr, 0, 0};
    EXPECT_EQ(rarGet(decoder, &data, &size, "x", &empty, nullptr), 0);
    EXPECT_EQ(rarGet(decoder, nullptr, &size, "x", &view, nullptr), 0);
    EXPECT_EQ(rarGet(decoder, &data, &size, "x", &view, nullptr), 0);
    EXPECT_EQ(view.offset, 0u) << "every call starts from the beginning";
}

} // namespace
} // namespace dp
