/*
 * Checks the Helix scene through the GL calls of its renders and, for the camera paths, through
 * its fields. The fixture puts a model file, if a test gives one, into a temporary folder and
 * initialises a new scene from there. Each recorded render starts from a cleared state cache, so
 * switches show up whatever was drawn before. Small helpers then pick the camera, blending or
 * perspective calls out of the list. Parameters stay set on the scene between renders, so the rows
 * of a table can build on the rows above them.
 */
#include "effects/HelixScene.h"

#include "ModelTestFile.h"
#include "platform/GLStateCache.h"
#include "support/GLRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dp {
namespace {

using test::call;
using test::GLRecorder;
using test::ModelFile;

// The numbers of one recorded call, "gluLookAt(1, 2, ...)".
std::vector<double> numbers(const std::string& recorded) {
    std::vector<double> out;
    // Reading starts behind the bracket. The arguments must all be plain numbers, because the loop
    // moves on by what strtod has read; GL enum names would not do.
    const char* p = recorded.c_str() + recorded.find('(') + 1;
    while (*p && *p != ')') {
        char* end = nullptr;
        out.push_back(std::strtod(p, &end));
        p = end;
        while (*p == ',' || *p == ' ')
            ++p;
    }
    return out;
}

// A scene initialised from `dir` (an empty folder gives the missing-model case).
class HelixSceneTest : public ::testing::Test {
  protected:
    void SetUp() override { initFrom(); }
    // The file has to be written before init reads the folder. A test may call this again: the
    // scene from SetUp is then replaced by a new one with default parameters.
    void initFrom(const test::Bytes* modelFile = nullptr) {
        if (modelFile) dir.write("modelawe.bin", *modelFile);
        fs.open(FileSystem::kDirectory, dir.prefix().c_str(), nullptr);
        scene = std::make_unique<HelixScene>();
        // The scene gets the state cache but no texture server.
        scene->glState = &glState;
        scene->init(0, &fs);
    }
    std::vector<std::string> renderCalls(std::int32_t time) {
        GLRecorder rec;
        // Clearing makes the next enable or disable reach GL, but the viewport set through the
        // cache survives it, which the aspect test relies on.
        glState.clear();
        scene->render(time);
        return rec.calls;
    }
    // Returns the nine arguments of the frame's single gluLookAt: eye, centre and up, three each,
    // in the view's axes.
    std::vector<double> lookAt(std::int32_t time) {
        std::vector<std::string> found;
        for (const std::string& c : renderCalls(time))
            if (c.rfind("gluLookAt(", 0) == 0) found.push_back(c);
        EXPECT_EQ(found.size(), 1u);
        // Nine zeros stand in when no call was found, so that a caller can still index the result
        // after the failure recorded above.
        return found.empty() ? std::vector<double>(9) : numbers(found[0]);
    }
    // The calls from the first blend-related switch to the model's push.
    std::vector<std::string> blendCalls(std::int32_t time) {
        // GL_NORMALIZE is the last switch before the blending ones and glPushMatrix the first call
        // after them; neither is part of the result. If the enable is missing, or the push comes
        // before it, the result is empty instead of a reversed range.
        const std::vector<std::string> calls = renderCalls(time);
        const auto from = std::find(calls.begin(), calls.end(), call("glEnable", GL_NORMALIZE));
        const auto to = std::find(calls.begin(), calls.end(), call("glPushMatrix"));
        EXPECT_TRUE(from != calls.end() && to != calls.end());
        return from == calls.end() || to < from ? std::vector<std::string>{}
                                                : std::vector<std::string>(from + 1, to);
    }

