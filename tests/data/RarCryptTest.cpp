// The ciphers against digests of their output recorded from the plain one-block-at-a-time
// implementation (itself checked against the genuine encrypted fixtures), and the key set-up
// running once per archive and password.
#include "data/RarCrypt.h"
#include "data/RarArchive.h"
#include "data/RarTestArchive.h"
#include "data/Sha256.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace dp {
namespace {

using test::Bytes;
using test::TestArchive15;
using test::TestFile;

Bytes noise(std::size_t size, std::uint32_t seed) {
    Bytes v(size);
    std::uint32_t x = seed;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        b = std::uint8_t(x >> 24);
    }
    return v;
}

std::string digest(const Bytes& b) {
    return test::sha256Hex(b.data(), b.size()).substr(0, 16);
}

struct Known {
    const char* password;
    std::size_t size;
    const char* decrypted20; // RAR 2.0 decrypt of noise(size, size + 7)
    const char* encrypted20; // RAR 2.0 encrypt of the same
    const char* decrypted13; // RAR 1.3 decrypt of noise(size, size + 9)
    const char* crypted15;   // RAR 1.5 of the same
};

// Sizes: one block; five (a run of four and one more); a partial last block that must stay as it
// is; a page plus three blocks; 1 MiB. Passwords: empty, odd, the sample's, one past a block,
// and a long one.
const Known kKnown[] = {
    {"", 16, "9372af54c1c8c256", "1c6f5a554a18a2ed", "a07a77bf8f3368a6", "8640c0b375a4da56"},
    {"", 80, "d8b8ac55b350be31", "538498c5d3a2528b", "8d917c68d58043cb", "98666ba574ddca67"},
    {"", 87, "2b5d6a5e55ba4501", "c11654dfc727ccc2", "a50abcc957f0f951", "dceaf9fb7a68313a"},
    {"", 4144, "a6fb847028e9e58b", "d96834bbfff0898a", "9810daa86d4c6aa1", "68c389abae5009df"},
    {"", 1048576, "088fe2ba9ded6f1a", "45ac17cb7fe58edd", "945e0fcd07085bf4", "36879ce18b241ceb"},
    {"a", 16, "5a9cfc452dc6b8bf", "b741cd5009a82acb", "db709d8263a0d5a4", "54febc3ea8765724"},
    {"a", 80, "e7a5a0f2c280a96f", "e18ca2387e9de56c", "14940691eb5e8e4c", "fdd69c52fc999664"},
    {"a", 87, "7c5e2d2ad681edec", "4f110d0135ea9536", "8c11ee0f7bb8f42e", "a2aff07cc07a046a"},
    {"a", 4144, "3afe76d8d6d837b0", "300b2ae119e19a2b", "2945129f5c8152a0", "77787cc40c794808"},
    {"a", 1048576, "6520e2026bd0d34b", "55351edd6c755cd4", "efcb83bb3a9fe85d", "8a46aa7925c59aaa"},
    {"sample-pak-2026", 16, "02b35ed4a6120f54", "86c305bd32716337", "935e60cd45bf6b62",
     "87e368201df72ca7"},
    {"sample-pak-2026", 80, "a48c811437418329", "47660d9719e1903b", "17ee88467968f9ef",
     "625d9c5516cda7f1"},
    {"sample-pak-2026", 87, "9046c0738f98699a", "e282f1a3b8b7992e", "bb251706aaec47b7",
     "f3d3bb934fe19bd3"},
    {"sample-pak-2026", 4144, "5951bedd2df7b31e", "0b8eb9e1a03d6022", "35e19e1516651885",
     "0649700d0fc9a637"},
    {"sample-pak-2026", 1048576, "13536ccac75ed13e", "06bd291af81a4b97", "4c9acfb37be66d91",
     "2a25d3ea80f349a7"},
    {"qqqqqqqqqqqqqqqqq", 16, "8e478959720045bb", "8ddc197cf7453add", "fbf04aed22944b4a",
     "87754f693bdbac14"},
    {"qqqqqqqqqqqqqqqqq", 80, "3ab7d04f03742bcd", "2e4948a575fdcb55", "bb7285a08ae68f83",
     "53269fcddf2e9516"},
    {"qqqqqqqqqqqqqqqqq", 87, "7d8f44b6e0fe814e", "b140eb4217f7e7c2", "af8b818fae833a8a",
     "5de2b6987db523ce"},
    {"qqqqqqqqqqqqqqqqq", 4144, "21ed00cbc4c58a7f", "de1f7e8216b61ba7", "9e8a9bde717df9c8",
     "fc3095f5a3c27468"},
    {"qqqqqqqqqqqqqqqqq", 1048576, "abfb6c782ccad08c", "f13f5195270bbc98", "4cd758d02f44a8ae",
     "16eaa5e5d293baf1"},
    {"a much longer password of forty-one bytes", 16, "590ddf1f9319fdf6", "4b0419933dc7903e",
     "e70569817474a668", "a315b48929d200bc"},
    {"a much longer password of forty-one bytes", 80, "45a9adaf616d5ad1", "30cd6007f7e78762",
     "d63b145146319f8d", "a5278563ccf5e7d5"},
    {"a much longer password of forty-one bytes", 87, "638529b4f8826065", "a94e5e200f40a605",
     "9a8fc7b94e97a208", "405f9cb2e04c0ba3"},
    {"a much longer password of forty-one bytes", 4144, "20d4746638e97279", "5f0754f601474ed5",
     "ae437c23403fc62b", "be0feecd00c89602"},
    {"a much longer password of forty-one bytes", 1048576, "248206bc70c75941", "c1499c89670a2829",
     "4e14958ed7da088a", "7290b578398599ce"},
};

