// The window in a real X11 display (Xvfb with Mesa's software renderer): client size, pixel
// format, the start state read back from GL, and SDL events through
// the filter. Skipped when SDL offers no x11 video driver.
#include "platform/GL.h"
#include "platform/GLStateCache.h"
#include "platform/GLWindow.h"
#include "platform/WindowBackendSdl.h"
#include "support/GLTestWindow.h"
#include "support/MessageRecorder.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace dp {
namespace {

// Checks a GLWindow against a live X server, then compares pixels drawn in two GLTestWindows.
// x11Available starts SDL video just long enough to learn the driver's name, and REQUIRE_X11 turns
// a refusal into a skip. The RealWindow fixture opens a 640 by 480 window for each test and closes
// it again, and its tests read results back through SDL, through the gl function table and from
// the window's own fields. The last test does without the fixture: it runs one drawing routine in
// a window without alpha and in one asked for opaque alpha, and expects the same bytes.
bool x11Available(std::string& why) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = std::string("no SDL video: ") + SDL_GetError();
        return false;
    }
    // The name may be null, so it is tested before strcmp and before it goes into the text. The
    // text is built while the subsystem is still up.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool x11 = driver && std::strcmp(driver, "x11") == 0;
    if (!x11) why = std::string("no x11 display (SDL driver ") + (driver ? driver : "none") + ")";
    // SDL counts the starts of a subsystem, so this undoes just the probe's own start.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return x11;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: in a
// helper it would leave the helper alone and SetUp would go on.
#define REQUIRE_X11()                                                                              \
    do {                                                                                           \
        std::string why;                                                                           \
        if (!x11Available(why)) GTEST_SKIP() << why;                                               \
    } while (0)

class RealWindow : public testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_X11();
        // The real functions go into the table before create and show, so that GL calls made
        // through it on the way reach the driver.
        gl = realGLApi();
        ASSERT_TRUE(window.create("GLWindow test", 640, 480, 32, false)) << backend.lastError();
        window.show();
        // Set last. GoogleTest runs TearDown even after a skip or a failed assertion in SetUp, and
        // kill must then be left out.
        opened = true;
    }
    void TearDown() override {
        if (opened) window.kill();
        // The text after << is evaluated only when the check fails, so messages[0] exists whenever
        // it is read. Messages sent during kill count too.
        EXPECT_TRUE(messages.messages.empty()) << messages.messages[0].text;
    }

    // Pumps until `done` or about two seconds have passed.
    template <typename F> bool pumpUntil(F done) {
        for (int i = 0; i < 400 && !done(); ++i) {
            window.pumpMessage();
            SDL_Delay(5);
        }
        // Asked once more because the last pump may have met the condition. A condition that held
        // in the loop is therefore evaluated twice and must not change anything.
        return done();
    }

    test::MessageRecorder messages;
    SdlWindowBackend backend;
    SdlTickSource ticks;
    GLStateCache glState;
    // Holds on to the members above it, so it has to be declared after them: it is then built last
    // and destroyed first.
    GLWindow window{backend, ticks, glState, messages.layer()};
    bool opened = false;
};

TEST_F(RealWindow, ClientAreaIsExactlyTheRequestedSize) {
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(backend.window(), &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // SDL gives the window size in screen coordinates and the drawable size in pixels. The two can
    // differ on a scaled display, so both are checked.
    SDL_GL_GetDrawableSize(backend.window(), &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    GLint viewport[4] = {};
    gl.GetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], 640);
    EXPECT_EQ(viewport[3], 480);
    EXPECT_EQ(window.width(), 640);
    EXPECT_EQ(window.height(), 480);
}

TEST_F(RealWindow, FramebufferHasNoAlphaAndADepthBuffer) {
    // The counts start at -1, so a query that writes nothing cannot pass for a real answer, above
    // all where 0 is expected.
    GLint alpha = -1;
    GLint depth = -1;
    GLint red = -1;
    GLboolean doubleBuffered = GL_FALSE;
    gl.GetIntegerv(GL_ALPHA_BITS, &alpha);
    gl.GetIntegerv(GL_DEPTH_BITS, &depth);
    gl.GetIntegerv(GL_RED_BITS, &red);
    gl.GetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
    EXPECT_EQ(alpha, 0);
    // A driver may grant a deeper buffer than the one asked for, hence a lower bound and no exact
    // value.
    EXPECT_GE(depth, 16);
    EXPECT_EQ(red, 8);
    EXPECT_EQ(doubleBuffered, GL_TRUE);
}