    test::TempFolder dir;
    FileSystem fs;
    GLStateCache glState;
    // Declared last and so destroyed first, while the state cache it points to still exists.
    std::unique_ptr<HelixScene> scene;
};

// A path point (x, y, z) seen in the view's axes.
std::vector<double> view(float x, float y, float z) {
    // Paths have z up and the view has y up. The first eye key (-14.1398, -3.9429, 0.5053) becomes
    // (-14.1398, 0.5053, 3.9429), as in the gluLookAt of the default frame.
    return {x, z, -y};
}

TEST_F(HelixSceneTest, DefaultFrameIsSetupOneOpaqueAtFortyFiveDegrees) {
    // SetUp gave no model, so the push and pop at the end have nothing between them. The casts
    // from float matter: path coordinates are floats widened at the call, and the double 0.5053 is
    // a different number from the widened 0.5053f. The aspect is 1.0 because no viewport has been
    // set through the cache.
    EXPECT_EQ(renderCalls(0),
              (std::vector<std::string>{
                  call("glMatrixMode", GL_PROJECTION),
                  call("glLoadIdentity"),
                  call("gluPerspective", 45.0, 1.0, 0.1, 100.0),
                  call("glMatrixMode", GL_MODELVIEW),
                  call("glDepthFunc", GL_LEQUAL),
                  call("glLoadIdentity"),
                  call("gluLookAt", double(-14.1398f), double(0.5053f), double(3.9429f),
                       double(-9.6896f), double(-0.2402f), double(3.726f), 0.0, 1.0, 0.001),
                  call("glColor4f", 1.0f, 1.0f, 1.0f, 1.0f),
                  call("glDisable", GL_LIGHTING),
                  call("glEnable", GL_TEXTURE_2D),
                  call("glEnable", GL_NORMALIZE),
                  call("glDisable", GL_BLEND),
                  call("glEnable", GL_DEPTH_TEST),
                  call("glPushMatrix"),
                  call("glPopMatrix"),
              }));
    EXPECT_EQ(scene->render(0), 1);
}

TEST_F(HelixSceneTest, CameraAtTheFirstAndLastKeysOfEverySetup) {
    const std::vector<double> up{0, 1, 0.001};
    // Set-ups 3 and 5 look at a fixed point instead of along a target path. These points are
    // already in view axes and are plain doubles, so they compare exactly without a float cast.
    const std::vector<double> fixed3{-1.5664, -5.6807, 0};
    const std::vector<double> fixed5{3.4, 0, -3};
    // Set-ups 1 to 6 reach their last key at 3333 ms and set-up 7 at 5000 ms. The row at -500
    // shows that a time before the start holds the first key. In set-up 5 the up vector turns with
    // time by -time / 1333 radians: at 3333 that is about -2.5, giving roughly (-0.598, 0,
    // -0.801).
    const struct {
        float cam;
        std::int32_t time;
        std::vector<double> eye, center, up;
    } cases[] = {
        {1, 0, view(-14.1398f, -3.9429f, 0.5053f), view(-9.6896f, -3.726f, -0.2402f), up},
        {1, -500, view(-14.1398f, -3.9429f, 0.5053f), view(-9.6896f, -3.726f, -0.2402f), up},
        {1, 3333, view(-5.9062f, 2.7834f, -0.1875f), view(-5.0841f, 3.928f, -0.6738f), up},
        {2, 0, view(14.1398f, 3.9429f, 1.0106f), view(9.6896f, 3.726f, -0.2402f), up},
        {2, 3333, view(5.9062f, -2.7834f, 0.375f), view(5.0841f, -3.928f, -0.6738f), up},
        {3, 0, view(13.4f, 13, 20), fixed3, up},
        {3, 3333, view(3.4f, 3, 1), fixed3, up},
        {4, 0, view(12.6928f, -3.1499f, 15.4897f), view(4.0281f, 3.1594f, 0), up},
        {4, 3333, view(3.9511f, 3.1619f, 2.448f), view(3.6318f, 3.1594f, 0), up},
        {5, 0, view(1.9009f, -3.6972f, 2.7454f), fixed5, {0, 0, 1}},
        {5,
         3333,
         view(1.4693f, -3.1985f, 2.849f),
         fixed5,
         {std::sin(-3333 / 1333.0), 0, std::cos(-3333 / 1333.0)}},
        {6, 0, view(17.5787f, 0, 11.8125f), view(12.7172f, 0, -2.6748f), up},
        {6, 3333, view(-11.219f, 0.4725f, 21.3492f), view(-11.4986f, 0.4896f, 6.0705f), up},
        {7, 0, view(19.1752f, -6.535f, 1.2209f), view(15.4509f, -6.4419f, 0.0463f), up},
        {7, 5000, view(19.4501f, 4.4615f, 1.2209f), view(15.7258f, 4.5546f, 0.0463f), up},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("set-up " + std::to_string(int(c.cam)) + " at " + std::to_string(c.time));
        scene->commandFloat("cam", c.cam);
        const std::vector<double> got = lookAt(c.time);
        ASSERT_EQ(got.size(), 9u);
        // Eye and centre must match exactly, so the recorded text has to carry enough digits to
        // read back as the same double. The up vector gets a tolerance because set-up 5 computes
        // it with sine and cosine.
        EXPECT_EQ(std::vector<double>(got.begin(), got.begin() + 3), c.eye);
        EXPECT_EQ(std::vector<double>(got.begin() + 3, got.begin() + 6), c.center);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[std::size_t(6 + i)], c.up[std::size_t(i)], 1e-12);
    }
}

