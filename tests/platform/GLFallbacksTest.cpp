// The seam's own GL implementations and the browser's workarounds, seen from the calls that
// reach the driver (a recorder), and their mipmaps against GLU's on a real one.
#include "platform/GLFallbacks.h"

#include "support/BrowserGLPath.h"
#include "support/GLRecorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dp {
namespace {

using test::call;
using test::GLRecorder;

TEST(GLFallbacks, NativelyTheTableIsTheLibrarysCallForCall) {
    const GLApi linked = loadGLApi(linkedGLFunction, {});
    EXPECT_EQ(linked.Begin, &glBegin);
    EXPECT_EQ(linked.PushAttrib, &glPushAttrib);
    EXPECT_EQ(linked.CallLists, &glCallLists);
    EXPECT_EQ(linked.Color4f, &glColor4f);
    EXPECT_EQ(linked.TexImage2D, &glTexImage2D);
    EXPECT_EQ(linked.Build2DMipmaps, &gluBuild2DMipmaps);
    EXPECT_EQ(linkedGLFunction("glNoSuchThing"), nullptr);
    // What the browser lacks is hidden on request, and only that.
    EXPECT_TRUE(hiddenAsInBrowser("glPushAttrib"));
    EXPECT_TRUE(hiddenAsInBrowser("gluBuild2DMipmaps"));
    EXPECT_FALSE(hiddenAsInBrowser("glBegin"));
}

// A block's values given once reach the driver before every vertex; outside a block a normal
// and a texture coordinate wait for the next one, a colour goes at once and again after a block
// that changed it.
TEST(GLFallbacks, EveryVertexCarriesTheValuesCurrentAtIt) {
    GLRecorder rec;
    test::BrowserGLPath browser(gl);
    gl.Normal3f(0, 1, 0);
    gl.TexCoord2f(0.5f, 0.25f);
    gl.Color4f(0, 0, 0, 0.5f);
    gl.Begin(GL_LINE_STRIP);
    gl.Color3f(1, 1, 1);
    gl.Vertex2i(5, 50);
    gl.Normal3f(0, 0, 1);
    gl.Vertex3f(795, 50, 0);
    gl.Color3f(0.25f, 0.25f, 0.25f);
    gl.Vertex3f(795, 400, 1);
    gl.End();
    const std::vector<std::string> expected = {
        call("glColor4f", 0.0f, 0.0f, 0.0f, 0.5f),
        call("glBegin", GL_LINE_STRIP),
        call("glTexCoord2f", 0.5f, 0.25f),
        call("glNormal3f", 0.0f, 1.0f, 0.0f),
        call("glColor4f", 1.0f, 1.0f, 1.0f, 1.0f),
        call("glVertex2f", 5.0f, 50.0f),
        call("glTexCoord2f", 0.5f, 0.25f),
        call("glNormal3f", 0.0f, 0.0f, 1.0f),
        call("glColor4f", 1.0f, 1.0f, 1.0f, 1.0f),
        call("glVertex3f", 795.0f, 50.0f, 0.0f),
        call("glTexCoord2f", 0.5f, 0.25f),
        call("glNormal3f", 0.0f, 0.0f, 1.0f),
        call("glColor4f", 0.25f, 0.25f, 0.25f, 1.0f),
        call("glVertex3f", 795.0f, 400.0f, 1.0f),
        call("glEnd"),
        call("glColor4f", 0.25f, 0.25f, 0.25f, 1.0f),
    };
    EXPECT_EQ(rec.calls, expected);

    // A block without a normal or a colour sends neither; the texture coordinate always.
    rec.clear();
    gl.Begin(GL_QUADS);
    gl.Vertex2f(1, 2);
    gl.End();
    EXPECT_EQ(rec.calls, (std::vector<std::string>{call("glBegin", GL_QUADS),
                                                   call("glTexCoord2f", 0.5f, 0.25f),
                                                   call("glVertex2f", 1.0f, 2.0f), call("glEnd")}));
}

// The overlay's font: 256 lists made once, each a glyph and a step, drawn by text with the
// list base pushed around it.
TEST(GLFallbacks, DisplayListsReplayWhatTheyHoldAtTheListBase) {
    GLRecorder rec;
    test::BrowserGLPath browser(gl);
    const GLuint base = gl.GenLists(3);
    ASSERT_NE(base, 0u);
    EXPECT_EQ(gl.GenLists(2), base + 3);
    for (GLuint i = 0; i < 3; ++i) {
        gl.NewList(base + i, GL_COMPILE);
        gl.Translated(double(i), 0, 0);
        gl.Enable(GL_BLEND); // compiled, not done
        gl.GetError();       // done at once
        gl.EndList();
    }
    EXPECT_EQ(rec.calls, std::vector<std::string>(3, call("glGetError")));

    rec.clear();
    gl.PushAttrib(GL_LIST_BIT);
    gl.ListBase(base);
    const unsigned char text[] = {2, 0, 7};
    gl.CallLists(3, GL_UNSIGNED_BYTE, text);
    gl.PopAttrib();
    // List 7 past the base was never made: nothing.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{
                             call("glTranslated", 2.0, 0.0, 0.0), call("glEnable", GL_BLEND),
                             call("glTranslated", 0.0, 0.0, 0.0), call("glEnable", GL_BLEND)}));

    // The pop gave the base back: offsets count from 0 again.
    rec.clear();
    const GLuint third = base + 2;
    gl.CallLists(1, GL_UNSIGNED_INT, &third);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{call("glTranslated", 2.0, 0.0, 0.0),
                                                   call("glEnable", GL_BLEND)}));
    rec.clear();
    gl.DeleteLists(base, 3);
    gl.ListBase(base);
    gl.CallLists(3, GL_UNSIGNED_BYTE, text);
    EXPECT_TRUE(rec.calls.empty());
}

