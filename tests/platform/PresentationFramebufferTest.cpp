// Where the picture lands in the window, and the GL calls that make the picture's framebuffer
// and draw it into the window (recorded, no context).
#include "platform/PresentationFramebuffer.h"

#include "platform/GL.h"
#include "platform/GLStateCache.h"
#include "support/GLRecorder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace dp {

// Checks the arithmetic of fitPicture, then the GL calls of a PresentationFramebuffer through its
// life: create tries the formats, the first bind allocates the full size, and present copies the
// picture to the window. A GLRecorder takes the driver's place and keeps the calls as strings,
// which the tests compare with strings built by call. Each test makes its recorder before the
// picture, so the picture is destroyed while the recorder still exists. PrintTo stands in dp
// beside PictureRect, outside the unnamed namespace, where GoogleTest finds it by
// argument-dependent lookup and prints readable rectangles on failure.
void PrintTo(const PictureRect& r, std::ostream* os) {
    *os << r.width << "x" << r.height << " at (" << r.x << ", " << r.y << ")";
}

namespace {

using test::call;
using test::GLRecorder;
using Calls = std::vector<std::string>;

TEST(FitPicture, LargestOfTheShapeCentred) {
    struct Case {
        // Picture width and height, then window width and height.
        std::int32_t pw, ph, ww, wh;
        PictureScaling scaling;
        PictureRect expected;
    };
    const auto fit = PictureScaling::Fit;
    const auto whole = PictureScaling::PixelPerfect;
    // Fit takes the smaller of the two ratios: 640x360 in 1024x768 gives min(1.6, 2.13) = 1.6, so
    // 1024x576 with (768 - 576) / 2 = 96 above. A height of 563 in 1000 leaves 437, and the offset
    // rounds down to 218. PixelPerfect drops the fraction: 320x200 in 1024x768 gives min(3.2,
    // 3.84), so 3. A zero side in the picture or the window gives the default rectangle.
    const Case cases[] = {
        {640, 360, 1024, 768, fit, {0, 96, 1024, 576}},    // bars above and below
        {800, 600, 1920, 1080, fit, {240, 0, 1440, 1080}}, // pillars
        {800, 600, 800, 600, fit, {0, 0, 800, 600}},       // the same size: one to one
        {800, 600, 400, 300, fit, {0, 0, 400, 300}},       // smaller, same shape
        {640, 480, 1366, 768, fit, {171, 0, 1024, 768}},   // odd leftover to the right bar
        {800, 600, 1000, 1000, fit, {0, 125, 1000, 750}},
        {640, 360, 1000, 1000, fit, {0, 218, 1000, 563}}, // 562.5 rounds up
        {1, 1000, 1000, 1, fit, {499, 0, 1, 1}},          // never thinner than a pixel
        {320, 200, 1024, 768, whole, {32, 84, 960, 600}}, // three times
        {640, 360, 1024, 768, whole, {192, 204, 640, 360}},
        {800, 600, 640, 480, whole, {0, 0, 640, 480}}, // no whole factor: the fit
        {0, 600, 800, 600, fit, {}},
        {800, 600, 800, 0, fit, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fitPicture(c.pw, c.ph, c.ww, c.wh, c.scaling), c.expected)
            << c.pw << "x" << c.ph << " in " << c.ww << "x" << c.wh;
}

TEST(PresentationFramebuffer, StorageFollowsTheWindowsBits) {
    struct Case {
        // In order: red, green, blue, alpha, depth and stencil. Alpha bits select an RGBA colour
        // format, and stencil bits turn the depth buffer into a combined one.
        FramebufferBits bits;
        GLenum colour;
        GLenum depth; // 0: no depth or stencil buffer
        GLenum attachment;
    };
    const Case cases[] = {
        {{8, 8, 8, 0, 16, 0}, GL_RGB8, GL_DEPTH_COMPONENT16, GL_DEPTH_ATTACHMENT},
        {{8, 8, 8, 0, 24, 8}, GL_RGB8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT},
        {{8, 8, 8, 8, 24, 0}, GL_RGBA8, GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT},
        {{5, 6, 5, 0, 32, 0}, GL_RGB5, GL_DEPTH_COMPONENT32, GL_DEPTH_ATTACHMENT},
        {{8, 8, 8, 0, 0, 0}, GL_RGB8, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        GLRecorder rec;
        PresentationFramebuffer picture;
        ASSERT_TRUE(picture.create(800, 600, c.bits));
        // Checked with a pixel of each format; the window's framebuffer stays bound.
        Calls storage = rec.named("glRenderbufferStorage");
        // Colour comes first and depth second. A combined depth and stencil buffer is still one
        // renderbuffer, so the count never passes two.
        ASSERT_EQ(storage.size(), c.depth ? 2u : 1u);
        EXPECT_EQ(storage[0], call("glRenderbufferStorage", GL_RENDERBUFFER, c.colour, 1, 1));
        const Calls attached = rec.named("glFramebufferRenderbuffer");
        ASSERT_EQ(attached.size(), storage.size());
        EXPECT_EQ(attached[0], call("glFramebufferRenderbuffer", GL_FRAMEBUFFER,
                                    GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 1u));
        if (c.depth) {
            EXPECT_EQ(storage[1], call("glRenderbufferStorage", GL_RENDERBUFFER, c.depth, 1, 1));
            EXPECT_EQ(attached[1], call("glFramebufferRenderbuffer", GL_FRAMEBUFFER, c.attachment,
                                        GL_RENDERBUFFER, 2u));
        }
        EXPECT_EQ(rec.named("glBindFramebuffer").back(),
                  call("glBindFramebuffer", GL_FRAMEBUFFER, 0u));
        // The one-pixel trial does not count as the picture's storage.
        EXPECT_FALSE(picture.allocated());

        // The first bind gives the picture's size, once; the scenes draw into it from here on.
        rec.clear();
        // Bound twice on purpose: the storage calls counted below must not double.
        picture.bind();
        picture.bind();
        storage = rec.named("glRenderbufferStorage");
        ASSERT_EQ(storage.size(), c.depth ? 2u : 1u);
        EXPECT_EQ(storage[0], call("glRenderbufferStorage", GL_RENDERBUFFER, c.colour, 800, 600));
        if (c.depth) {
            EXPECT_EQ(storage[1],
                      call("glRenderbufferStorage", GL_RENDERBUFFER, c.depth, 800, 600));
        }
        EXPECT_TRUE(picture.allocated());
        // The recorder's object names run on across kinds: renderbuffers take 1 and, with depth,
        // 2, and the framebuffer gets the next number.
        EXPECT_EQ(rec.named("glBindFramebuffer").back(),
                  call("glBindFramebuffer", GL_FRAMEBUFFER, c.depth ? 3u : 2u));
    }
}

TEST(PresentationFramebuffer, SizeOverTheDriversLimitIsRefused) {
    GLRecorder rec;
    // Replaces the recorder's own function, so it has to come after rec is built.
    gl.GetIntegerv = [](GLenum name, GLint* value) {
        *value = name == GL_MAX_RENDERBUFFER_SIZE ? 4096 : 0;
    };
    PresentationFramebuffer picture;
    EXPECT_FALSE(picture.create(4097, 600, FramebufferBits{}));
    EXPECT_FALSE(picture.create(800, 4097, FramebufferBits{}));
    EXPECT_FALSE(picture.active());
    // The size is checked before any object is made, so a refusal has nothing to release.
    EXPECT_EQ(rec.count("glGenRenderbuffers"), 0);
    // The limit itself is allowed, and the same object can be created after a refusal.
    EXPECT_TRUE(picture.create(4096, 4096, FramebufferBits{}));
}

TEST(PresentationFramebuffer, PresentBlitsIntoTheWindowWithBlackBarsAndKeepsTheClearColour) {
    struct Case {
        std::int32_t ww, wh;
        PictureScaling scaling;
        bool bars;
        // Two corners, as glBlitFramebuffer takes them, not a corner and a size: for the last case
        // 192 + 640 = 832 and 204 + 360 = 564.
        std::vector<GLint> destination;
        // Nearest at one to one and for PixelPerfect; Fit uses linear at any other size, even at
        // exactly twice.
        GLenum filter;
    };
    const Case cases[] = {
        {640, 360, PictureScaling::Fit, false, {0, 0, 640, 360}, GL_NEAREST},
        {1024, 768, PictureScaling::Fit, true, {0, 96, 1024, 672}, GL_LINEAR},
        {1280, 720, PictureScaling::Fit, false, {0, 0, 1280, 720}, GL_LINEAR},
        {1280, 720, PictureScaling::PixelPerfect, false, {0, 0, 1280, 720}, GL_NEAREST},
        {1024, 768, PictureScaling::PixelPerfect, true, {192, 204, 832, 564}, GL_NEAREST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ww) + "x" + std::to_string(c.wh));
        GLRecorder rec;
        PresentationFramebuffer picture;
        ASSERT_TRUE(picture.create(640, 360, FramebufferBits{}));
        picture.bind();
        // Forgets the calls of create and bind, so the list below holds those of present alone.
        rec.clear();
        GLStateCache state;
        picture.present(c.ww, c.wh, c.scaling, state);
        Calls expected = {call("glBindFramebuffer", GL_READ_FRAMEBUFFER, 3u),
                          call("glBindFramebuffer", GL_DRAW_FRAMEBUFFER, 0u)};
        // The clear must come before the blit, as it fills the whole window and would wipe the
        // picture. The address of c merely fills the pointer argument's place; present passes
        // another one.
        if (c.bars) {
            // The recorder's GetFloatv leaves the saved colour at zero.
            expected.push_back(
                call("glGetFloatv", GL_COLOR_CLEAR_VALUE, static_cast<const void*>(&c)));
            expected.push_back(call("glClearColor", 0.0f, 0.0f, 0.0f, 1.0f));
            expected.push_back(call("glClear", GL_COLOR_BUFFER_BIT));
            expected.push_back(call("glClearColor", 0.0f, 0.0f, 0.0f, 0.0f));
        }
        const auto& d = c.destination;
        // Only colour is copied. GL allows the linear filter for colour alone, so a depth bit in
        // the mask would make the scaled blits fail.
        expected.push_back(call("glBlitFramebuffer", 0, 0, 640, 360, d[0], d[1], d[2], d[3],
                                GL_COLOR_BUFFER_BIT, c.filter));
        // Binding GL_FRAMEBUFFER sets the read and the draw target together, which ends the split
        // made at the start.
        expected.push_back(call("glBindFramebuffer", GL_FRAMEBUFFER, 0u));
        EXPECT_EQ(rec.calls, expected);
    }
}

TEST(PresentationFramebuffer, RefusedFramebufferLeavesNothingBehind) {
    GLRecorder rec;
    gl.CheckFramebufferStatus = [](GLenum) -> GLenum { return GL_FRAMEBUFFER_UNSUPPORTED; };
    PresentationFramebuffer picture;
    EXPECT_FALSE(picture.create(640, 360, FramebufferBits{}));
    EXPECT_FALSE(picture.active());
    // One delete call of each kind: both renderbuffers go in a single call.
    EXPECT_EQ(rec.count("glDeleteFramebuffers"), 1);
    EXPECT_EQ(rec.count("glDeleteRenderbuffers"), 1);
    EXPECT_EQ(rec.named("glBindFramebuffer").back(), call("glBindFramebuffer", GL_FRAMEBUFFER, 0u));
    rec.clear();
    GLStateCache state;
    // With no active framebuffer present makes no GL call at all, so a caller need not ask first.
    picture.present(1024, 768, PictureScaling::Fit, state);
    EXPECT_TRUE(rec.calls.empty());
}

} // namespace
} // namespace dp
