// Clear in the player's own window under Xvfb: the whole window takes its colour.
#include "effects/Clear.h"

#include "DrawPixels.h"

namespace dp {
namespace {

class ClearPixels : public test::PixelTest {};

TEST_F(ClearPixels, ShownClearFillsTheWindowWithItsColour) {
    if (!open(640, 480)) GTEST_SKIP() << skipReason();
    Clear clear;
    context.hand(clear);
    clear.init(0, nullptr);
    clear.setupFloat("colorR", 1.0f);
    clear.setupFloat("colorG", 0.2f);
    clear.setupFloat("colorB", 0.6f);
    clear.render(0);

    const std::vector<std::uint8_t> pixels = window->readAll();
    // Three bytes a pixel without padding make 921600. Stopping here on another size also protects
    // the reads of the first pixel in the message below.
    ASSERT_EQ(pixels.size(), std::size_t(640 * 480 * 3));
    int wrong = 0;
    // The colours as bytes: 1.0 gives 255, 0.2 * 255 = 51 and 0.6 * 255 = 153.
    for (std::size_t i = 0; i < pixels.size(); i += 3)
        if (pixels[i] != 255 || pixels[i + 1] != 51 || pixels[i + 2] != 153) ++wrong;
    EXPECT_EQ(wrong, 0) << "first pixel " << int(pixels[0]) << " " << int(pixels[1]) << " "
                        << int(pixels[2]);
    // The swap comes after the reading, since it leaves the back buffer's contents undefined.
    window->swap();
}

} // namespace
} // namespace dp
