/*
 * Renders the quad into a 512 x 512 window and reads pixels back to check orientation, placement
 * and blending. `start` opens the window, loads a PNG made in memory and a solid texture, and sets
 * up the quad; when it returns false the test is skipped. Parameters stay in force until they are
 * set again, so the table tests set each value they vary for every case. They also clear the
 * background each time, or earlier drawing would show through.
 */
#include "effects/Quad.h"

#include "DrawPixels.h"
#include "texture/PngWriter.h"

#include <string>
#include <vector>

namespace dp {
namespace {

using test::near;
using test::Rgb;

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// A 4 x 4 RGB PNG file in quadrants: top red, green; bottom blue, white. (Rows of 24-bit
// textures must be a multiple of 4 bytes wide, the default unpack alignment.)
std::vector<std::uint8_t> quadrantPng() {
    PngPicture picture;
    picture.width = 4;
    picture.height = 4;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Here y counts from the top of the picture, unlike the window rows that `at` reads.
            const Rgb c = y < 2 ? (x < 2 ? kRed : kGreen) : (x < 2 ? kBlue : kWhite);
            picture.rows.insert(picture.rows.end(),
                                {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b)});
        }
    std::vector<std::uint8_t> file;
    std::string error;
    EXPECT_TRUE(encodePng(picture, file, error)) << error;
    return file;
}

class QuadPixels : public test::PixelTest {
  protected:
    // A 512 x 512 window, so one virtual unit is one pixel, cleared to black.
    bool start() {
        if (!open(512, 512)) return false;
        const std::vector<std::uint8_t> file = quadrantPng();
        // Decodes a PNG file rather than using a ready-made image, so the upright test covers the
        // decoder's row order too.
        addTexture("quadrants", decodeImage(file.data(), file.size(), context.messages));
        // With 100 in one channel, the additive cases stay well below 255 and no sum is cut off.
        addTexture("dim red", test::solidImage({100, 0, 0}));
        server.uploadAll();
        context.hand(quad);
        quad.init(0, nullptr);
        quad.setupString("texture", "quadrants");
        clearTo(0, 0, 0);
        return true;
    }
    Quad quad;
};

TEST_F(QuadPixels, PngFillsTheViewportUpright) {
    if (!start()) GTEST_SKIP() << skipReason();
    ASSERT_NE(server.find("quadrants")->image, nullptr);
    quad.render(0);
    // Window rows count from the bottom: the file's top row lies at the top.
    EXPECT_EQ(at(0, 511), kRed);
    EXPECT_EQ(at(511, 511), kGreen);
    EXPECT_EQ(at(0, 0), kBlue);
    EXPECT_EQ(at(511, 0), kWhite);
    // These two pixels touch the centre, where the quadrants meet; exact colours there show that
    // no neighbouring texel is mixed in.
    EXPECT_EQ(at(255, 256), kRed);
    EXPECT_EQ(at(256, 255), kWhite);
}

// Aspect 2 makes the quad 512 / 2 = 256 pixels wide, x from 128 to 383. An offset of 256 moves its
// left edge to the middle of the window. Turning by 90 degrees carries the offset along, so the
// quad lies above the centre instead of to its right.
TEST_F(QuadPixels, PlacementByAspectOffsetAndRotation) {
    const struct {
        const char* what;
        float aspectRatioX, offsetX, rotateZ;
        int x, y;
        bool covered;
    } cases[] = {
        {"aspect 2, left of the middle half", 2, 0, 0, 127, 256, false},
        {"aspect 2, middle half's left edge", 2, 0, 0, 128, 256, true},
        {"aspect 2, middle half's right edge", 2, 0, 0, 383, 256, true},
        {"aspect 2, right of the middle half", 2, 0, 0, 384, 256, false},
        {"offset 256, left half", 1, 256, 0, 255, 256, false},
        {"offset 256, right half", 1, 256, 0, 256, 256, true},
        {"offset 256 turned 90, upper half", 1, 256, 90, 10, 300, true},
        {"offset 256 turned 90, upper right", 1, 256, 90, 500, 500, true},
        {"offset 256 turned 90, lower half", 1, 256, 90, 256, 200, false},
        {"offset 256 turned 90, lower right", 1, 256, 90, 500, 10, false},
    };
    if (!start()) GTEST_SKIP() << skipReason();
    for (const auto& c : cases) {
        clearTo(0, 0, 0);
        quad.setupFloat("aspectRatioX", c.aspectRatioX);
        quad.setupFloat("offsetX", c.offsetX);
        quad.setupFloat("rotateZ", c.rotateZ);
        quad.render(0);
        // None of the four quadrant colours is black, so any other colour than black means
        // covered.
        EXPECT_EQ(at(c.x, c.y) != kBlack, c.covered)
            << c.what << ": " << test::toString(at(c.x, c.y));
    }
}

TEST_F(QuadPixels, BlendingNormalAdditiveAndAlpha) {
    const struct {
        float additive, alpha;
        Rgb expected;
    } cases[] = {
        {0, 1, {100, 0, 0}},   // replaces the background
        {1, 1, {100, 0, 100}}, // adds to it
        {2, 1, {100, 0, 0}},   // "additive" only at exactly 1
        {0, 0, {0, 0, 100}},   // fully transparent: unchanged
        {1, 0.5f, {50, 0, 100}},
    };
    if (!start()) GTEST_SKIP() << skipReason();
    quad.setupString("texture", "dim red");
    for (const auto& c : cases) {
        clearTo(0, 0, 100 / 255.0f);
        quad.setupFloat("additive", c.additive);
        quad.setupFloat("alpha", c.alpha);
        quad.render(0);
        // In the last case red is 100 * 0.5 = 50 on top of the unchanged blue 100; the comparison
        // allows for rounding.
        EXPECT_TRUE(near(at(256, 256), c.expected))
            << "additive " << c.additive << ", alpha " << c.alpha;
    }
}

} // namespace
} // namespace dp