// The pop sends back what changed since the push, within the groups pushed, and nothing else.
TEST(GLFallbacks, PopSendsBackOnlyWhatThePushedGroupsChanged) {
    struct Case {
        const char* name;
        GLbitfield mask;
        std::vector<std::string> restored;
    };
    const std::vector<Case> cases = {
        {"all",
         GL_ALL_ATTRIB_BITS,
         {call("glEnable", GL_DEPTH_TEST), call("glDisable", GL_BLEND),
          call("glDisable", GL_SCISSOR_TEST), call("glBlendFunc", GL_SRC_ALPHA, GL_ONE),
          call("glColorMask", 1, 1, 1, 0), call("glClearColor", 0.0f, 0.0f, 0.0f, 1.0f),
          call("glColor4f", 0.25f, 0.5f, 0.75f, 1.0f), call("glLineWidth", 1.0f),
          call("glBindTexture", GL_TEXTURE_2D, 5)}},
        {"colour buffer and scissor",
         GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT,
         {call("glDisable", GL_BLEND), call("glDisable", GL_SCISSOR_TEST),
          call("glBlendFunc", GL_SRC_ALPHA, GL_ONE), call("glColorMask", 1, 1, 1, 0),
          call("glClearColor", 0.0f, 0.0f, 0.0f, 1.0f)}},
        {"texture", GL_TEXTURE_BIT, {call("glBindTexture", GL_TEXTURE_2D, 5)}},
        {"list", GL_LIST_BIT, {}},
    };
    for (const Case& c : cases) {
        GLRecorder rec;
        test::BrowserGLPath browser(gl);
        // A scene's state.
        gl.Enable(GL_DEPTH_TEST);
        gl.BlendFunc(GL_SRC_ALPHA, GL_ONE);
        gl.ColorMask(1, 1, 1, 0);
        gl.ClearColor(0, 0, 0, 1);
        gl.Color4f(0.25f, 0.5f, 0.75f, 1);
        gl.BindTexture(GL_TEXTURE_2D, 5);
        gl.PushAttrib(c.mask);
        gl.Enable(GL_BLEND);
        gl.Disable(GL_DEPTH_TEST);
        gl.Enable(GL_SCISSOR_TEST);
        gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl.ColorMask(0, 0, 0, 1);
        gl.ClearColor(0, 0, 0, 0);
        gl.Color3f(1, 1, 0);
        gl.LineWidth(2);
        gl.BindTexture(GL_TEXTURE_2D, 9);
        gl.DepthFunc(GL_LESS); // as it was: nothing to send back
        rec.clear();
        gl.PopAttrib();
        EXPECT_EQ(rec.calls, c.restored) << c.name;
        rec.clear();
        gl.PopAttrib(); // nothing pushed: nothing done
        EXPECT_TRUE(rec.calls.empty()) << c.name;
    }
}

