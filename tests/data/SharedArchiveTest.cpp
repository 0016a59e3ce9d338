// File systems on one archive file share one copy of its bytes and decode each member once; a
// member decoded for one password is never handed out for another.
#include "data/FileSystem.h"
#include "data/RarArchive.h"
#include "data/RarArchiveCache.h"
#include "data/RarWriter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dp {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string firstLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::vector<std::uint8_t> held(const FileReader& r) {
    return r.data() ? std::vector<std::uint8_t>(r.data(), r.data() + r.size())
                    : std::vector<std::uint8_t>();
}

class ScratchArchive {
  public:
    ScratchArchive() {
        std::string pattern = (fs::temp_directory_path() / "dp_shared_XXXXXX").string();
        dir_ = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
    }
    ~ScratchArchive() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string write(const std::vector<RarWriteMember>& members, const char* password) const {
        const RarWriteResult r = rarWriteArchive(members, password);
        EXPECT_TRUE(r.ok) << r.error;
        std::ofstream(path(), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(r.bytes.data()), std::streamsize(r.bytes.size()));
        return path();
    }
    std::string path() const { return (dir_ / "data.pak").string(); }

  private:
    fs::path dir_;
};

RarWriteMember textMember(const std::string& name, const std::string& text) {
    return {name, std::vector<std::uint8_t>(text.begin(), text.end())};
}

// The player's three file systems on the sample's data.pak: one copy of the archive, every
// member decoded once into one copy that all readers holding it share, each file system served
// the bytes the sample's loose file holds.
TEST(SharedArchive, TheSampleIsHeldOnceAndEachMemberDecodedOnce) {
    const fs::path sample = fs::path(DP_BINARY_DIR) / "sample";
    if (!fs::exists(sample / "data.pak")) GTEST_SKIP() << "the sample is not built";
    const std::string password = firstLine(fs::path(DP_BINARY_DIR) / "sample-password");
    const std::string pak = (sample / "data.pak").string();

    RarArchiveCache cache;
    FileSystem script(cache), assets(cache), music(cache);
    for (FileSystem* files : {&script, &assets, &music})
        ASSERT_TRUE(files->open(FileSystem::kArchive, pak.c_str(), password.c_str()));
    ASSERT_NE(script.archive(), nullptr);
    EXPECT_EQ(assets.archive(), script.archive());
    EXPECT_EQ(music.archive(), script.archive());

    RarArchive listing;
    ASSERT_EQ(listing.open(script.archive()->data(), script.archive()->size()), FileCause::None);
    std::size_t members = 0;
    for (const RarEntry& e : listing.entries()) {
        if (e.directory) continue;
        ++members;
        std::string name = e.name;
        for (char& c : name)
            if (c == '\\') c = '/';
        const std::vector<std::uint8_t> loose = readFile(sample / name);
        for (FileSystem* files : {&music, &script, &assets}) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(files->reader().open(name.c_str()));
            EXPECT_EQ(held(files->reader()), loose);
        }
        EXPECT_EQ(script.reader().data(), music.reader().data()) << "one copy for all readers";
        EXPECT_EQ(assets.reader().data(), music.reader().data());
    }
    EXPECT_GT(members, 30u);
    EXPECT_EQ(script.archive()->membersDecoded(), members);
    EXPECT_EQ(script.archive()->keySetups(), 1u);

    // File systems with caches of their own read copies of their own.
    FileSystem apart;
    ASSERT_TRUE(apart.open(FileSystem::kArchive, pak.c_str(), password.c_str()));
    EXPECT_NE(apart.archive(), script.archive());
}

// Each case: the password the first file system decodes a member with, the second one's, and
// whether the second gets the member.
TEST(SharedArchive, AMemberDecodedForOnePasswordIsNotGivenForAnother) {
    ScratchArchive scratch;
    const std::string path = scratch.write({textMember("a.txt", "alpha")}, "right");
    struct Case {
        const char* first;
        const char* second;
        bool secondOpens;
    } cases[] = {
        {"right", "right", true}, {"right", "wrong", false}, {"right", nullptr, false},
        {"wrong", "right", true}, {nullptr, "right", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first ? c.first : "(none)") + " then " +
                     (c.second ? c.second : "(none)"));
        RarArchiveCache cache;
        FileSystem first(cache), second(cache);
        ASSERT_TRUE(first.open(FileSystem::kArchive, path.c_str(), c.first));
        ASSERT_TRUE(second.open(FileSystem::kArchive, path.c_str(), c.second));
        ASSERT_EQ(first.archive(), second.archive());
        EXPECT_EQ(first.reader().open("a.txt"), c.first && std::string(c.first) == "right");
        EXPECT_EQ(second.reader().open("a.txt"), c.secondOpens);
        if (c.secondOpens) {
            EXPECT_EQ(held(second.reader()), std::vector<std::uint8_t>({'a', 'l', 'p', 'h', 'a'}));
        }
        // The first one still gets its answer after the second asked with another password.
        EXPECT_EQ(first.reader().open("a.txt"), c.first && std::string(c.first) == "right");
    }
}