TEST_F(HelixSceneTest, SetupFiveRollsAQuarterTurnIn2094ms) {
    scene->commandFloat("cam", 5);
    // 2094 / 1333 is 1.57089, less than 1e-4 past a quarter turn of 1.57080, hence the 1e-3
    // tolerance on the sine and cosine parts.
    const std::vector<double> got = lookAt(2094);
    EXPECT_NEAR(got[6], -1.0, 1e-3);
    EXPECT_NEAR(got[7], 0.0, 1e-12);
    EXPECT_NEAR(got[8], 0.0, 1e-3);
}

TEST_F(HelixSceneTest, CamNumbersDifferBetweenSetupAndCommand) {
    HelixScene& s = *scene;
    // By setup, 1 and 2 pick their own paths, while the other numbers tried here pick the eye path
    // of set-up 3. By command the whole numbers 1 to 7 count, and 0, 8 and 2.5 change nothing.
    const struct {
        bool command;
        float value;
        const SplinePath* eye;
        const SplinePath* target;
    } cases[] = {
        {false, 1, &s.cam1Eye, &s.cam1Target},   {false, 2, &s.cam2Eye, &s.cam2Target},
        {false, 4, &s.cam3Eye, &s.cam1Target},   {false, 0, &s.cam3Eye, &s.cam1Target},
        {false, 7, &s.cam3Eye, &s.cam1Target},   {true, 4, &s.cam4Eye, &s.cam4Target},
        {true, 8, &s.cam1Eye, &s.cam1Target},    {true, 0, &s.cam1Eye, &s.cam1Target},
        {true, 2.5f, &s.cam1Eye, &s.cam1Target}, {true, 6, &s.cam6Eye, &s.cam6Target},
        {true, 7, &s.cam7Eye, &s.cam7Target},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command ? "command " : "setup ") + std::to_string(c.value));
        // Each row starts from set-up 1, so an ignored value shows as cam1Eye with cam1Target. It
        // also explains the cam1Target beside cam3Eye: picking set-up 3 leaves the target path
        // alone.
        s.setupFloat("cam", 1);
        if (c.command)
            s.commandFloat("CAM", c.value);
        else
            s.setupFloat("Cam", c.value);
        EXPECT_EQ(s.eyePath, c.eye);
        EXPECT_EQ(s.targetPath, c.target);
    }
}

TEST_F(HelixSceneTest, FixedPointSetupsKeepTheTargetPathTheyFind) {
    HelixScene& s = *scene;
    // Set-up 4 brings its own target path, which is then still there after set-ups 3 and 5 have
    // changed only the eye. Set-up 1 replaces both again.
    s.commandFloat("cam", 4);
    s.commandFloat("cam", 3);
    EXPECT_EQ(s.eyePath, &s.cam3Eye);
    EXPECT_EQ(s.targetPath, &s.cam4Target);
    s.commandFloat("cam", 5);
    EXPECT_EQ(s.targetPath, &s.cam4Target);
    s.commandFloat("cam", 1);
    EXPECT_EQ(s.eyePath, &s.cam1Eye);
    EXPECT_EQ(s.targetPath, &s.cam1Target);
}