TEST(GLFallbacks, MaterialsInSeparatePartsAndBlendFactorsByTheirRgbNames) {
    GLRecorder rec;
    test::BrowserGLPath browser(gl);
    gl.ColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    gl.Materiali(GL_FRONT_AND_BACK, GL_SHININESS, 128);
    const GLfloat grey[4] = {0.5f, 0.5f, 0.5f, 1};
    gl.Materialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, grey);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{
                             call("glMaterialfv", GL_FRONT_AND_BACK, GL_SHININESS, "ptr"),
                             call("glMaterialfv", GL_FRONT, GL_AMBIENT, "ptr"),
                             call("glMaterialfv", GL_FRONT, GL_DIFFUSE, "ptr")}));

    // The blend factors are asked for by their RGB names.
    rec.clear();
    GLint factor = 0;
    gl.GetIntegerv(GL_BLEND_SRC, &factor);
    gl.GetIntegerv(GL_BLEND_DST, &factor);
    gl.GetIntegerv(GL_DEPTH_FUNC, &factor);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{call("glGetIntegerv", GL_BLEND_SRC_RGB, "ptr"),
                                                   call("glGetIntegerv", GL_BLEND_DST_RGB, "ptr"),
                                                   call("glGetIntegerv", GL_DEPTH_FUNC, "ptr")}));
}

// The overlay's font upload: alpha coverage with the colour biased to 1 reaches the driver as
// white RGBA texels; with the bias reset an upload passes as it is.
TEST(GLFallbacks, PixelTransferBiasIsAppliedBeforeTheUpload) {
    GLRecorder rec;
    static std::vector<std::uint8_t> uploaded;
    static GLenum uploadedFormat = 0;
    GLApi driver = gl;
    driver.TexImage2D = [](GLenum, GLint, GLint, GLsizei w, GLsizei h, GLint, GLenum format, GLenum,
                           const GLvoid* pixels) {
        const auto* p = static_cast<const std::uint8_t*>(pixels);
        uploadedFormat = format;
        uploaded.assign(p, p + std::size_t(w) * std::size_t(h) * (format == GL_RGBA ? 4 : 3));
    };
    test::BrowserGLPath browser(driver);
    gl.PixelTransferf(GL_RED_BIAS, 1);
    gl.PixelTransferf(GL_GREEN_BIAS, 1);
    gl.PixelTransferf(GL_BLUE_BIAS, 1);
    // Rows of 3 bytes padded to 4 (GL's default alignment): the pad byte is no texel.
    const std::uint8_t coverage[8] = {0, 64, 128, 99, 255, 1, 2, 99};
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 3, 2, 0, GL_ALPHA, GL_UNSIGNED_BYTE, coverage);
    EXPECT_EQ(uploadedFormat, GLenum(GL_RGBA));
    EXPECT_EQ(uploaded,
              (std::vector<std::uint8_t>{255, 255, 255, 0,   255, 255, 255, 64, 255, 255, 255, 128,
                                         255, 255, 255, 255, 255, 255, 255, 1,  255, 255, 255, 2}));
    gl.PixelTransferf(GL_RED_BIAS, 0);
    gl.PixelTransferf(GL_GREEN_BIAS, 0);
    gl.PixelTransferf(GL_BLUE_BIAS, 0);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, coverage);
    EXPECT_EQ(uploadedFormat, GLenum(GL_RGB));
    EXPECT_EQ(uploaded, (std::vector<std::uint8_t>{0, 64, 128}));
}

