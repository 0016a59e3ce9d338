// The RAR decompressors on the packed data of genuine fixture members, taken straight from the
// archives: each scheme against the stored checksum, solid chains, cut and damaged data, and
// the damaged fixtures the decoder itself must refuse.
#include "data/RarArchive.h"
#include "data/RarCrypt.h"
#include "data/RarManifest.h"
#include "data/RarUnpack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace dp {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Member {
    std::string name;
    Bytes packed;
    std::size_t size = 0;
    int version = 0; // as the reader passes it: 13 for every RAR 1.4-format member
    bool solid = false;
    bool rar14 = false;
    std::uint32_t checksum = 0;

    bool checks(const Bytes& out) const {
        return rar14 ? rarChecksum14(out.data(), out.size()) == (checksum & 0xFFFF)
                     : rarCrc32(0, out.data(), out.size()) == checksum;
    }
};

// The compressed, unencrypted members of a fixture archive, in archive order.
std::vector<Member> compressedMembers(const std::string& archive) {
    const Bytes bytes = test::readFixture(archive);
    RarArchive a;
    a.open(bytes.data(), bytes.size());
    std::vector<Member> members;
    for (const RarEntry& e : a.entries()) {
        if (e.stored || e.encrypted || e.directory || e.dataOffset + e.packedSize > bytes.size())
            continue;
        Member m;
        m.name = e.name;
        m.packed.assign(bytes.begin() + long(e.dataOffset),
                        bytes.begin() + long(e.dataOffset + e.packedSize));
        m.size = std::size_t(e.unpackedSize);
        m.rar14 = a.format() == RarFormat::Rar14;
        m.version = m.rar14 ? 13 : e.unpackVersion;
        m.solid = e.solid;
        m.checksum = e.checksum;
        members.push_back(m);
    }
    return members;
}

Member member(const std::string& archive, const std::string& name) {
    for (Member& m : compressedMembers(archive))
        if (m.name == name) return m;
    ADD_FAILURE() << "no member " << name << " in " << archive;
    return {};
}

struct Decoded {
    bool ok = false;
    Bytes bytes;
};

Decoded decode(RarUnpacker& u, const Member& m, bool solid, const Bytes* packed = nullptr) {
    const Bytes& data = packed ? *packed : m.packed;
    Decoded d;
    d.bytes.assign(m.size, 0);
    d.ok = u.unpack(m.version, data.data(), data.size(), d.bytes.data(), m.size, solid);
    return d;
}

struct Genuine {
    const char* archive;
    const char* member;
};

// The largest member of each scheme, and tiny ones whose tables are nearly empty.
const Genuine kGenuine[] = {
    {"junrar/rar14-solid.rar", "BIG.TXT"},
    {"junrar/BoatModernEnglish-regular-unpack15-win.rar", "BoatModernEnglish.wav"},
    {"junrar/BoatModernEnglish-regular-unpack15-dos.rar", "LICENSE.TXT"},
    {"rarfile/rar15-comment.rar", "FILE1.TXT"},
    {"junrar/BoatModernEnglish-regular-unpack20.rar", "BoatModernEnglish.wav"},
    {"junrar/BoatModernEnglish-audio-text-unpack20.rar", "BoatModernEnglish.wav"},
    {"bulk_extractor/rar2.50.rar", "rarMarker90.txt"},
    {"rarfile/rar2-unix-owner.rar", "file.txt"},
};

TEST(RarUnpackFixtures, GenuineMembersDecodeToTheirChecksum) {
    DP_REQUIRE_FIXTURES("rar/junrar");
    for (const Genuine& g : kGenuine) {
        SCOPED_TRACE(std::string(g.archive) + " : " + g.member);
        const Member m = member(g.archive, g.member);
        RarUnpacker u;
        Decoded d = decode(u, m, false);
        ASSERT_TRUE(d.ok);
        EXPECT_TRUE(m.checks(d.bytes));
        if (m.version == 20) { // 26 names the same scheme for members over 2 GB
            Member large = m;
            large.version = 26;
            EXPECT_EQ(decode(u, large, false).bytes, d.bytes);
        }
    }
}

TEST(RarUnpackFixtures, SolidChainsDecodeInArchiveOrder) {
    DP_REQUIRE_FIXTURES("rar/bulk_extractor");
    for (const char* archive : {"bulk_extractor/rar2.0.rar", "junrar/rar14-solid.rar"}) {
        SCOPED_TRACE(archive);
        const std::vector<Member> chain = compressedMembers(archive);
        ASSERT_GE(chain.size(), 3u);
        RarUnpacker u;
        for (std::size_t i = 0; i < chain.size(); ++i) {
            SCOPED_TRACE(chain[i].name);
            EXPECT_EQ(chain[i].solid, i > 0);
            Decoded d = decode(u, chain[i], chain[i].solid);
            ASSERT_TRUE(d.ok);
            EXPECT_TRUE(chain[i].checks(d.bytes));
        }
        // Without the members before it a solid member cannot decode (its matches reach back
        // into them, or it has no tables of its own).
        RarUnpacker fresh;
        Decoded alone = decode(fresh, chain.back(), true);
        EXPECT_FALSE(alone.ok && chain.back().checks(alone.bytes));
    }
}