// What a jump relies on (Scene::actingValues): only the numbers 1 to 7 act, and a set-up
// picked again leaves what picking it only then leaves, whatever came between. Every word of
// up to two "cam" calls between, from a start with and without a target path of its own.
TEST_F(HelixSceneTest, ASetupPickedAgainLeavesNoTraceOfItsEarlierPick) {
    HelixScene& s = *scene;
    const std::vector<float> listed(s.actingValues("Cam").begin(), s.actingValues("Cam").end());
    EXPECT_EQ(listed, (std::vector<float>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(s.actingValues("alpha").empty());
    struct Call {
        bool command;
        float value;
    };
    // Eleven calls in all: these four and the seven commands below. Setup 0 stands for the numbers
    // that fall to set-up 3's eye path, and command 2.5 for a value that is ignored.
    std::vector<Call> alphabet = {{false, 0}, {false, 1}, {false, 2}, {true, 2.5f}};
    for (int n = 1; n <= 7; ++n)
        alphabet.push_back({true, float(n)});
    // Starts with the empty word; with 11 single calls and 121 pairs this makes 133 words.
    std::vector<std::vector<Call>> between = {{}};
    for (const Call& a : alphabet) {
        between.push_back({a});
        for (const Call& b : alphabet)
            between.push_back({a, b});
    }
    auto give = [&](const Call& c) {
        if (c.command)
            s.commandFloat("cam", c.value);
        else
            s.setupFloat("cam", c.value);
    };
    // The paths after the start, then `calls`.
    auto after = [&](float start, const std::vector<Call>& calls) {
        // Set-up 6 first gives both pointers a known value. Without it, start 5 would keep the
        // target path of the previous round, and the two results compared below could differ for
        // that reason alone.
        s.commandFloat("cam", 6);
        s.commandFloat("cam", start);
        for (const Call& c : calls)
            give(c);
        return std::pair(s.eyePath, s.targetPath);
    };
    for (const float start : {4.0f, 5.0f})
        for (int x = 1; x <= 7; ++x)
            for (const std::vector<Call>& word : between) {
                std::vector<Call> once = word;
                once.push_back({true, float(x)});
                std::vector<Call> twice = once;
                // twice is x, word, x and once is word, x. With start 4, an empty word and x = 3,
                // both end at cam3Eye with cam4Target, since set-up 3 never touches the target.
                twice.insert(twice.begin(), {true, float(x)});
                ASSERT_EQ(after(start, twice), after(start, once))
                    << "set-up " << x << " around " << word.size() << " calls from " << start;
            }
}

TEST_F(HelixSceneTest, BlendingRules) {
    const std::vector<std::string> opaque = {call("glDisable", GL_BLEND),
                                             call("glEnable", GL_DEPTH_TEST)};
    // Depth testing goes off together with blending on. Only the destination factor tells additive
    // from normal blending, and alpha travels in the colour.
    auto blended = [](GLenum dst, float a) {
        return std::vector<std::string>{
            call("glEnable", GL_BLEND), call("glDisable", GL_DEPTH_TEST),
            call("glBlendFunc", GL_SRC_ALPHA, dst), call("glColor4f", 1.0f, 1.0f, 1.0f, a)};
    };
    // The rows run in order on one scene and keep what earlier rows set. Additive 1 is still on
    // when alpha becomes 0.25, so that row wants GL_ONE; additive 0.5 then turns it off while
    // alpha stays 0.25. A frame is opaque only with alpha 1 and additive off.
    const struct {
        const char* what;
        bool command;
        const char* name;
        float value;
        std::vector<std::string> want;
    } cases[] = {
        {"alpha by setup is ignored", false, "alpha", 0.5f, opaque},
        {"alpha by command", true, "Alpha", 0.5f, blended(GL_ONE_MINUS_SRC_ALPHA, 0.5f)},
        {"alpha back to 1", true, "alpha", 1.0f, opaque},
        {"additive by setup is ignored", false, "additive", 1.0f, opaque},
        {"additive by command", true, "ADDITIVE", 1.0f, blended(GL_ONE, 1.0f)},
        {"additive with alpha", true, "alpha", 0.25f, blended(GL_ONE, 0.25f)},
        {"additive 0.5 is off", true, "additive", 0.5f, blended(GL_ONE_MINUS_SRC_ALPHA, 0.25f)},
        {"alpha 1 again", true, "alpha", 1.0f, opaque},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.command)
            scene->commandFloat(c.name, c.value);
        else
            scene->setupFloat(c.name, c.value);
        EXPECT_EQ(blendCalls(0), c.want);
    }
}

TEST_F(HelixSceneTest, FieldOfViewBySetupAndCommand) {
    // Unlike alpha and additive, the field of view is taken both by setup and by command, and the
    // angle goes to gluPerspective unchanged.
    scene->setupFloat("fov", 30);
    auto perspective = [&] {
        for (const std::string& c : renderCalls(0))
            if (c.rfind("gluPerspective(", 0) == 0) return c;
        return std::string();
    };
    EXPECT_EQ(perspective(), call("gluPerspective", 30.0, 1.0, 0.1, 100.0));
    scene->commandFloat("FOV", 60);
    EXPECT_EQ(perspective(), call("gluPerspective", 60.0, 1.0, 0.1, 100.0));
}

// The aspect is the viewport's as set through the cache (a window's picture, a capture square),
// never read back from GL.
TEST_F(HelixSceneTest, AspectIsTheViewportSetThroughTheCache) {
    // The quotients are formed in float and then widened, as the scene's result is: 800.0f /
    // 600.0f is not the same double as 4.0 / 3.0.
    const struct {
        GLsizei width, height;
        double aspect;
    } cases[] = {{800, 600, double(800.0f / 600.0f)},
                 {256, 256, 1.0},
                 {1440, 1080, double(1440.0f / 1080.0f)}};
    for (const auto& c : cases) {
        {
            GLRecorder quiet;
            glState.viewport(0, 0, c.width, c.height);
        }
        const std::vector<std::string> calls = renderCalls(0);
        // The perspective is the third call of a frame, after the matrix mode and the identity.
        EXPECT_EQ(calls[2], call("gluPerspective", 45.0, c.aspect, 0.1, 100.0)) << c.width;
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const std::string& s) { return s.rfind("glGet", 0) == 0; }),
                  0);
    }
}

