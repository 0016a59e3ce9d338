/*
 * Checks the render-texture effect without a window, by recording the GL calls of one render and
 * comparing them with a sequence composed from small helpers. The fixture initialises one instance
 * on a fresh context and uploads its two textures, so their GL ids are known; a test then sets
 * parameters, opens a recorder and renders. Work that must not count runs under a recorder of its
 * own in an inner block, which ends before the measured one starts. The expected lists leave out
 * switches that the state cache finds already made.
 */
#include "effects/FxRenderTexture.h"

#include "DrawExpect.h"

#include <gtest/gtest.h>

#include <string>

namespace dp {
namespace {

using test::append;
using test::call;
using test::Calls;
using test::GLRecorder;

// Mip level 0, texel offset (0, 0), framebuffer corner (0, 0), then the size. The copy goes into
// whichever texture is bound, so in an expected list the right bind has to stand before it.
Calls copySquare() {
    return {call("glCopyTexSubImage2D", GL_TEXTURE_2D, 0, 0, 0, 0, 0, 512, 512)};
}

// Centred on the origin, so that a rotation or scale before it acts about the middle of the image.
// Here t = 0 lies at the bottom, as a framebuffer copy stores its rows, unlike in
// texturedQuadCalls.
Calls centredSquare() {
    return {call("glBegin", GL_QUADS),
            call("glNormal3f", 0.0f, 0.0f, 1.0f),
            call("glTexCoord2f", 1.0f, 0.0f),
            call("glVertex3i", 256, -256, 0),
            call("glTexCoord2f", 0.0f, 0.0f),
            call("glVertex3i", -256, -256, 0),
            call("glTexCoord2f", 0.0f, 1.0f),
            call("glVertex3i", -256, 256, 0),
            call("glTexCoord2f", 1.0f, 1.0f),
            call("glVertex3i", 256, 256, 0),
            call("glEnd")};
}

Calls windowQuad(int w, int h) {
    return {call("glBegin", GL_QUADS),
            call("glNormal3f", 0.0f, 0.0f, 1.0f),
            call("glTexCoord2f", 1.0f, 0.0f),
            call("glVertex3i", w, 0, 0),
            call("glTexCoord2f", 0.0f, 0.0f),
            call("glVertex3i", 0, 0, 0),
            call("glTexCoord2f", 0.0f, 1.0f),
            call("glVertex3i", 0, h, 0),
            call("glTexCoord2f", 1.0f, 1.0f),
            call("glVertex3i", w, h, 0),
            call("glEnd")};
}

class FxRenderTextureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        GLRecorder quiet;
        // The server has to be in place before init, which adds the two textures to it; the upload
        // can only follow that.
        context.hand(fx);
        fx.init(0, nullptr); // MBHelper1 gets GL id 1, MBHelper2 id 2
        server.uploadAll();
        // Both differ from the capture size of 512, so a mix-up between window and capture square
        // shows in the expected calls.
        fx.width = 640;
        fx.height = 480;
    }
    test::DrawContext context;
    TextureServer& server = context.server;
    FxRenderTexture fx;
};

TEST_F(FxRenderTextureTest, InitAddsTwoBlankRenderTargets) {
    EXPECT_EQ(fx.mode, FxRenderTexture::Cut);
    EXPECT_EQ(fx.captureSize, 512);
    EXPECT_EQ(fx.motionBlurAlpha, 0.5f);
    EXPECT_EQ(fx.motionBlurScale, 1.0f);
    EXPECT_EQ(fx.motionBlurRotate, 0.0f);
    ASSERT_EQ(server.entries.count, 2);
    for (const char* name : {"MBHelper1", "MBHelper2"}) {
        const TextureEntry* e = server.find(name);
        ASSERT_NE(e, nullptr) << name;
        ASSERT_NE(e->image, nullptr);
        EXPECT_EQ(e->image->width, 512u);
        EXPECT_EQ(e->image->height, 512u);
        EXPECT_EQ(e->image->bitsPerPixel, 32);
        EXPECT_TRUE(e->options.linearMin && e->options.linearMag && e->options.clampS &&
                    e->options.clampT)
            << name;
        EXPECT_FALSE(e->options.mipmaps);
    }

    // Pass 0 of a second instance takes the count from 2 to 4 although the names exist already,
    // and its pass 1 leaves it there.
    FxRenderTexture second;
    context.hand(second);
    second.init(0, nullptr);
    second.init(1, nullptr);
    EXPECT_EQ(server.entries.count, 4) << "duplicates are kept; only pass 0 adds";
}