// Every way of running RAR 2.0 decryption: eight or sixteen blocks in vector registers where
// the processor has them, and the word tables everywhere.
class RarCipher20Paths : public ::testing::TestWithParam<RarCipher20::Path> {
  protected:
    void SetUp() override {
        if (!RarCipher20::available(GetParam()))
            GTEST_SKIP() << "this processor cannot run it (AVX2, or AVX-512 with VBMI)";
    }
    // A cipher limited to the way under test; the limit is the cipher's own, so another
    // cipher made meanwhile runs at full speed.
    template <class Key> std::unique_ptr<RarCipher20> cipher(const Key& key) const {
        auto c = std::make_unique<RarCipher20>(key);
        c->limitPath(GetParam());
        EXPECT_EQ(c->path(), GetParam());
        EXPECT_EQ(RarCipher20(key).path(), fastest());
        return c;
    }
    static RarCipher20::Path fastest() {
        for (auto p : {RarCipher20::Path::Avx512, RarCipher20::Path::Avx2})
            if (RarCipher20::available(p)) return p;
        return RarCipher20::Path::WordTables;
    }
};

TEST_P(RarCipher20Paths, OutputMatchesTheRecordedDigests) {
    for (const Known& k : kKnown) {
        SCOPED_TRACE(std::string(k.password) + ", " + std::to_string(k.size) + " bytes");
        Bytes d = noise(k.size, std::uint32_t(k.size + 7));
        Bytes e = d;
        cipher(k.password)->decrypt(d.data(), d.size());
        cipher(k.password)->encrypt(e.data(), e.size());
        EXPECT_EQ(digest(d), k.decrypted20);
        EXPECT_EQ(digest(e), k.encrypted20);
        Bytes d13 = noise(k.size, std::uint32_t(k.size + 9));
        Bytes d15 = d13;
        RarCipher13(k.password).decrypt(d13.data(), d13.size());
        RarCipher15(k.password).crypt(d15.data(), d15.size());
        EXPECT_EQ(digest(d13), k.decrypted13);
        EXPECT_EQ(digest(d15), k.crypted15);
    }
}

// Decrypting in pieces continues the key chain exactly, whatever the pieces' sizes (runs of
// several blocks at once and single blocks), in place or into another buffer, and one key
// schedule serves any number of ciphers.
TEST_P(RarCipher20Paths, PiecesAndSeparateOutputGiveTheWholeResult) {
    const Bytes packed = noise(16 * 41, 3);
    Bytes whole = packed;
    cipher("pieces")->decrypt(whole.data(), whole.size());

    const RarKey20 key("pieces");
    for (std::size_t piece : {1u, 2u, 3u, 4u, 5u, 7u, 15u, 16u, 17u, 33u, 40u}) {
        SCOPED_TRACE(std::to_string(piece) + " blocks a piece");
        auto c = cipher(key);
        Bytes out(packed.size(), 0xEE);
        for (std::size_t at = 0; at < packed.size(); at += piece * 16) {
            const std::size_t n = std::min(piece * 16, packed.size() - at);
            c->decrypt(packed.data() + at, out.data() + at, n);
        }
        EXPECT_EQ(out, whole);
    }
}

