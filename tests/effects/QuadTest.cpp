/*
 * Checks the OpenGL calls a Quad issues when rendered, and how its named parameters reach those
 * calls. Each test starts from a fixture holding two blank textures and a quad set to the first. A
 * test sets parameters by name, creates a GLRecorder just before the render of interest, and
 * compares the recorded calls with an expected list. Render state is cached across quads of the
 * same context, so what one render emits depends on what ran before it.
 */
#include "effects/Quad.h"

#include "DrawExpect.h"

#include <gtest/gtest.h>

#include <string>

namespace dp {
namespace {

using test::append;
using test::call;
using test::Calls;
using test::GLRecorder;

// Member order matters: server refers into context, so context must be constructed first.
class QuadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Takes in the GL calls of the uploads, so they stay out of the recordings the tests make.
        GLRecorder quiet;
        server.addBlank(
            "red", 2, 2,
            {.linearMin = true, .linearMag = true, .clampS = true, .clampT = true}); // GL id 1
        server.addBlank("green", 2, 2,
                        {.linearMin = true,
                         .linearMag = true,
                         .clampS = true,
                         .clampT = true}); // GL id 2, bound last
        // Leaves green (id 2) bound, which is why the first render of red has to issue a bind.
        server.uploadAll();
        context.hand(quad);
        quad.init(0, nullptr);
        quad.setupString("texture", "red");
    }

    test::DrawContext context;
    TextureServer& server = context.server;
    Quad quad;
};