TEST_F(HelixSceneTest, StringParametersAreStoredButNotDrawn) {
    EXPECT_EQ(scene->primitiveType, GL_TRIANGLES);
    scene->setupString("type", "wireframe");
    EXPECT_EQ(scene->primitiveType, GL_LINES);
    scene->commandString("TYPE", "solid");
    EXPECT_EQ(scene->primitiveType, GL_TRIANGLES);
    scene->commandString("type", "wireframe");
    scene->setupFloat("linesAlpha", 0.5f);
    EXPECT_EQ(scene->linesAlpha, 0.5f);
    scene->commandFloat("linesalpha", 0.75f);
    EXPECT_EQ(scene->linesAlpha, 0.75f);
    // An unknown type leaves the value as it was, here GL_LINES from the wireframe command.
    scene->commandString("type", "dotted");
    EXPECT_EQ(scene->primitiveType, GL_LINES);
    // As many calls as in the default frame, so neither the line type nor linesAlpha adds a switch
    // of its own.
    EXPECT_EQ(renderCalls(0).size(), 15u);
}

// Saying nothing needs no check: a scene is handed no message layer.
TEST_F(HelixSceneTest, MissingModelDrawsNothingAndSaysNothing) {
    initFrom();
    EXPECT_TRUE(scene->model.objects.empty());
    // The camera is still set up when there is no model to draw.
    EXPECT_EQ(lookAt(0).size(), 9u);
}

TEST_F(HelixSceneTest, GlowPassDrawsAgainLargerAdditiveAndUnpopped) {
    ModelFile f;
    f.objectCount(1).triangle(0, 0, 0);
    initFrom(&f.bytes);
    ASSERT_EQ(scene->model.objects.size(), 1u);

    // At 0.5 the model is drawn once and the frame ends with its pop; at 1 the glow pass follows.
    scene->setupFloat("vol", 0.5f);
    std::vector<std::string> calls = renderCalls(0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), call("glDrawArrays", GL_TRIANGLES, 0, 3)), 1);
    EXPECT_EQ(calls.back(), call("glPopMatrix"));

    scene->setupFloat("vol", 1);
    calls = renderCalls(0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), call("glDrawArrays", GL_TRIANGLES, 0, 3)), 2);
    // The first pop closes the normal draw, and the five calls after it prepare the glow: larger
    // by a tenth, additive, at alpha 0.2.
    const auto pop = std::find(calls.begin(), calls.end(), call("glPopMatrix"));
    ASSERT_NE(pop, calls.end());
    const std::vector<std::string> glow(pop + 1, pop + 6);
    EXPECT_EQ(glow, (std::vector<std::string>{
                        call("glScalef", 1.1f, 1.1f, 1.1f), call("glEnable", GL_BLEND),
                        call("glDisable", GL_DEPTH_TEST), call("glBlendFunc", GL_SRC_ALPHA, GL_ONE),
                        call("glColor4f", 1.0f, 1.0f, 1.0f, 0.2f)}));
    // The glow pass has no push or pop of its own, so the frame ends in the draw's clean-up and
    // the 1.1 scale stays on the modelview matrix until a later glLoadIdentity replaces it.
    EXPECT_EQ(calls.back(), call("glDisableClientState", GL_VERTEX_ARRAY));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), call("glPopMatrix")), 1);

    scene->commandFloat("vol", 0);
    calls = renderCalls(0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), call("glDrawArrays", GL_TRIANGLES, 0, 3)), 1);
}

