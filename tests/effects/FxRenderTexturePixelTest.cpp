#include "effects/FxRenderTexture.h"

#include "DrawPixels.h"
#include "effects/Fader.h"

#include <ostream>
#include <utility>

namespace dp {
namespace {

using test::near;
using test::Rgb;

constexpr int kWidth = 800;
constexpr int kHeight = 600;

class FxRenderTexturePixels : public test::PixelTest {
  protected:
    bool start() {
        if (!open(kWidth, kHeight)) return false;
        for (FxRenderTexture* fx : {&helper, &blur}) {
            context.hand(*fx);
            fx->init(0, nullptr);
            fx->width = kWidth;
            fx->height = kHeight;
        }
        server.uploadAll();
        helper.setupString("type", "helper");
        blur.setupString("type", "motionblur");
        context.hand(content);
        content.init(0, nullptr);
        content.setupFloat("value", 0);
        return true;
    }
    // One frame: clear, narrow to the square, cover it in `colour`, blur over the window.
    void frame(Rgb colour) {
        clearTo(0, 0, 0);
        helper.render(0);
        content.setupFloat("colorR", float(colour.r) / 255);
        content.setupFloat("colorG", float(colour.g) / 255);
        content.setupFloat("colorB", float(colour.b) / 255);
        content.render(0);
        blur.render(0);
    }
    ::testing::AssertionResult windowShows(Rgb expected) {
        // Inset from the edges: GL_CLAMP with linear filtering mixes the border colour into
        // the outermost pixel.
        for (const auto& [x, y] : {std::pair{2, 2},
                                   {kWidth - 3, 2},
                                   {2, kHeight - 3},
                                   {kWidth - 3, kHeight - 3},
                                   {kWidth / 2, kHeight / 2}}) {
            ::testing::AssertionResult r = near(at(x, y), expected);
            if (!r) return r << " at " << x << "," << y;
        }
        return ::testing::AssertionSuccess();
    }

    FxRenderTexture helper;
    FxRenderTexture blur;
    Fader content;
};

struct TrailCase {
    float alpha;
    Rgb second, third;
};

void PrintTo(const TrailCase& c, std::ostream* os) {
    *os << "motionbluralpha " << c.alpha;
}

class MotionBlurTrail : public FxRenderTexturePixels,
                        public ::testing::WithParamInterface<TrailCase> {};

TEST_P(MotionBlurTrail, FadesByItsAlphaPerFrame) {
    const TrailCase& c = GetParam();
    if (!start()) GTEST_SKIP() << skipReason();
    // Copied texels then have alpha 1, so the blend factor is motionbluralpha alone.
    ASSERT_EQ(window->alphaBits(), 0) << "the player's window has no alpha channel";
    blur.setupFloat("motionbluralpha", c.alpha);

    // The feedback image starts with alpha 0, so the first result is the plain capture.
    frame({255, 0, 0});
    EXPECT_TRUE(windowShows({255, 0, 0})) << "first frame";
    window->swap();
    frame({0, 255, 0});
    EXPECT_TRUE(windowShows(c.second)) << "second frame";
    window->swap();
    frame({0, 0, 255});
    EXPECT_TRUE(windowShows(c.third)) << "third frame";

    GLint viewport[4] = {};
    gl.GetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], kWidth);
    EXPECT_EQ(viewport[3], kHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Alphas, MotionBlurTrail,
    ::testing::Values(TrailCase{0.0f, {0, 255, 0}, {0, 0, 255}},     // the current frame only
                      TrailCase{0.5f, {128, 128, 0}, {64, 64, 128}}, // older frames at half share
                      TrailCase{1.0f, {255, 0, 0}, {255, 0, 0}}));   // frozen on the first capture

TEST_F(FxRenderTexturePixels, CutWithoutHelperStretchesTheLowerLeftSquare) {
    if (!start()) GTEST_SKIP() << skipReason();
    blur.commandString("type", "cut");
    // Blue everywhere, red in the lower-left quarter of the capture square.
    clearTo(0, 0, 1);
    gl.Viewport(0, 0, 256, 256);
    content.setupFloat("colorR", 1);
    content.render(0);
    blur.render(0);

    const Rgb red{255, 0, 0}, blue{0, 0, 255};
    // The square's quarter now spans half the window in each direction.
    EXPECT_TRUE(near(at(2, 2), red));
    EXPECT_TRUE(near(at(350, 250), red));
    EXPECT_TRUE(near(at(450, 250), blue));
    EXPECT_TRUE(near(at(350, 350), blue));
    EXPECT_TRUE(near(at(kWidth - 3, kHeight - 3), blue));
}

} // namespace
} // namespace dp