TEST_F(QuadTest, FirstRenderSwitchesOnlyWhatDiffersFromTheStartState) {
    GLRecorder rec;
    EXPECT_EQ(quad.render(0), 1);

    // GL_TEXTURE_2D and GL_BLEND are missing here because the start state already counts them as
    // enabled.
    Calls expected = {call("glDisable", GL_DEPTH_TEST), call("glDisable", GL_LIGHTING),
                      call("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA),
                      call("glBindTexture", GL_TEXTURE_2D, 1u)};
    append(expected, test::orthoCalls(-256, 256, -256, 256));
    append(expected, {call("glLoadIdentity"), call("glColor4f", 1.0f, 1.0f, 1.0f, 1.0f),
                      call("glRotatef", 0.0f, 0.0f, 0.0f, 1.0f)});
    // With default parameters the rectangle has the same bounds as the projection above, so it
    // fills the view.
    append(expected, test::texturedQuadCalls(-256, -256, 256, 256));
    append(expected, test::popCalls());
    EXPECT_EQ(rec.calls, expected);
}

TEST_F(QuadTest, CapabilitiesInOrderFromAnEmptyCache) {
    // With nothing cached, the two enables that the first render could skip are issued as well.
    EXPECT_EQ(test::capabilityCallsFromEmptyCache(quad, 4),
              (Calls{call("glEnable", GL_TEXTURE_2D), call("glDisable", GL_DEPTH_TEST),
                     call("glEnable", GL_BLEND), call("glDisable", GL_LIGHTING)}));
}

TEST_F(QuadTest, SecondQuadInTheSameFrameIssuesNoCapabilityCalls) {
    Quad second;
    context.hand(second);
    second.init(0, nullptr);
    second.setupString("texture", "green");
    // Puts the shared cache into the state the second quad needs, leaving only the texture
    // different.
    quad.render(0);

    GLRecorder rec;
    second.render(0);
    EXPECT_EQ(rec.count("glEnable"), 0);
    EXPECT_EQ(rec.count("glDisable"), 0);
    EXPECT_EQ(rec.named("glBindTexture"), (Calls{call("glBindTexture", GL_TEXTURE_2D, 2u)}));

    rec.clear();
    second.render(0);
    EXPECT_EQ(rec.count("glBindTexture"), 0) << "the same name again binds nothing";
}

TEST_F(QuadTest, AdditiveOnlyAtExactlyOne) {
    const struct {
        float value;
        GLenum destination;
    } cases[] = {{1.0f, GL_ONE},
                 {0.999f, GL_ONE_MINUS_SRC_ALPHA},
                 {0.5f, GL_ONE_MINUS_SRC_ALPHA},
                 {2.0f, GL_ONE_MINUS_SRC_ALPHA},
                 {0.0f, GL_ONE_MINUS_SRC_ALPHA}};
    for (const auto& c : cases) {
        // Turns the flag on first, so a case expecting normal blending passes only if its value
        // switches it off again.
        quad.commandFloat("ADDITIVE", 1.0f);
        quad.commandFloat("additive", c.value);
        // A fresh cache, so that each case's blend function reaches GL.
        quad.stateCache().clear();
        GLRecorder rec;
        quad.render(0);
        EXPECT_EQ(rec.named("glBlendFunc"),
                  (Calls{call("glBlendFunc", GL_SRC_ALPHA, c.destination)}))
            << "additive " << c.value;
    }
}

TEST_F(QuadTest, FloatParametersShapeTheRectangle) {
    // Aspect ratios divide the default size of 512: 512 / 2 = 256 wide and 512 / 4 = 128 high.
    // Parameter names match in any letter case.
    quad.setupFloat("aspectratiox", 2);
    quad.setupFloat("aspectRatioY", 4);
    quad.commandFloat("offsetX", 10);
    quad.commandFloat("OffsetY", -20);
    quad.setupFloat("rotateZ", 90);
    quad.setupFloat("alpha", 0.25f);
    quad.setupFloat("colorR", 7); // not a Quad parameter

    GLRecorder rec;
    quad.render(0);
    EXPECT_EQ(rec.named("glColor4f"), (Calls{call("glColor4f", 1.0f, 1.0f, 1.0f, 0.25f)}));
    EXPECT_EQ(rec.named("glRotatef"), (Calls{call("glRotatef", 90.0f, 0.0f, 0.0f, 1.0f)}));
    // 256 wide, 128 high, centred on (10, -20); the rotation precedes it on the modelview.
    Calls quadCalls(rec.calls.end() - 14, rec.calls.end() - 4);
    // The slice drops the four closing pop calls and keeps the ten before them. The edges are the
    // centre plus or minus half the size: 10 - 128 = -118, 10 + 128 = 138, -20 - 64 = -84 and -20
    // + 64 = 44.
    EXPECT_EQ(quadCalls, test::texturedQuadCalls(-118, -84, 138, 44));
}

TEST_F(QuadTest, InitResetsFloatsButKeepsTheTextureName) {
    quad.setupFloat("aspectRatioX", 3);
    quad.setupFloat("additive", 1);
    quad.setupFloat("alpha", 0);
    quad.init(1, nullptr);
    EXPECT_EQ(quad.aspectRatioX, 3) << "only pass 0 sets the defaults";
    quad.init(0, nullptr);
    EXPECT_EQ(quad.aspectRatioX, 1);
    EXPECT_FALSE(quad.additive);
    EXPECT_EQ(quad.alpha, 1);
    EXPECT_STREQ(quad.textureName, "red");
}

TEST_F(QuadTest, TextureNameIsCutToItsField) {
    const std::string longName(300, 'x');
    quad.commandString("Texture", longName.c_str());
    EXPECT_EQ(std::string(quad.textureName), std::string(254, 'x'));
    // An unknown parameter name must leave the stored texture name alone.
    quad.commandString("other", "green");
    EXPECT_EQ(std::string(quad.textureName), std::string(254, 'x'));
}

TEST_F(QuadTest, UnknownOrEmptyTextureBindsNothing) {
    // Makes red the last bound texture in place of green, so the final check can tell that the
    // failed lookups left it unchanged.
    quad.render(0);
    for (const char* name : {"missing", ""}) {
        quad.setupString("texture", name);
        GLRecorder rec;
        quad.render(0);
        EXPECT_EQ(rec.count("glBindTexture"), 0) << '"' << name << '"';
        // The rectangle is still drawn, with whatever texture is bound at the time.
        EXPECT_EQ(rec.count("glBegin"), 1);
    }
    EXPECT_STREQ(server.lastBoundName, "red");
}

TEST_F(QuadTest, NullNamesAreIgnored) {
    EXPECT_EQ(quad.setupFloat(nullptr, 1), 0);
    EXPECT_EQ(quad.setupString(nullptr, "x"), 0);
    EXPECT_EQ(quad.setupString("texture", nullptr), 0);
    EXPECT_STREQ(quad.textureName, "red");
}

} // namespace
} // namespace dp