TEST_F(RealWindow, StartStateIsAsListed) {
    for (GLenum cap : {GL_TEXTURE_2D, GL_DEPTH_TEST, GL_COLOR_MATERIAL, GL_BLEND})
        EXPECT_EQ(gl.IsEnabled(cap), GL_TRUE) << cap;
    for (GLenum cap : {GL_LIGHTING, GL_ALPHA_TEST, GL_CULL_FACE})
        EXPECT_EQ(gl.IsEnabled(cap), GL_FALSE) << cap;

    auto integer = [](GLenum name) {
        GLint v = -1;
        gl.GetIntegerv(name, &v);
        return v;
    };
    EXPECT_EQ(integer(GL_SHADE_MODEL), GL_SMOOTH);
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LEQUAL);
    EXPECT_EQ(integer(GL_PERSPECTIVE_CORRECTION_HINT), GL_NICEST);
    EXPECT_EQ(integer(GL_COLOR_MATERIAL_FACE), GL_FRONT_AND_BACK);
    EXPECT_EQ(integer(GL_COLOR_MATERIAL_PARAMETER), GL_AMBIENT_AND_DIFFUSE);
    EXPECT_EQ(integer(GL_BLEND_SRC), GL_SRC_ALPHA);
    EXPECT_EQ(integer(GL_BLEND_DST), GL_ONE);
    EXPECT_EQ(integer(GL_MATRIX_MODE), GL_MODELVIEW);

    GLfloat clear[4] = {-1, -1, -1, -1};
    gl.GetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 0.0f);
    EXPECT_EQ(clear[1], 0.0f);
    EXPECT_EQ(clear[2], 0.0f);
    EXPECT_EQ(clear[3], 1.0f);
    GLfloat depthClear = -1;
    gl.GetFloatv(GL_DEPTH_CLEAR_VALUE, &depthClear);
    EXPECT_EQ(depthClear, 1.0f);
    for (GLenum face : {GL_FRONT, GL_BACK}) {
        GLfloat shininess = -1;
        gl.GetMaterialfv(face, GL_SHININESS, &shininess);
        EXPECT_EQ(shininess, 128.0f);
    }

    // gluPerspective(45, 640 / 480, 0.1, 90) and an identity model-view matrix.
    GLfloat projection[16] = {};
    // GL stores matrices by column, so [11] is the fourth row of the third column and [14] the
    // third row of the fourth. With f = 1 / tan(22.5 degrees) = 2.4142, [0] is about 1.8107, [10]
    // about -1.0022 and [14] about -0.2002.
    gl.GetFloatv(GL_PROJECTION_MATRIX, projection);
    const double f = 1.0 / std::tan(45.0 / 2.0 * M_PI / 180.0);
    const double nearPlane = double(0.1f);
    const double farPlane = 90.0;
    EXPECT_NEAR(projection[0], f / (640.0 / 480.0), 1e-5);
    EXPECT_NEAR(projection[5], f, 1e-5);
    EXPECT_NEAR(projection[10], (farPlane + nearPlane) / (nearPlane - farPlane), 1e-5);
    EXPECT_NEAR(projection[11], -1.0, 1e-6);
    EXPECT_NEAR(projection[14], 2 * farPlane * nearPlane / (nearPlane - farPlane), 1e-5);
    GLfloat modelview[16] = {};
    gl.GetFloatv(GL_MODELVIEW_MATRIX, modelview);
    // Indices 0, 5, 10 and 15 are the diagonal.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(modelview[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RealWindow, UnhandledEventsDoNotTakeAFrame) {
    // Settle what the first show queued; events the display sends later queue behind ours.
    SDL_Delay(50);
    // The flush drops only what is already in SDL's queue, so the pump has to fetch the display's
    // pending events first.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    // A hundred events now stand before the key press. The single pumpMessage below must get past
    // all of them for F12 to read as down.
    for (int i = 0; i < 50; ++i) {
        SDL_PushEvent(&motion);
        SDL_PushEvent(&text);
    }
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_F12;
    SDL_PushEvent(&key);
    window.pumpMessage();
    EXPECT_TRUE(window.isKeyDown(kKeyF12));

    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = SDL_GetWindowID(backend.window());
    SDL_PushEvent(&close);
    window.pumpMessage();
    // The close does not show as a quit request after this one pump; it has to come true during
    // the later ones.
    EXPECT_FALSE(window.quitRequested());
    EXPECT_TRUE(pumpUntil([&] { return window.quitRequested(); }));
}

TEST_F(RealWindow, ResizeSetsTheViewport) {
    SDL_SetWindowSize(backend.window(), 320, 200);
    // The display server answers the resize in its own time, so the test waits for the window's
    // own size to change before it reads the viewport.
    ASSERT_TRUE(pumpUntil([&] { return window.width() == 320 && window.height() == 200; }));
    GLint viewport[4] = {};
    gl.GetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 320);
    EXPECT_EQ(viewport[3], 200);
}