TEST_F(FxRenderTextureTest, TypeIsSetByNameAndHelperOnlyBySetup) {
    // The modes are 0 for cut, 1 for helper and 2 for motionblur. A row whose from and to are
    // equal shows that the value was ignored: "blur" leaves 2 as it is instead of falling back to
    // 0.
    const struct {
        bool setup;
        const char* type;
        std::int32_t from, to;
    } cases[] = {
        {true, "helper", 0, 1},      {false, "helper", 0, 0}, {false, "helper", 2, 2},
        {true, "cut", 2, 0},         {false, "cut", 1, 0},    {true, "motionblur", 0, 2},
        {false, "MotionBlur", 1, 2}, {true, "HELPER", 2, 1},  {true, "blur", 2, 2},
        {false, "", 1, 1},
    };
    for (const auto& c : cases) {
        fx.mode = c.from;
        if (c.setup)
            fx.setupString("Type", c.type);
        else
            fx.commandString("type", c.type);
        EXPECT_EQ(fx.mode, c.to) << (c.setup ? "setup " : "command ") << '"' << c.type << '"';
    }
    fx.mode = 0;
    // A valid type name under another parameter's name must not change the mode.
    fx.setupString("texture", "helper");
    EXPECT_EQ(fx.mode, 0);
}

TEST_F(FxRenderTextureTest, FloatParametersBySetupAndCommand) {
    fx.setupFloat("MotionBlurAlpha", 0.25f);
    fx.commandFloat("motionblurscale", 1.02f);
    fx.commandFloat("motionblurrotate", 5);
    // Not a short form of motionbluralpha: a 9 in any of the three fields below would give it
    // away.
    fx.commandFloat("alpha", 9);
    EXPECT_EQ(fx.motionBlurAlpha, 0.25f);
    EXPECT_EQ(fx.motionBlurScale, 1.02f);
    EXPECT_EQ(fx.motionBlurRotate, 5.0f);
}

TEST_F(FxRenderTextureTest, HelperNarrowsTheViewportToTheCaptureSquare) {
    fx.setupString("type", "helper");
    GLRecorder rec;
    EXPECT_EQ(fx.render(0), 1);
    EXPECT_EQ(rec.calls, (Calls{call("glLoadIdentity"), call("glViewport", 0, 0, 512, 512)}));
}

TEST_F(FxRenderTextureTest, CutCopiesThenShowsTheCaptureOverTheWindow) {
    GLRecorder rec;
    EXPECT_EQ(fx.render(0), 1);
    Calls expected = {call("glLoadIdentity"), call("glBindTexture", GL_TEXTURE_2D, 1u)};
    // The copy reads the framebuffer before the full-window quad overwrites it, and before the
    // viewport goes back to the window's size.
    append(expected, copySquare());
    // Texturing is already on after the window's start state.
    append(expected, {call("glDisable", GL_BLEND), call("glDisable", GL_DEPTH_TEST),
                      call("glDisable", GL_LIGHTING), call("glColor4f", 1.0f, 1.0f, 1.0f, 1.0f),
                      call("glViewport", 0, 0, 640, 480)});
    append(expected, test::orthoCalls(0, 640, 0, 480));
    append(expected, windowQuad(640, 480));
    append(expected, test::popCalls());
    EXPECT_EQ(rec.calls, expected);
}

