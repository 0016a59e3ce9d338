/*
 * Checks the drawing helpers call by call: a GLRecorder is made just before the helper runs, and
 * its list must match the expected texts in number, order and arguments. Several of those lists
 * come from DrawExpect.h, which the scene tests also build on, so a changed helper needs its list
 * changed there.
 */
#include "effects/Draw.h"

#include "DrawExpect.h"

#include <gtest/gtest.h>

namespace dp {
namespace {

using test::call;
using test::Calls;
using test::GLRecorder;

TEST(Draw, OrthoSetupsPushBothMatricesAndHalveByIntegerDivision) {
    struct Case {
        bool centred;
        int w, h;
        double left, right, bottom, top;
    };
    // Centred bounds are minus and plus the halved size, so 5 x 3 gives 2 and 1. A negative width
    // swaps the sides: -5 gives left 2, right -2.
    const Case cases[] = {
        {true, 512, 512, -256, 256, -256, 256},
        {true, 5, 3, -2, 2, -1, 1}, // halves truncate toward zero
        {true, -5, 2, 2, -2, -1, 1},
        {false, 640, 480, 0, 640, 0, 480},
    };
    for (const Case& c : cases) {
        GLRecorder rec;
        if (c.centred)
            pushOrthoCentered(c.w, c.h);
        else
            pushOrtho(c.w, c.h);
        EXPECT_EQ(rec.calls, test::orthoCalls(c.left, c.right, c.bottom, c.top))
            << (c.centred ? "centred " : "corner ") << c.w << "x" << c.h;
    }
}

TEST(Draw, PopMatricesEndsWithModelviewCurrent) {
    GLRecorder rec;
    popMatrices();
    EXPECT_EQ(rec.calls, test::popCalls());
}

TEST(Draw, TexturedQuadPutsTheFirstTextureRowAlongTheTop) {
    GLRecorder rec;
    // Size 100 x 50 around (10, 20): left 10 - 50 = -40, right 60, bottom 20 - 25 = -5, top 45.
    drawTexturedQuad(100, 50, 0, 10, 20, 1, 1);
    EXPECT_EQ(rec.calls, test::texturedQuadCalls(-40, -5, 60, 45));
}

TEST(Draw, TexturedQuadSelectorsAndDepth) {
    GLRecorder rec;
    // The left edge takes 1 - s and the right edge s; the bottom takes t and the top 1 - t. With s
    // = 0.25 the image is mirrored.
    drawTexturedQuad(2, 4, 0.5f, 0, 0, 0.25f, 0.75f);
    EXPECT_EQ(rec.calls,
              (Calls{call("glBegin", GL_QUADS), call("glTexCoord2f", 0.75f, 0.75f),
                     call("glVertex3f", -1.0f, -2.0f, 0.5f), call("glTexCoord2f", 0.25f, 0.75f),
                     call("glVertex3f", 1.0f, -2.0f, 0.5f), call("glTexCoord2f", 0.25f, 0.25f),
                     call("glVertex3f", 1.0f, 2.0f, 0.5f), call("glTexCoord2f", 0.75f, 0.25f),
                     call("glVertex3f", -1.0f, 2.0f, 0.5f), call("glEnd")}));
}

TEST(Draw, CenteredQuadIsCounterClockwiseWithoutTexCoords) {
    GLRecorder rec;
    drawCenteredQuad(2, 3, -1);
    EXPECT_EQ(rec.calls,
              (Calls{call("glBegin", GL_QUADS), call("glVertex3f", -1.0f, -1.5f, -1.0f),
                     call("glVertex3f", 1.0f, -1.5f, -1.0f), call("glVertex3f", 1.0f, 1.5f, -1.0f),
                     call("glVertex3f", -1.0f, 1.5f, -1.0f), call("glEnd")}));
}

} // namespace
} // namespace dp
