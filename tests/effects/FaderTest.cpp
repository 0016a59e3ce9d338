/*
 * Checks the fader through the GL calls it makes, without a window. The fixture hands it a state
 * cache that already holds the window's start state, so a recorded sequence leaves out switches
 * that are already in place. Tests set parameters first and start the recorder just before the
 * render they examine.
 */
#include "effects/Fader.h"

#include "DrawExpect.h"

#include <gtest/gtest.h>

namespace dp {
namespace {

using test::append;
using test::call;
using test::Calls;
using test::GLRecorder;

class FaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        context.hand(fader);
        fader.init(0, nullptr);
    }
    test::DrawContext context;
    Fader fader;
};

TEST_F(FaderTest, DefaultsCoverInOpaqueBlack) {
    GLRecorder rec;
    // The four defaults show in the colour call: black at alpha 1, which is value 0.
    EXPECT_EQ(fader.render(0), 1);

    // Blending is already on after the window's start state.
    Calls expected = {call("glDisable", GL_TEXTURE_2D), call("glDisable", GL_DEPTH_TEST),
                      call("glDisable", GL_LIGHTING),
                      call("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)};
    append(expected, test::orthoCalls(-1, 1, -1, 1));
    // orthoCalls ends with the modelview matrix current and pushed, so this glLoadIdentity resets
    // the copy and popCalls brings the old one back.
    append(expected, {call("glLoadIdentity"), call("glColor4f", 0.0f, 0.0f, 0.0f, 1.0f),
                      call("glBegin", GL_QUADS), call("glVertex3f", -1.0f, -1.0f, 0.0f),
                      call("glVertex3f", 1.0f, -1.0f, 0.0f), call("glVertex3f", 1.0f, 1.0f, 0.0f),
                      call("glVertex3f", -1.0f, 1.0f, 0.0f), call("glEnd")});
    append(expected, test::popCalls());
    EXPECT_EQ(rec.calls, expected);
}

TEST_F(FaderTest, CapabilitiesInOrderFromAnEmptyCache) {
    // With nothing cached, the blend switch appears too, though the default render above skips it.
    EXPECT_EQ(test::capabilityCallsFromEmptyCache(fader, 4),
              (Calls{call("glDisable", GL_TEXTURE_2D), call("glDisable", GL_DEPTH_TEST),
                     call("glDisable", GL_LIGHTING), call("glEnable", GL_BLEND)}));
}

TEST_F(FaderTest, InvisibleCoverMakesNoCallAtAll) {
    fader.setupFloat("colorR", 1);
    fader.commandFloat("value", 1);
    EXPECT_EQ(fader.fadeAlpha, 0.0f);
    // The recorder starts after the parameters are set and expects not even a matrix or capability
    // call at alpha 0.
    GLRecorder rec;
    EXPECT_EQ(fader.render(0), 1);
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(FaderTest, ValueIsTheCoverTransparencyUnclamped) {
    const struct {
        float value;
        // Alpha is 1 - value. The third case repeats the float subtraction because its result need
        // not equal 0.001f.
        float alpha;
    } cases[] = {{0.0f, 1.0f}, {0.5f, 0.5f}, {0.999f, 1.0f - 0.999f}, {1.5f, -0.5f}, {-1.0f, 2.0f}};
    for (const auto& c : cases) {
        // The name matches in capitals too. Value 1.5 gives alpha -0.5 and still draws, so a
        // negative alpha is not treated as invisible.
        fader.commandFloat("VALUE", c.value);
        GLRecorder rec;
        fader.render(0);
        EXPECT_EQ(rec.named("glColor4f"), (Calls{call("glColor4f", 0.0f, 0.0f, 0.0f, c.alpha)}))
            << "value " << c.value;
    }
}

TEST_F(FaderTest, ColourParametersAndInit) {
    fader.setupFloat("colorr", 1);
    fader.commandFloat("colorG", 0.5f);
    fader.setupFloat("ColorB", 0.25f);
    fader.setupFloat("alpha", 0); // not a Fader parameter
    EXPECT_EQ(fader.fadeAlpha, 1.0f);
    GLRecorder rec;
    fader.render(0);
    EXPECT_EQ(rec.named("glColor4f"), (Calls{call("glColor4f", 1.0f, 0.5f, 0.25f, 1.0f)}));

    // Pass 1 must leave the parameters alone; pass 0 puts the colour back to black.
    fader.init(1, nullptr);
    EXPECT_EQ(fader.colorR, 1.0f);
    fader.init(0, nullptr);
    EXPECT_EQ(fader.colorR, 0.0f);
    EXPECT_EQ(fader.colorG, 0.0f);
    EXPECT_EQ(fader.colorB, 0.0f);
}

} // namespace
} // namespace dp