TEST(RarUnpackFixtures, SchemesKeepTheirOwnStateInOneSolidStream) {
    DP_REQUIRE_FIXTURES("rar/junrar");
    // One scheme's member in a solid stream leaves the other scheme's tables as they were, so a
    // member that starts from clean tables of its own scheme still decodes as a continuation.
    const Member lz15 = member("junrar/BoatModernEnglish-regular-unpack15-dos.rar", "LICENSE.TXT");
    const Member lz20 = member("rarfile/rar2-unix-owner.rar", "file.txt");
    RarUnpacker u;
    ASSERT_TRUE(decode(u, lz20, false).ok);
    Decoded d = decode(u, lz15, true);
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(lz15.checks(d.bytes));

    RarUnpacker v;
    ASSERT_TRUE(decode(v, lz15, false).ok);
    d = decode(v, lz20, true); // no 2.0 tables yet: the member's own are read
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(lz20.checks(d.bytes));
}

// Cut data must fail; where the cut removed nothing the decoder needed, the bytes are exact.
TEST(RarUnpackFixtures, CutDataFailsOrGivesTheSameBytes) {
    DP_REQUIRE_FIXTURES("rar/junrar");
    for (const Genuine& g : kGenuine) {
        SCOPED_TRACE(std::string(g.archive) + " : " + g.member);
        const Member m = member(g.archive, g.member);
        RarUnpacker u;
        const Decoded whole = decode(u, m, false);
        ASSERT_TRUE(whole.ok);
        const std::size_t n = m.packed.size();
        std::vector<std::size_t> cuts;
        for (std::size_t i = 0; i < n; i += n < 300 ? 1 : n / 150)
            cuts.push_back(i);
        for (std::size_t i = n > 40 ? n - 40 : 0; i < n; ++i)
            cuts.push_back(i);
        for (std::size_t cut : cuts) {
            const Bytes part(m.packed.begin(), m.packed.begin() + long(cut));
            const Decoded d = decode(u, m, false, &part);
            if (d.ok) {
                EXPECT_EQ(d.bytes, whole.bytes) << "cut at " << cut;
            }
        }
    }
}

// Damaged data: never a crash or a read out of bounds (run under the sanitizers), and after a
// refused member the next solid member sees exactly the clean state.
TEST(RarUnpackFixtures, DamagedDataLeavesACleanStateBehind) {
    DP_REQUIRE_FIXTURES("rar/bulk_extractor");
    const std::vector<Member> chain = compressedMembers("bulk_extractor/rar2.0.rar");
    ASSERT_GE(chain.size(), 2u);
    RarUnpacker reference;
    const Decoded clean = decode(reference, chain[1], true);
    int refused = 0;
    for (std::size_t pos = 0; pos < chain[0].packed.size(); ++pos) {
        for (std::uint8_t flip : {0x01, 0x10, 0x80, 0xFF}) {
            Bytes damaged = chain[0].packed;
            damaged[pos] ^= flip;
            RarUnpacker u;
            if (decode(u, chain[0], false, &damaged).ok) continue;
            ++refused;
            const Decoded next = decode(u, chain[1], true);
            EXPECT_EQ(next.ok, clean.ok) << pos;
            EXPECT_EQ(next.bytes, clean.bytes) << pos;
        }
    }
    EXPECT_GT(refused, 100);

    for (const Genuine& g : kGenuine) {
        SCOPED_TRACE(std::string(g.archive) + " : " + g.member);
        const Member m = member(g.archive, g.member);
        const std::size_t step = std::max<std::size_t>(1, m.packed.size() / 200);
        RarUnpacker u;
        for (std::size_t pos = 0; pos < m.packed.size(); pos += step) {
            Bytes damaged = m.packed;
            damaged[pos] ^= 0x5A;
            decode(u, m, false, &damaged);
        }
        // Still a working decoder afterwards.
        Decoded d = decode(u, m, false);
        ASSERT_TRUE(d.ok);
        EXPECT_TRUE(m.checks(d.bytes));
    }
}

// Damaged fixtures that must fail in the decoder, not only at the checksum.
TEST(RarUnpackFixtures, RefusesTheDamagedFixtures) {
    DP_REQUIRE_FIXTURES("rar/junrar");
    const Genuine damaged[] = {
        {"junrar/void-dist-v15.rar", "BOATMO~1.WAV"}, // a match before the first byte
        {"junrar/void-dist-v20.rar", "void20"},
        {"junrar/flagsplace-oob.rar", "BOATMO~1.WAV"}, // a flags place past the table
    };
    for (const Genuine& g : damaged) {
        SCOPED_TRACE(std::string(g.archive) + " : " + g.member);
        RarUnpacker u;
        EXPECT_FALSE(decode(u, member(g.archive, g.member), false).ok);
    }
    // A solid member that reaches back before the start of the shared window.
    const std::vector<Member> chain = compressedMembers("junrar/v20-solid-negative-backref.rar");
    ASSERT_EQ(chain.size(), 2u);
    RarUnpacker u;
    decode(u, chain[0], false);
    EXPECT_FALSE(decode(u, chain[1], true).ok);
}

} // namespace
} // namespace dp