// GL_CLAMP, which WebGL refuses: the picture sits in the corner of a repeated texture of the
// border colour with a texel more each way, and the texture matrix scales 0..1 onto it while
// it is bound.
TEST(GLFallbacks, ClampedTextureIsStoredInABorderAndScaledOntoIt) {
    GLRecorder rec;
    static std::vector<std::uint8_t> stored;
    static GLsizei storedWidth = 0, storedHeight = 0;
    GLApi driver = gl;
    driver.TexImage2D = [](GLenum, GLint, GLint, GLsizei w, GLsizei h, GLint, GLenum, GLenum,
                           const GLvoid* pixels) {
        const auto* p = static_cast<const std::uint8_t*>(pixels);
        storedWidth = w, storedHeight = h;
        stored.assign(p, p + std::size_t(w) * std::size_t(h) * 3);
    };
    test::BrowserGLPath browser(driver);
    gl.BindTexture(GL_TEXTURE_2D, 7);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    // 3 x 2 RGB, rows padded to 4 bytes.
    const std::uint8_t picture[24] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  0, 0, 0,
                                      10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0};
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 3, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, picture);
    EXPECT_EQ(storedWidth, 4);
    EXPECT_EQ(storedHeight, 4);
    std::vector<std::uint8_t> expected(4 * 4 * 3, 0);
    for (int i = 0; i < 9; ++i) {
        expected[std::size_t(i)] = picture[i];
        expected[std::size_t(12 + i)] = picture[12 + i];
    }
    EXPECT_EQ(stored, expected);
    const std::vector<std::string> sent = {
        call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE),
        call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE),
        call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT),
        call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT)};
    EXPECT_EQ(rec.named("glTexParameteri"),
              (std::vector<std::string>{
                  call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR), sent[0],
                  sent[1], sent[2], sent[3]}));
    EXPECT_EQ(rec.named("glScalef"),
              (std::vector<std::string>{call("glScalef", 0.75f, 0.5f, 1.0f)}));

    // Another texture is sampled as it is: the matrix goes back to identity, then the mode.
    rec.clear();
    gl.BindTexture(GL_TEXTURE_2D, 8);
    EXPECT_EQ(rec.calls,
              (std::vector<std::string>{call("glBindTexture", GL_TEXTURE_2D, 8),
                                        call("glMatrixMode", GL_TEXTURE), call("glLoadIdentity"),
                                        call("glMatrixMode", GL_MODELVIEW)}));
    rec.clear();
    gl.BindTexture(GL_TEXTURE_2D, 7);
    EXPECT_EQ(rec.named("glScalef"),
              (std::vector<std::string>{call("glScalef", 0.75f, 0.5f, 1.0f)}));
}

// The browser's emulation copies a draw's vertices from the array's start whatever `first` is,
// and again only once a pointer changes: each draw points the enabled arrays at its first
// vertex, draws from 0 and points them back.
TEST(GLFallbacks, ArrayDrawsArePointedAtTheirFirstVertex) {
    GLRecorder rec;
    static std::vector<const void*> pointed;
    pointed.clear();
    GLApi driver = gl;
    driver.TexCoordPointer = [](GLint, GLenum, GLsizei, const GLvoid* p) { pointed.push_back(p); };
    test::BrowserGLPath browser(driver);
    static const GLfloat positions[3 * 9] = {};
    static const GLfloat texCoords[4 * 9] = {};
    gl.VertexPointer(3, GL_FLOAT, 0, positions);
    gl.TexCoordPointer(2, GL_FLOAT, 16, texCoords);
    gl.EnableClientState(GL_VERTEX_ARRAY);
    gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
    rec.clear();
    gl.DrawArrays(GL_TRIANGLES, 6, 3);
    EXPECT_EQ(rec.calls,
              (std::vector<std::string>{call("glVertexPointer", 3, GL_FLOAT, 0, "ptr"),
                                        call("glDrawArrays", GL_TRIANGLES, 0, 3),
                                        call("glVertexPointer", 3, GL_FLOAT, 0, "ptr")}));
    // The texture coordinates' stride of 16 bytes: vertex 6 is 96 bytes in.
    const auto* start = reinterpret_cast<const unsigned char*>(texCoords);
    EXPECT_EQ(pointed, (std::vector<const void*>{start, start + 96, start}));
}

} // namespace
} // namespace dp
