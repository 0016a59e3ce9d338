#include "audio/ModuleExtent.h"

#include "audio/MusicDecoder.h"
#include "audio/MusicTestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dp {
namespace {

using test::Bytes;

Bytes cut(const Bytes& b, std::size_t size) {
    return Bytes(b.begin(), b.begin() + std::ptrdiff_t(size));
}

// Each format's complete file measures exactly its size, whatever its samples' kind; a cut in
// its pattern data and one in its sample data are both told, with what the header declares.
TEST(ModuleExtent, CompleteFilesMeasureTheirSizeAndCutsAreTold) {
    const test::SampleKind wide{true, false}, stereo{false, true}, both{true, true};
    struct Case {
        const char* name;
        Bytes bytes;
        std::size_t inPattern, inSample;
        const char* patternCut; // the text for the cut in the pattern
    };
    const Case cases[] = {
        {"MOD", test::makeModule(), 1600, 2140,
         "its header declares 2172 bytes, the file has 1600"},
        {"XM", test::makeXm(), 360, 720,
         "its header declares at least 410 bytes, the file has 360"},
        {"XM 16-bit", test::makeXm(wide), 360, 800, nullptr},
        {"XM stereo 16-bit", test::makeXm(both), 360, 900, nullptr},
        {"S3M", test::makeS3m(), 300, 220, "its header declares 325 bytes, the file has 300"},
        {"S3M 16-bit", test::makeS3m(wide), 370, 250, nullptr},
        {"S3M stereo", test::makeS3m(stereo), 370, 250, nullptr},
        {"IT", test::makeIt(), 400, 320, "its header declares 422 bytes, the file has 400"},
        {"IT 16-bit stereo", test::makeIt(both), 590, 500, nullptr},
        {"IT compressed", test::makeIt({false, false, true}), 400, 320, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ModuleExtent> whole = moduleExtent(c.bytes);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->declared, c.bytes.size());
        EXPECT_EQ(moduleTruncationText(c.bytes), "");
        Bytes longer = c.bytes;
        longer.insert(longer.end(), 100, 0xEE);
        EXPECT_EQ(moduleTruncationText(longer), "") << "trailing data is fine";
        for (std::size_t at : {c.inPattern, c.inSample, c.bytes.size() - 1}) {
            SCOPED_TRACE(at);
            ASSERT_LT(at, c.bytes.size());
            const std::string text = moduleTruncationText(cut(c.bytes, at));
            EXPECT_EQ(text.rfind("the module is truncated: its header declares ", 0), 0u) << text;
            EXPECT_NE(text.find("the file has " + std::to_string(at) + " (it plays partly)"),
                      std::string::npos)
                << text;
        }
        if (c.patternCut) {
            EXPECT_EQ(moduleTruncationText(cut(c.bytes, c.inPattern)),
                      std::string("the module is truncated: ") + c.patternCut +
                          " (it plays partly)");
        }
    }
}

// With no pattern after it, a sample's data is the end: 16-bit and stereo data are twice as
// long as the sample's frame count says, each.
// A file cut inside a header's own fields needs at least the fields read, though they read as
// nothing (an XM whose header size says 0 and whose counts lie past the end measured 60 bytes).
TEST(ModuleExtent, ACutInTheHeaderNeedsTheFieldsRead) {
    Bytes xm = cut(test::makeXm(), 66);
    for (int i = 60; i < 64; ++i)
        xm[std::size_t(i)] = 0;
    const std::optional<ModuleExtent> extent = moduleExtent(xm);
    ASSERT_TRUE(extent);
    EXPECT_TRUE(extent->atLeast);
    EXPECT_EQ(extent->declared, 74u) << "the counts at 70 to 73";
}

TEST(ModuleExtent, TheSampleKindSetsTheDataLength) {
    for (int k = 0; k < 4; ++k) {
        const test::SampleKind kind{(k & 1) != 0, (k & 2) != 0};
        SCOPED_TRACE(k);
        const std::uint64_t data = 64u << ((k & 1) + (k >> 1));
        Bytes s3m = test::makeS3m(kind);
        s3m[100] = s3m[101] = 0; // no pattern
        EXPECT_EQ(moduleExtent(s3m)->declared, 192 + data);
        Bytes it = test::makeIt(kind);
        std::fill(it.begin() + 198, it.begin() + 202, 0);
        EXPECT_EQ(moduleExtent(it)->declared, 282 + data);
    }
}

TEST(ModuleExtent, FilesItCannotMeasureAreNotJudged) {
    Bytes soundtracker = test::makeModule(); // 15 samples: no tag at 1080
    std::fill(soundtracker.begin() + 1080, soundtracker.begin() + 1084, 0);
    Bytes flt8 = test::makeModule(); // 8 channels stored as two 4-channel halves
    std::memcpy(flt8.data() + 1080, "FLT8", 4);
    Bytes oldXm = test::makeXm();
    oldXm[58] = 0x03;
    const Bytes cases[] = {
        {},
        Bytes(2000, 0),
        cut(soundtracker, 1500),
        cut(flt8, 1500),
        cut(oldXm, 400),
        test::makeWav(8000, 1, 8, 100, [](std::uint64_t, int) { return 0; }),
    };
    for (const Bytes& b : cases) {
        EXPECT_FALSE(moduleExtent(b));
        EXPECT_EQ(moduleTruncationText(b), "");
    }
}

// A cut module loads and plays partly: its decoder carries the one line, a complete one none.
TEST(ModuleExtent, TheDecoderCarriesTheLine) {
    const Bytes xm = test::makeXm();
    const auto whole = openModuleDecoder(xm, 44100);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->loadWarnings().empty());
    const auto partly = openModuleDecoder(cut(xm, 720), 44100);
    ASSERT_TRUE(partly);
    EXPECT_EQ(partly->loadWarnings(),
              std::vector<std::string>{"the module is truncated: its header declares 748 bytes, "
                                       "the file has 720 (it plays partly)"});
}

// libopenmpt's own load warnings: each metadata line, and each log line not already among them.
TEST(ModuleExtent, LibopenmptsWarningsBecomeLines) {
    const std::vector<std::string> logged{"Unknown tracker", "sample 3 is missing"};
    EXPECT_EQ(moduleWarningLines("warning: Unknown tracker\ninfo: made by X\n", logged),
              (std::vector<std::string>{"libopenmpt: warning: Unknown tracker",
                                        "libopenmpt: info: made by X",
                                        "libopenmpt: sample 3 is missing"}));
    EXPECT_EQ(moduleWarningLines("", {}), std::vector<std::string>{});
}

// The composer's module (the sample's and the starter's music) and the Debian game packages'
// modules where installed (local test material, never stored here): none is judged cut short.
TEST(ModuleExtent, ComposedAndInstalledModulesAreComplete) {
    const auto measure = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), {});
        SCOPED_TRACE(path.string());
        const std::optional<ModuleExtent> extent = moduleExtent(bytes);
        ASSERT_TRUE(extent);
        EXPECT_EQ(extent->declared, bytes.size());
    };
    const std::filesystem::path composed = DP_BINARY_DIR "/sample/music/sample.mod";
    ASSERT_TRUE(std::filesystem::exists(composed)) << "the sample is built with the tests";
    measure(composed);
    for (const char* folder :
         {"/usr/share/games/heroes/mod", "/usr/share/games/pingus/data/music"}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".xm" || ext == ".it" || ext == ".s3m" || ext == ".mod")
                measure(entry.path());
        }
    }
}

} // namespace
} // namespace dp