TEST_F(FxRenderTextureTest, MotionBlurMixesCaptureAndFeedbackThenShowsTheResult) {
    fx.setupString("type", "motionblur");
    // All three values differ from the defaults 0.5, 1 and 0, so each must really reach its GL
    // call.
    fx.setupFloat("motionbluralpha", 0.75f);
    fx.setupFloat("motionblurscale", 1.02f);
    fx.setupFloat("motionblurrotate", 5);
    {
        GLRecorder quiet;
        // With texturing off in the cache, the render's own enable has to appear in the list; in
        // the cut test it is absent.
        context.glState.disableCap(GL_TEXTURE_2D);
    }
    GLRecorder rec;
    EXPECT_EQ(fx.render(0), 1);

    Calls expected = {call("glLoadIdentity"), call("glEnable", GL_TEXTURE_2D),
                      call("glBindTexture", GL_TEXTURE_2D, 1u)};
    append(expected, copySquare());
    append(expected, {call("glDisable", GL_BLEND), call("glDisable", GL_DEPTH_TEST),
                      call("glDisable", GL_LIGHTING)});
    append(expected, test::orthoCalls(-256, 256, -256, 256));
    // Where captured texels have alpha 1, this first quad changes nothing: 0.75 c + 0.25 c over
    // the pixels it was copied from. The feedback quad keeps the same colour, so the result is
    // 0.75 of the old image and 0.25 of the new one.
    append(expected,
           {call("glEnable", GL_BLEND), call("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA),
            call("glColor4f", 1.0f, 1.0f, 1.0f, 0.75f)});
    append(expected, centredSquare());
    // The second enableCap(GL_BLEND) finds blending on and makes no call.
    append(expected,
           {call("glBindTexture", GL_TEXTURE_2D, 2u), call("glRotatef", 5.0f, 0.0f, 0.0f, 1.0f),
            call("glScalef", 1.02f, 1.02f, 1.0f)});
    append(expected, centredSquare());
    // Texture 2 is still bound, so this copy stores the mix as the next frame's feedback. The
    // window quad below shows the same texture.
    append(expected, copySquare());
    append(expected, test::popCalls());
    append(expected, {call("glLoadIdentity")});
    append(expected, test::orthoCalls(0, 640, 0, 480));
    append(expected, {call("glViewport", 0, 0, 640, 480), call("glDisable", GL_BLEND),
                      call("glColor4f", 1.0f, 1.0f, 1.0f, 1.0f)});
    append(expected, windowQuad(640, 480));
    append(expected, test::popCalls());
    EXPECT_EQ(rec.calls, expected);
}

// Binding goes by name and finds the first entry, so both instances use ids 1 and 2 and write to
// the same feedback image.
TEST_F(FxRenderTextureTest, InstancesShareTheFirstPairOfTextures) {
    FxRenderTexture second;
    {
        GLRecorder quiet;
        context.hand(second);
        second.init(0, nullptr);
        server.uploadAll(); // ids 3 and 4, never bound by name
    }
    second.setupString("type", "motionblur");
    second.width = 800;
    second.height = 600;
    fx.setupString("type", "motionblur");

    GLRecorder rec;
    fx.render(0);
    second.render(0);
    EXPECT_EQ(rec.named("glBindTexture"), (Calls{call("glBindTexture", GL_TEXTURE_2D, 1u),
                                                 call("glBindTexture", GL_TEXTURE_2D, 2u),
                                                 call("glBindTexture", GL_TEXTURE_2D, 1u),
                                                 call("glBindTexture", GL_TEXTURE_2D, 2u)}));
    // The last viewport is the second instance's: the textures are shared, the window size is not.
    EXPECT_EQ(rec.named("glViewport").back(), call("glViewport", 0, 0, 800, 600));
}

TEST_F(FxRenderTextureTest, UnreachableModeDrawsNothing) {
    // Even the glLoadIdentity that opens the other modes' sequences is left out, yet the render
    // still returns 1.
    fx.mode = 7;
    GLRecorder rec;
    EXPECT_EQ(fx.render(0), 1);
    EXPECT_TRUE(rec.calls.empty());
}

} // namespace
} // namespace dp
