// Damaged copies of genuine archives: every prefix and single-byte changes. The reader may fail
// (cleanly) or succeed, but a success must deliver exactly the right bytes. Each copy lives in
// a buffer of its exact size, so a read past the end shows under AddressSanitizer.
#include "data/RarArchive.h"
#include "data/RarManifest.h"
#include "data/RarReader.h"
#include "data/Sha256.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace dp {
namespace {

struct SweptMember {
    std::string name;
    std::string sha256;
};

struct SweepArchive {
    const char* path;
    std::size_t stride; // 1: every offset; more for the larger archives
};

// Test listings name the archive, not its bytes.
void PrintTo(const SweepArchive& archive, std::ostream* os) {
    *os << archive.path;
}

// Small archives of every format, cipher and decoder; the larger ones at a stride.
const SweepArchive kArchives[] = {
    {"junrar/rar14-password-stored.rar", 1},
    {"junrar/rar14-password-compressed.rar", 1},
    {"junrar/rar15-password-stored.rar", 1},
    {"junrar/rar15-password-compressed.rar", 1},
    {"junrar/rar20-password-stored.rar", 1},
    {"junrar/rar20-password-compressed.rar", 1},
    {"junrar/lhd-comment-dual-crc.rar", 1},
    {"rarfile/rar202-comment-psw.rar", 1},
    {"rarfile/rar2-unix-owner.rar", 1},
    {"bulk_extractor/rar2.0.rar", 1},
    {"junrar/rar14-solid.rar", 17},
    {"junrar/BoatModernEnglish-regular-unpack15-win.rar", 211},
    {"junrar/BoatModernEnglish-audio-text-unpack20.rar", 61},
};

struct Outcome {
    int extracted = 0;
    int failed = 0;
    std::vector<std::string> wrong;   // successes with the wrong bytes: the faults we look for
    std::vector<std::string> unclean; // failures that left data or a size behind
};

// How many damaged members may pass their check. CRC-32 lets none through; the RAR 1.4
// format's 16-bit checksum lets a damaged member through about once in 65536 tries, whatever
// the reader does, so there the bound is four times that rate (a reader that returned damaged
// bytes unchecked would exceed it by far).
std::size_t allowedWrong(const std::string& path, int attempts) {
    return path.find("rar14") != std::string::npos ? std::size_t(attempts) / 16384 : 0;
}

void tryAll(const std::vector<std::uint8_t>& archive, const std::vector<SweptMember>& members,
            const char* password, const std::string& variant, Outcome& outcome) {
    RarArchiveView view{archive.data(), std::uint32_t(archive.size()), 0};
    RarArchive decoder;
    for (const SweptMember& m : members) {
        std::uint8_t* data = nullptr;
        std::uint32_t size = 0;
        if (rarGet(decoder, &data, &size, m.name.c_str(), &view, password)) {
            ++outcome.extracted;
            if (test::sha256Hex(data, size) != m.sha256) outcome.wrong.push_back(variant + m.name);
            rarFree(data);
        } else {
            ++outcome.failed;
            if (data || size) outcome.unclean.push_back(variant + m.name);
        }
    }
}

class RarSweep : public ::testing::TestWithParam<SweepArchive> {
  protected:
    void SetUp() override {
        DP_REQUIRE_FIXTURES(std::string("rar/") + GetParam().path);
        for (const test::RarManifestRow& row : test::loadRarManifest()) {
            if (row.archive != GetParam().path || row.expected != "ok") continue;
            members.push_back({row.member, row.sha256});
            if (row.hasPassword) password = row.password;
        }
        original = test::readFixture(GetParam().path);
        ASSERT_FALSE(members.empty());
        ASSERT_FALSE(original.empty());
    }
    const char* passwordArg() const { return password.empty() ? nullptr : password.c_str(); }

    std::vector<SweptMember> members;
    std::string password;
    std::vector<std::uint8_t> original;
};

TEST_P(RarSweep, UndamagedArchiveExtractsEveryMember) {
    Outcome outcome;
    tryAll(original, members, passwordArg(), "original ", outcome);
    EXPECT_EQ(outcome.extracted, int(members.size()));
    EXPECT_TRUE(outcome.wrong.empty());
    EXPECT_TRUE(outcome.unclean.empty());
}

TEST_P(RarSweep, EveryPrefix) {
    Outcome outcome;
    for (std::size_t length = 0; length < original.size(); length += GetParam().stride) {
        const std::vector<std::uint8_t> prefix(original.begin(),
                                               original.begin() + std::ptrdiff_t(length));
        tryAll(prefix, members, passwordArg(), "prefix " + std::to_string(length) + " ", outcome);
    }
    EXPECT_TRUE(outcome.wrong.empty()) << outcome.wrong.front();
    EXPECT_TRUE(outcome.unclean.empty()) << outcome.unclean.front();
    EXPECT_GT(outcome.failed, 0);
}

TEST_P(RarSweep, SingleByteChanges) {
    Outcome outcome;
    for (std::size_t at = 0; at < original.size(); at += GetParam().stride) {
        for (std::uint8_t mask : {0x01, 0x20, 0x80, 0xFF}) {
            std::vector<std::uint8_t> damaged = original;
            damaged[at] ^= mask;
            tryAll(damaged, members, passwordArg(),
                   "byte " + std::to_string(at) + " ^ " + std::to_string(mask) + " ", outcome);
        }
    }
    EXPECT_LE(outcome.wrong.size(),
              allowedWrong(GetParam().path, outcome.extracted + outcome.failed))
        << outcome.wrong.front();
    EXPECT_TRUE(outcome.unclean.empty()) << outcome.unclean.front();
    EXPECT_GT(outcome.failed, 0);
}

std::string sweepName(const ::testing::TestParamInfo<SweepArchive>& info) {
    std::string name = info.param.path;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(GenuineArchives, RarSweep, ::testing::ValuesIn(kArchives), sweepName);

} // namespace
} // namespace dp
