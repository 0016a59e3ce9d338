// Four moments of the bundled sample, captured from its encrypted data.pak by the player
// itself: the title, the helix fly-through, the motion-blur trails and the credits over the
// plasma each put their effect on screen. The frames stay in the build folder
// (sample-moments/) for a person to look at.
#include "platform/MessageBox.h"
#include "texture/Image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dp {
namespace {

namespace fs = std::filesystem;

struct Moment {
    const char* name;
    int time;
    // Pixel classes, each at least this share of the frame (0 = not checked).
    double bright;   // every channel above 200: white lettering, highlights
    double coloured; // some channel above 90: anything lit
    double cyan;     // green and blue above 150 and red below them: the helix's strands
};

struct Stats {
    double bright = 0, coloured = 0, cyan = 0;
};

Stats measure(const Image& image) {
    Stats s;
    const std::size_t pixels = std::size_t(image.width) * image.height;
    const int bpp = (image.bitsPerPixel + 1) / 8;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = &image.pixels[i * std::size_t(bpp)];
        s.bright += p[0] > 200 && p[1] > 200 && p[2] > 200;
        s.coloured += p[0] > 90 || p[1] > 90 || p[2] > 90;
        s.cyan += p[1] > 150 && p[2] > 150 && p[0] < p[1];
    }
    s.bright /= double(pixels);
    s.coloured /= double(pixels);
    s.cyan /= double(pixels);
    return s;
}

std::unique_ptr<Image> readPng(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    MessageLayer messages;
    return decodeImage(bytes.data(), bytes.size(), messages);
}

TEST(SampleMoments, EachEffectIsOnScreen) {
    const fs::path build = DP_BINARY_DIR;
    if (!fs::exists(build / "sample/data.pak")) GTEST_SKIP() << "the sample is not built";
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY";

    const std::vector<Moment> moments = {
        {"title", 4000, 0.01, 0.05, 0},
        {"helix", 9000, 0, 0.15, 0.05},
        {"trails", 25500, 0, 0.15, 0.05},
        {"credits", 39500, 0.002, 0.6, 0},
    };
    const fs::path out = build / "sample-moments";
    fs::remove_all(out);
    for (const Moment& m : moments) {
        const fs::path dir = out / m.name;
        // Only the archive is given: the frames come from the encrypted data.pak.
        const std::string command =
            "DEMOPLAYER_PASSWORD=\"$(head -n 1 '" + (build / "sample-password").string() +
            "')\" timeout -k 5 120 '" + (build / "demoplayer").string() + "' --capture '" +
            dir.string() + "' --fps 30 --from " + std::to_string(m.time - 300) + " --to " +
            std::to_string(m.time + 1) + " --quiet --archive '" +
            (build / "sample/data.pak").string() + "' '" + fs::temp_directory_path().string() +
            "' > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // Ten frames lead up to the moment, so the motion-blur trail has built up.
        const auto frame = readPng(dir / "frame-000009.png");
        ASSERT_TRUE(frame) << m.name;
        EXPECT_EQ(frame->width, 800u);
        EXPECT_EQ(frame->height, 600u);
        const Stats s = measure(*frame);
        EXPECT_GE(s.bright, m.bright) << m.name;
        EXPECT_GE(s.coloured, m.coloured) << m.name;
        EXPECT_GE(s.cyan, m.cyan) << m.name;
        std::printf("%-8s bright %.4f coloured %.4f cyan %.4f\n", m.name, s.bright, s.coloured,
                    s.cyan);
    }
}

} // namespace
} // namespace dp
