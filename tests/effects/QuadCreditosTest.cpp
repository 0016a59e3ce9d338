/*
 * Checks how a delay and a time are turned into a texture name, then how the scene uses that name
 * when it draws. The first tests call `creditIndex` directly and look the result up in
 * `creditTextures`. The later ones render through a fixture with three small textures and compare
 * recorded GL calls, where the id given to `glBindTexture` tells which name was chosen. The server
 * remembers the last bound name between renders, so the order of renders within a test matters.
 */
#include "effects/QuadCreditos.h"

#include "DrawExpect.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace dp {
namespace {

using test::call;
using test::Calls;
using test::GLRecorder;

std::string nameAt(float delay, std::int32_t time) {
    const int i = creditIndex(delay, time);
    // An index outside the table becomes text, so a failure shows the number instead of reading
    // past the array.
    if (i < 0 || i >= int(creditTextures.size())) return "index " + std::to_string(i);
    return creditTextures[std::size_t(i)];
}

TEST(QuadCreditos, TableHoldsTheShortListThenTheLongList) {
    EXPECT_STREQ(creditTextures[0], "zub");
    EXPECT_STREQ(creditTextures[3], "simk");
    EXPECT_STREQ(creditTextures[4], "amiga01");
    EXPECT_STREQ(creditTextures[13], "caida04");
    EXPECT_STREQ(creditTextures[22], "track");
}

// A delay of exactly 6750 gives four names 1687.5 ms each, so 1687 is still name 0 and 1688 is
// name 1. With 1900 the 19 long names last 100 ms each: 1799 falls in step 17, table place 4 + 17
// = 21. The period drops its fraction, so with 1000.5 the list starts again at 1000. Just below
// zero the lists differ: -1 gives the last long name but still the first short one.
TEST(QuadCreditos, ChoosesTheNameByTime) {
    const struct {
        float delay;
        std::int32_t time;
        const char* name;
    } cases[] = {
        // Exactly 6750: the short list, 1687.5 ms per name.
        {6750.0f, 0, "zub"},
        {6750.0f, 1687, "zub"},
        {6750.0f, 1688, "freln"},
        {6750.0f, 3374, "freln"},
        {6750.0f, 3375, "wopa"},
        {6750.0f, 5062, "wopa"},
        {6750.0f, 5063, "simk"},
        {6750.0f, 6749, "simk"},
        {6750.0f, 6750, "zub"},
        {6750.0001f, 1688, "freln"}, // rounds to the float 6750
        // Anything else: the long list.
        {6750.5f, 0, "amiga01"},
        {6750.5f, 6749, "track"},
        {6750.5f, 6750, "amiga01"},
        {1900.0f, 0, "amiga01"},
        {1900.0f, 99, "amiga01"},
        {1900.0f, 100, "amiga02"},
        {1900.0f, 199, "amiga02"},
        {1900.0f, 1799, "colu08"},
        {1900.0f, 1800, "track"},
        {1900.0f, 1899, "track"},
        {1900.0f, 1900, "amiga01"},
        {1900.0f, 19000, "amiga01"},
        {1000.5f, 947, "colu08"},
        {1000.5f, 948, "track"},
        {1000.5f, 999, "track"},
        {1000.5f, 1000, "amiga01"},
        // No period: the first long-list name, never a division by zero.
        {0.0f, 0, "amiga01"},
        {0.0f, 12345, "amiga01"},
        {0.5f, 777, "amiga01"},
        {-0.5f, 777, "amiga01"},
        {-1900.0f, 150, "amiga01"},
        {std::numeric_limits<float>::quiet_NaN(), 500, "amiga01"},
        // Negative times wrap into the table.
        {1900.0f, -1, "track"},
        {1900.0f, -100, "track"},
        {1900.0f, -101, "colu08"},
        {1900.0f, -1900, "amiga01"},
        {6750.0f, -1, "zub"},
        {6750.0f, -1688, "simk"},
        {6750.0f, -6750, "zub"},
        // Extreme values.
        {std::numeric_limits<float>::infinity(), 1000, "amiga01"},
        {std::numeric_limits<float>::infinity(), -1000, "amiga01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nameAt(c.delay, c.time), c.name) << "delay " << c.delay << ", time " << c.time;
}

TEST(QuadCreditos, ExtremeTimesGiveValidIndices) {
    // Times a whole number of periods apart show the same name, even at the far negative end.
    EXPECT_EQ(nameAt(1900.0f, INT32_MIN), nameAt(1900.0f, INT32_MIN + 1900 * 1000000));

    // The delays include steps shorter than a millisecond (1.0 / 19) and a period too large for a
    // 32-bit integer. The bound 23 is the table size, 4 short and 19 long names.
    for (float delay : {6750.0f, 1900.0f, 1.0f, 1.5f, 3.0e38f})
        for (std::int32_t time : {INT32_MIN, INT32_MIN + 1, -1, 0, INT32_MAX}) {
            const int i = creditIndex(delay, time);
            EXPECT_TRUE(i >= 0 && i < 23) << delay << " " << time << " -> " << i;
        }
}

// Loads just some of the names, so a test can also reach a missing one. `context` is declared
// before `server` because the reference is initialised from it.
class QuadCreditosRender : public ::testing::Test {
  protected:
    void SetUp() override {
        GLRecorder quiet;
        server.addBlank(
            "zub", 2, 2,
            {.linearMin = true, .linearMag = true, .clampS = true, .clampT = true}); // id 1
        server.addBlank(
            "FRELN", 2, 2,
            {.linearMin = true, .linearMag = true, .clampS = true, .clampT = true}); // id 2
        server.addBlank(
            "amiga03", 2, 2,
            {.linearMin = true, .linearMag = true, .clampS = true, .clampT = true}); // id 3
        server.uploadAll();
        context.hand(scene);
        scene.init(0, nullptr);
    }
    test::DrawContext context;
    TextureServer& server = context.server;
    QuadCreditos scene;
};

TEST_F(QuadCreditosRender, BindsTheTimedNameAndDrawsLikeAQuad) {
    scene.setupFloat("TextureDelay", 6750);
    scene.setupString("texture", "amiga03"); // plays no part
    scene.setupFloat("aspectRatioX", 2);
    scene.commandFloat("additive", 1);

    GLRecorder rec;
    EXPECT_EQ(scene.render(1000), 1);
    EXPECT_EQ(rec.named("glBindTexture"), (Calls{call("glBindTexture", GL_TEXTURE_2D, 1u)}));
    EXPECT_EQ(rec.named("glBlendFunc"), (Calls{call("glBlendFunc", GL_SRC_ALPHA, GL_ONE)}));
    // An aspect ratio of 2 halves the width, so the left edge moves from -256 to -128.
    EXPECT_EQ(rec.named("glVertex3f").front(), call("glVertex3f", -128.0f, -256.0f, 0.0f));

    rec.clear();
    scene.render(2000);
    EXPECT_EQ(rec.named("glBindTexture"), (Calls{call("glBindTexture", GL_TEXTURE_2D, 2u)}))
        << "names match without regard to case";
    // The render at 1000 has already set the capabilities, so this one has none to change.
    EXPECT_EQ(rec.count("glEnable") + rec.count("glDisable"), 0);
}

TEST_F(QuadCreditosRender, MissingNameKeepsThePreviousTexture) {
    scene.setupFloat("texturedelay", 6750);
    // Runs before the recorder exists, so this bind of "zub" is not counted below.
    scene.render(0);
    GLRecorder rec;
    scene.render(3375); // "wopa" is not loaded
    EXPECT_EQ(rec.count("glBindTexture"), 0);
    EXPECT_STREQ(server.lastBoundName, "zub");
}

TEST_F(QuadCreditosRender, InitResetsTheDelayAndTheQuadFields) {
    scene.commandFloat("texturedelay", 1900);
    scene.commandFloat("rotateZ", 45);
    scene.init(0, nullptr);
    EXPECT_EQ(scene.textureDelay, 0.0f);
    EXPECT_EQ(scene.rotateZ, 0.0f);
    EXPECT_EQ(scene.aspectRatioX, 1.0f);
}

} // namespace
} // namespace dp
