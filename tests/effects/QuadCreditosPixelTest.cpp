/*
 * Draws the credits quad with a different solid colour for each loaded texture, so the colour of
 * the centre pixel tells which name was chosen at a given time.
 */
#include "effects/QuadCreditos.h"

#include "DrawPixels.h"

namespace dp {
namespace {

using test::Rgb;

constexpr Rgb kZub{255, 0, 0};
constexpr Rgb kFreln{0, 255, 0};
constexpr Rgb kAmiga01{0, 0, 255};
constexpr Rgb kAmiga02{255, 255, 0};
constexpr Rgb kTrack{0, 255, 255};

class QuadCreditosPixels : public test::PixelTest {
  protected:
    bool start() {
        if (!open(256, 256)) return false;
        addTexture("zub", test::solidImage(kZub));
        addTexture("freln", test::solidImage(kFreln));
        addTexture("amiga01", test::solidImage(kAmiga01));
        addTexture("amiga02", test::solidImage(kAmiga02));
        addTexture("track", test::solidImage(kTrack));
        server.uploadAll();
        context.hand(credits);
        credits.init(0, nullptr);
        return true;
    }
    Rgb shownAt(std::int32_t time) {
        // Black is none of the five colours, so a quad that was not drawn cannot pass for a
        // texture.
        clearTo(0, 0, 0);
        credits.render(time);
        return at(128, 128);
    }
    QuadCreditos credits;
};

TEST_F(QuadCreditosPixels, SwitchesTextureAtTheStepBoundaries) {
    if (!start()) GTEST_SKIP() << skipReason();
    credits.setupFloat("texturedelay", 6750);
    EXPECT_EQ(shownAt(1687), kZub);
    EXPECT_EQ(shownAt(1688), kFreln);
    EXPECT_EQ(shownAt(6750), kZub);

    // 19 names share 1900 ms, 100 ms each: 99 is still the first, 1899 the last, and -1 wraps back
    // to the last.
    credits.commandFloat("texturedelay", 1900);
    EXPECT_EQ(shownAt(99), kAmiga01);
    EXPECT_EQ(shownAt(100), kAmiga02);
    EXPECT_EQ(shownAt(1899), kTrack);
    EXPECT_EQ(shownAt(1900), kAmiga01);
    EXPECT_EQ(shownAt(-1), kTrack);
}

} // namespace
} // namespace dp