// A copy is shared only while someone holds it, and only for the same file as it is on disk:
// an archive rewritten in between is read again.
TEST(SharedArchive, ARewrittenOrReleasedArchiveIsReadAgain) {
    ScratchArchive scratch;
    const std::string path = scratch.write({textMember("a.txt", "first")}, nullptr);
    RarArchiveCache cache;
    auto first = std::make_unique<FileSystem>(cache);
    ASSERT_TRUE(first->open(FileSystem::kArchive, path.c_str(), nullptr));
    ASSERT_TRUE(first->reader().open("a.txt"));
    EXPECT_EQ(held(first->reader()), std::vector<std::uint8_t>({'f', 'i', 'r', 's', 't'}));

    scratch.write({textMember("a.txt", "second, longer")}, nullptr);
    FileSystem second(cache);
    ASSERT_TRUE(second.open(FileSystem::kArchive, path.c_str(), nullptr));
    EXPECT_NE(second.archive(), first->archive());
    ASSERT_TRUE(second.reader().open("a.txt"));
    EXPECT_EQ(second.reader().size(), 14);
    ASSERT_TRUE(first->reader().open("a.txt")) << "the first keeps the bytes it read";
    EXPECT_EQ(first->reader().size(), 5);

    // A member nobody holds any more is not kept: asking again decodes it again.
    const std::uint64_t decoded = second.archive()->membersDecoded();
    ASSERT_TRUE(second.reader().close());
    ASSERT_TRUE(second.reader().open("a.txt"));
    EXPECT_EQ(second.archive()->membersDecoded(), decoded + 1);

    first.reset();
    FileSystem third(cache);
    ASSERT_TRUE(third.open(FileSystem::kArchive, path.c_str(), nullptr));
    EXPECT_EQ(third.archive(), second.archive());
    second.close();
    third.close();
    FileSystem fourth(cache);
    ASSERT_TRUE(fourth.open(FileSystem::kArchive, path.c_str(), nullptr));
    EXPECT_EQ(fourth.archive()->membersDecoded(), 0u) << "a fresh copy after the last let go";
}

// The worker that decodes ahead gives each reader what textMember() gives without it: the same
// bytes, the same refusals (another password, none, a budget too small), in any order of asking,
// again after a member was let go, and after the worker was stopped with members nobody took.
TEST(SharedArchive, MembersDecodedAheadAreThoseDecodedOnDemand) {
    std::vector<std::uint8_t> large(300000);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = std::uint8_t(i * 7 + i / 251);
    ScratchArchive scratch;
    const std::string path = scratch.write({textMember("a.txt", "alpha"),
                                            {"big.bin", large},
                                            textMember("c.txt", "gamma"),
                                            textMember("d.txt", "")},
                                           "right");
    struct Case {
        const char* password;
        std::vector<const char*> order;
        std::int64_t budget;
        bool stopFirst;
    } cases[] = {
        {"right", {"a.txt", "big.bin", "c.txt", "d.txt"}, kMaxFileBytes, false},
        {"right", {"d.txt", "c.txt", "big.bin", "a.txt", "big.bin"}, kMaxFileBytes, false},
        {"right", {"c.txt", "big.bin", "missing", "a.txt"}, 1000, false},
        {"right", {"big.bin", "a.txt"}, kMaxFileBytes, true},
        {"wrong", {"a.txt", "big.bin"}, kMaxFileBytes, false},
        {nullptr, {"c.txt", "a.txt"}, kMaxFileBytes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.password ? c.password : "(none)") + ", first " + c.order[0]);
        FileSystem plain, ahead;
        ASSERT_TRUE(plain.open(FileSystem::kArchive, path.c_str(), c.password));
        ASSERT_TRUE(ahead.open(FileSystem::kArchive, path.c_str(), c.password));
        ahead.decodeAhead();
        if (c.stopFirst) ahead.stopDecodingAhead();
        for (const char* name : c.order) {
            SCOPED_TRACE(name);
            const bool opened = plain.reader().open(name, c.budget);
            EXPECT_EQ(ahead.reader().open(name, c.budget), opened);
            EXPECT_EQ(ahead.reader().error().cause, plain.reader().error().cause);
            EXPECT_EQ(held(ahead.reader()), held(plain.reader()));
        }
        ahead.stopDecodingAhead();
        EXPECT_EQ(ahead.reader().open(c.order[0], c.budget),
                  plain.reader().open(c.order[0], c.budget));
        EXPECT_EQ(held(ahead.reader()), held(plain.reader()));
    }
}

} // namespace
} // namespace dp
