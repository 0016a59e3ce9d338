/*
 * Draws the fader over a blue window and reads the corners and the centre back, so both its
 * blending and its coverage are checked. The fader is set up before the window opens; each case
 * then clears, sets the parameters, renders and compares within one colour step.
 */
#include "effects/Fader.h"

#include "DrawPixels.h"

#include <utility>

namespace dp {
namespace {

using test::near;
using test::Rgb;

class FaderPixels : public test::PixelTest {
  protected:
    void SetUp() override {
        context.hand(fader);
        fader.init(0, nullptr);
    }
    Fader fader;
};

TEST_F(FaderPixels, CoversTheWholeViewportAtTheChosenOpacity) {
    const struct {
        float colorR, value;
        // With opacity 1 - value, value 0.25 leaves a quarter of the blue: 255 * 0.25 is about 64.
        Rgb expected;
    } cases[] = {
        {1, 0.5f, {128, 0, 128}},                      // half-way from blue to red
        {1, 0, {255, 0, 0}},      {1, 1, {0, 0, 255}}, // no cover
        {1, -1, {255, 0, 0}},                          // alpha 2, clamped to opaque
        {1, 2, {0, 0, 255}},                           // alpha -1, clamped to invisible
        {0, 0.25f, {0, 0, 64}},                        // default black
    };
    if (!open(640, 360)) GTEST_SKIP() << skipReason();
    for (const auto& c : cases) {
        clearTo(0, 0, 1);
        fader.setupFloat("colorR", c.colorR);
        // Colour and value stay in the fader between cases, so both are set each time.
        fader.commandFloat("value", c.value);
        fader.render(0);
        for (const auto& [x, y] : {std::pair{0, 0}, {639, 0}, {0, 359}, {639, 359}, {320, 180}})
            EXPECT_TRUE(near(at(x, y), c.expected))
                << "colorR " << c.colorR << ", value " << c.value << " at " << x << "," << y;
    }
}

} // namespace
} // namespace dp