TEST_F(HelixSceneTest, OnlyPassZeroInitialises) {
    // The paths are built by init's pass 0, not by the constructor. Pass 1 returns 0 as well, so
    // the return value does not tell whether anything was built.
    HelixScene other;
    EXPECT_EQ(other.init(1, &fs), 0);
    EXPECT_EQ(other.eyePath, nullptr);
    EXPECT_EQ(other.cam1Eye.keyCount, 0);
}

// The long paths are known at some keys only; the filled ones must pass exactly through them
// and stay between their listed neighbours (no swing past the keys into the model).
struct Listed {
    // Index into the path's keys. A list must be in rising order, because each pair of neighbours
    // bounds the keys between them.
    int number;
    Vec3 p;
};

void expectFilled(const SplinePath& path, int keyCount, const std::vector<Listed>& listed,
                  bool closed) {
    // A wrong count ends the helper here, before the listed numbers are used as indices.
    ASSERT_EQ(path.keyCount, keyCount);
    for (const Listed& k : listed) {
        const Vec3& got = path.keys[std::size_t(k.number)].position;
        EXPECT_EQ(got.x, k.p.x) << k.number;
        EXPECT_EQ(got.y, k.p.y) << k.number;
        EXPECT_EQ(got.z, k.p.z) << k.number;
    }
    for (std::size_t i = 0; i + 1 < listed.size(); ++i) {
        const Listed& a = listed[i];
        const Listed& b = listed[i + 1];
        // Only the keys strictly between two listed ones are checked, axis by axis. For the first
        // pair of cam1Eye these are keys 1 to 19, whose x must lie from -14.1398 to -5.1803. The
        // minimum and maximum are needed because a coordinate may rise or fall along the path.
        for (int j = a.number + 1; j < b.number; ++j) {
            const Vec3& p = path.keys[std::size_t(j)].position;
            EXPECT_GE(p.x, std::min(a.p.x, b.p.x)) << j;
            EXPECT_LE(p.x, std::max(a.p.x, b.p.x)) << j;
            EXPECT_GE(p.y, std::min(a.p.y, b.p.y)) << j;
            EXPECT_LE(p.y, std::max(a.p.y, b.p.y)) << j;
            EXPECT_GE(p.z, std::min(a.p.z, b.p.z)) << j;
            EXPECT_LE(p.z, std::max(a.p.z, b.p.z)) << j;
        }
    }
    // Smooth: no step between neighbouring keys more than three times the mean step; a closed
    // loop counts its join from the last key back to the first.
    std::vector<double> steps;
    auto dist = [](const Vec3& a, const Vec3& b) {
        return std::hypot(double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z);
    };
    for (int i = 0; i + 1 < keyCount; ++i)
        steps.push_back(
            dist(path.keys[std::size_t(i)].position, path.keys[std::size_t(i + 1)].position));
    // A closed path of 26 keys has 25 inner steps and this join, so the mean is taken over 26.
    if (closed) steps.push_back(dist(path.keys.back().position, path.keys.front().position));
    double mean = 0;
    for (double s : steps)
        mean += s / double(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_LE(steps[i], 3 * mean) << i;
    if (closed) {
        // The join must not be too short either: a last key on top of the first would make the
        // loop stand still there. For cam5Eye the join is about 0.67 long.
        EXPECT_GE(steps.back(), mean / 3);
    }
}

TEST_F(HelixSceneTest, FilledPathsPassThroughEveryListedKey) {
    const HelixScene& s = *scene;
    // Each list begins at key 0 and ends at the last key, here 100 of 101, so no filled key
    // escapes the bounds. Only cam5Eye is passed as closed.
    expectFilled(s.cam1Eye, 101,
                 {{0, {-14.1398f, -3.9429f, 0.5053f}},
                  {20, {-5.1803f, -7.1046f, 0.0524f}},
                  {40, {-2.0051f, -1.1339f, 0.1762f}},
                  {50, {2.7619f, -1.5995f, 1.1316f}},
                  {60, {1.1014f, -3.3491f, -0.1875f}},
                  {80, {-7.1065f, -2.3983f, -0.1875f}},
                  {100, {-5.9062f, 2.7834f, -0.1875f}}},
                 false);
    expectFilled(s.cam4Eye, 21,
                 {{0, {12.6928f, -3.1499f, 15.4897f}},
                  {5, {8.7775f, 2.1929f, 9.7316f}},
                  {10, {6.0154f, 5.0259f, 5.6386f}},
                  {15, {4.4066f, 5.3489f, 3.2108f}},
                  {20, {3.9511f, 3.1619f, 2.448f}}},
                 false);
    expectFilled(s.cam5Eye, 26,
                 {{0, {1.9009f, -3.6972f, 2.7454f}},
                  {6, {-2.4996f, -1.8282f, 2.8529f}},
                  {13, {-5.1449f, -6.1806f, 3.1357f}},
                  {19, {-0.2706f, -8.8257f, 3.2895f}},
                  {25, {1.4693f, -3.1985f, 2.849f}}},
                 true);
    expectFilled(s.cam6Eye, 31,
                 {{0, {17.5787f, 0, 11.8125f}},
                  {10, {15.0293f, -0.1319f, 15.7129f}},
                  {20, {5.43f, 0.0256f, 18.8918f}},
                  {30, {-11.219f, 0.4725f, 21.3492f}}},
                 false);
}

TEST_F(HelixSceneTest, DerivedPaths) {
    const HelixScene& s = *scene;
    ASSERT_EQ(s.cam2Eye.keyCount, 101);
    // Set-up 2 looks from the opposite side: x and y are negated, and z is doubled and made
    // positive. Key 0 goes from (-14.1398, -3.9429, 0.5053) to (14.1398, 3.9429, 1.0106), and a z
    // of -0.1875 becomes 0.375.
    for (int i = 0; i < 101; ++i) {
        const Vec3& a = s.cam1Eye.keys[std::size_t(i)].position;
        const Vec3& b = s.cam2Eye.keys[std::size_t(i)].position;
        EXPECT_EQ(b.x, -a.x);
        EXPECT_EQ(b.y, -a.y);
        EXPECT_EQ(b.z, 2 * std::abs(a.z));
    }
    ASSERT_EQ(s.cam2Target.keyCount, 11);
    // The target path has x and y negated too but keeps its z: -0.6738 stays negative, where the
    // eye's rule would give 1.3476.
    EXPECT_EQ(s.cam2Target.keys[10].position.x, 5.0841f);
    EXPECT_EQ(s.cam2Target.keys[10].position.y, -3.928f);
    EXPECT_EQ(s.cam2Target.keys[10].position.z, -0.6738f);
    // The straight eye path of set-up 7: both ends included, evenly spaced.
    ASSERT_EQ(s.cam7Eye.keyCount, 101);
    EXPECT_EQ(s.cam7Eye.keys[0].position.y, -6.535f);
    EXPECT_EQ(s.cam7Eye.keys[100].position.y, 4.4615f);
    // Key 50 is the exact middle of 101 keys, (19.31265, -1.03675) in x and y. The tolerance
    // allows for float rounding.
    EXPECT_NEAR(s.cam7Eye.keys[50].position.x, (19.1752 + 19.4501) / 2, 1e-5);
    EXPECT_NEAR(s.cam7Eye.keys[50].position.y, (-6.535 + 4.4615) / 2, 1e-5);
    // Compared as one list, so that a failure prints all five counts together.
    const int counts[] = {s.cam1Target.keyCount, s.cam3Eye.keyCount, s.cam4Target.keyCount,
                          s.cam6Target.keyCount, s.cam7Target.keyCount};
    EXPECT_EQ(std::vector<int>(std::begin(counts), std::end(counts)),
              (std::vector<int>{11, 5, 2, 3, 2}));
}

} // namespace
} // namespace dp