// The capture's window has an alpha channel only so that its frames read back as a copy. What
// the scenes draw must not see it: a clear to alpha 0 (as the Clear scene does) and a draw of
// alpha 0, copied into an RGBA texture and blended back by the texture's alpha, give the same
// pixels as in a window without alpha, where the copy's alpha is 1. The scenes clear through the
// context's state cache.
TEST(OpaqueAlphaWindow, DrawsBlendsAndCopiesAsAWindowWithout) {
    auto drawn = [](bool opaqueAlpha, int& alphaBits) {
        GLStateCache glState;
        test::GLTestWindow window(
            64, 48, glState, [] {}, opaqueAlpha);
        // An empty vector means that no window could be opened; alphaBits then keeps the caller's
        // -1.
        if (!window.ok()) return std::vector<std::uint8_t>();
        window.applyStartState();
        alphaBits = window.alphaBits();
        GLuint texture = 0;
        gl.GenTextures(1, &texture);
        gl.BindTexture(GL_TEXTURE_2D, texture);
        // The default minifying filter needs mipmaps, and with level 0 alone the texture would be
        // incomplete. Nearest sampling also brings the copied pixels back unmixed.
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gl.ClearColor(0.2f, 0.4f, 0.6f, 0.0f);
        glState.clearBuffers(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // And an unblended draw of alpha 0 over the left half.
        gl.MatrixMode(GL_PROJECTION);
        // With both matrices at identity, x from -1 to 1 spans the window, so the quad ending at 0
        // covers columns 0 to 31 of 64.
        gl.LoadIdentity();
        gl.MatrixMode(GL_MODELVIEW);
        gl.LoadIdentity();
        gl.Disable(GL_DEPTH_TEST);
        // Blending by a source alpha of 0 would drop the quad's colour, so it has to be off here.
        gl.Disable(GL_BLEND);
        gl.Disable(GL_TEXTURE_2D);
        gl.Color4f(0.8f, 0.6f, 0.2f, 0.0f);
        gl.Begin(GL_QUADS);
        gl.Vertex2f(-1, -1);
        gl.Vertex2f(0, -1);
        gl.Vertex2f(0, 1);
        gl.Vertex2f(-1, 1);
        gl.End();
        gl.Enable(GL_TEXTURE_2D);
        gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 64, 48);
        // A colour unlike both parts of the copy: if the copied alpha came back as 0, the blend
        // below would leave this one showing.
        gl.ClearColor(0.9f, 0.1f, 0.1f, 0.0f);
        glState.clearBuffers(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl.Enable(GL_BLEND);
        gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl.Color4f(1, 1, 1, 1);
        gl.Begin(GL_QUADS);
        gl.TexCoord2f(0, 0);
        gl.Vertex2f(-1, -1);
        gl.TexCoord2f(1, 0);
        gl.Vertex2f(1, -1);
        // The copy fills 48 of the texture's 64 rows, and 48 / 64 = 0.75.
        gl.TexCoord2f(1, 0.75f);
        gl.Vertex2f(1, 1);
        gl.TexCoord2f(0, 0.75f);
        gl.Vertex2f(-1, 1);
        gl.End();
        gl.DeleteTextures(1, &texture);
        EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
        return window.readAll();
    };
    int plainAlpha = -1;
    int opaqueAlpha = -1;
    const std::vector<std::uint8_t> plain = drawn(false, plainAlpha);
    if (plain.empty()) GTEST_SKIP() << "no GL window";
    const std::vector<std::uint8_t> opaque = drawn(true, opaqueAlpha);
    ASSERT_FALSE(opaque.empty());
    EXPECT_EQ(plainAlpha, 0);
    // Without an alpha channel the second window is no different from the first, and the
    // comparison would show nothing.
    if (opaqueAlpha == 0) GTEST_SKIP() << "the driver offers no window with alpha";
    EXPECT_EQ(opaqueAlpha, 8);
    // The copy came back whole: the draw's colour on the left, the first clear's on the right,
    // not the second clear's.
    EXPECT_EQ(plain[0], 204);
    // Pixels take three bytes: 0.8 * 255 = 204 and 0.6 * 255 = 153 on the left. Pixel 63 ends the
    // first row, with 0.2 * 255 = 51 and 0.4 * 255 = 102.
    EXPECT_EQ(plain[1], 153);
    EXPECT_EQ(plain[63 * 3], 51);
    EXPECT_EQ(plain[63 * 3 + 1], 102);
    EXPECT_TRUE(opaque == plain);
}

} // namespace
} // namespace dp