INSTANTIATE_TEST_SUITE_P(Rar, RarCipher20Paths,
                         ::testing::Values(RarCipher20::Path::Avx512, RarCipher20::Path::Avx2,
                                           RarCipher20::Path::WordTables),
                         [](const auto& p) {
                             switch (p.param) {
                             case RarCipher20::Path::Avx512:
                                 return "Avx512";
                             case RarCipher20::Path::Avx2:
                                 return "Avx2";
                             case RarCipher20::Path::WordTables:
                                 break;
                             }
                             return "WordTables";
                         });

// Every member of an archive encrypted with each cipher, stored and compressed alike, costs one
// key set-up for the password, also across reopening and another copy of the archive; a new
// password costs one more.
TEST(RarArchive, KeySetUpRunsOncePerCipherAndPassword) {
    TestArchive15 builder;
    for (int i = 0; i < 6; ++i) {
        TestFile f;
        f.name = "m" + std::to_string(i);
        f.content = noise(100 + 37 * std::size_t(i), std::uint32_t(i));
        f.flags |= 0x04;
        f.version = i % 3 == 0 ? 15 : 20;
        f.password = "secret";
        builder.file(f);
    }
    const Bytes bytes = builder.bytes;
    const Bytes copy = bytes;

    RarArchive archive;
    ASSERT_EQ(archive.open(bytes.data(), bytes.size()), FileCause::None);
    auto extractAll = [&](const char* password) {
        int ok = 0;
        for (std::size_t i = 0; i < archive.entries().size(); ++i) {
            RarBytes out;
            std::size_t size = 0;
            ok += archive.extract(i, password, out, size) == FileCause::None;
        }
        return ok;
    };
    EXPECT_EQ(archive.keySetups(), 0u);
    EXPECT_EQ(extractAll("secret"), 6);
    EXPECT_EQ(archive.keySetups(), 2u); // RAR 1.5 and RAR 2.0
    EXPECT_EQ(extractAll("secret"), 6);
    ASSERT_EQ(archive.open(copy.data(), copy.size()), FileCause::None);
    EXPECT_EQ(extractAll("secret"), 6);
    EXPECT_EQ(archive.keySetups(), 2u);
    EXPECT_EQ(extractAll("wrong"), 0);
    EXPECT_EQ(archive.keySetups(), 4u);
    EXPECT_EQ(extractAll(nullptr), 0); // needs a password: nothing to set up
    EXPECT_EQ(archive.keySetups(), 4u);
    EXPECT_EQ(extractAll("secret"), 6); // the last few passwords are kept
    EXPECT_EQ(archive.keySetups(), 4u);

    // Archives sharing a ring share each password's set-ups; letting it go in one leaves the
    // others theirs; beyond the ring's few passwords the oldest is set up again.
    const auto ring = std::make_shared<RarKeyRing>();
    RarArchive first, second;
    first.shareKeys(ring);
    second.shareKeys(ring);
    ASSERT_EQ(first.open(bytes.data(), bytes.size()), FileCause::None);
    ASSERT_EQ(second.open(copy.data(), copy.size()), FileCause::None);
    RarBytes out;
    std::size_t size = 0;
    for (RarArchive* a : {&first, &second, &first})
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(a->extract(i, "secret", out, size), FileCause::None);
    EXPECT_EQ(first.keySetups() + second.keySetups(), 2u);
    first.forgetPassword();
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(second.extract(i, "secret", out, size), FileCause::None);
    EXPECT_EQ(second.keySetups(), 0u);
    for (const char* other : {"a", "b", "c", "d"})
        EXPECT_NE(second.extract(1, other, out, size), FileCause::None) << other;
    EXPECT_EQ(second.extract(1, "secret", out, size), FileCause::None);
    EXPECT_EQ(second.keySetups(), 5u);
}

// An encrypted compressed member without any packed data (found by fuzzing): nothing to
// decrypt, and the decoder refuses it cleanly, for each cipher.
TEST(RarArchive, EncryptedMemberWithoutPackedDataFailsCleanly) {
    for (const std::uint8_t version : {std::uint8_t(15), std::uint8_t(20)}) {
        SCOPED_TRACE(int(version));
        TestFile f;
        f.flags |= 0x04;
        f.version = version;
        f.method = 0x33;
        f.password = "secret";
        f.data = Bytes{};
        const Bytes bytes = TestArchive15().file(f).bytes;
        RarArchive archive;
        ASSERT_EQ(archive.open(bytes.data(), bytes.size()), FileCause::None);
        RarBytes out;
        std::size_t size = 0;
        EXPECT_NE(archive.extract(0, "secret", out, size), FileCause::None);
        EXPECT_EQ(out, nullptr);
    }
}

} // namespace
} // namespace dp
