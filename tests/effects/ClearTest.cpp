/*
 * Drives the Clear scene with a recorder in place of the GL library and compares the exact calls
 * of one render with the expected ones. A scene gets its state cache, then init(0), which sets the
 * defaults, then setup and command values, and last render(). A further test checks the registry's
 * list of built-in scenes, their ids and the creation of an instance by type name.
 */
#include "effects/Clear.h"
#include "effects/BuiltinScenes.h"
#include "platform/GLStateCache.h"
#include "scene/SceneRegistry.h"
#include "support/GLRecorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace dp {
namespace {

using test::call;
using test::GLRecorder;
using Calls = std::vector<std::string>;

constexpr GLbitfield kBoth = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;

// The two calls a render must make, in this order, because glClear uses the colour set before it.
// Alpha is 0 whatever the parameters are.
Calls clearCalls(float r, float g, float b, GLbitfield mask) {
    return {call("glClearColor", r, g, b, 0.0f), call("glClear", mask)};
}

TEST(Clear, InitialisedClearsBothBuffersToBlackWithAlphaZero) {
    GLRecorder rec;
    Clear clear;
    GLStateCache glState;
    clear.glState = &glState;
    // Both values differ from the defaults, so the black clear of both buffers below proves that
    // init(0) resets them.
    clear.colorR = 0.5f;
    clear.clearZBuffer = false;
    EXPECT_EQ(clear.init(0, nullptr), 0);
    EXPECT_EQ(clear.render(1234), 1);
    EXPECT_EQ(rec.calls, clearCalls(0, 0, 0, kBoth));
}

TEST(Clear, InitOfAnotherPassChangesNothing) {
    GLRecorder rec;
    Clear clear;
    GLStateCache glState;
    clear.glState = &glState;
    clear.init(0, nullptr);
    // Set between the two init calls: if init(1) reset the scene, green would be back at 0 in the
    // render.
    clear.setupFloat("colorG", 0.25f);
    EXPECT_EQ(clear.init(1, nullptr), 0);
    clear.render(0);
    EXPECT_EQ(rec.calls, clearCalls(0, 0.25f, 0, kBoth));
}

// Each row: parameters given in order (setup or command), then the calls of one render.
TEST(Clear, ParametersDriveTheClear) {
    struct Param {
        bool command;
        const char* name;
        float value;
    };
    struct Case {
        const char* what;
        std::vector<Param> params;
        Calls expected;
    };
    // Colours are taken by setup and command alike and passed on unclamped, while the buffer
    // switches listen to commands only. With both switches off the mask is 0, yet glClear is still
    // called.
    const Case cases[] = {
        {"colour by setup",
         {{false, "colorR", 0.1f}, {false, "colorG", 0.2f}, {false, "colorB", 0.3f}},
         clearCalls(0.1f, 0.2f, 0.3f, kBoth)},
        {"colour by command", {{true, "colorB", 0.75f}}, clearCalls(0, 0, 0.75f, kBoth)},
        {"names ignore case",
         {{false, "COLORR", 1.0f}, {true, "colorg", 0.5f}},
         clearCalls(1.0f, 0.5f, 0, kBoth)},
        {"no clamping",
         {{false, "colorR", -2.0f}, {true, "colorG", 7.5f}},
         clearCalls(-2.0f, 7.5f, 0, kBoth)},
        {"depth only", {{true, "colorbuffer", 0.0f}}, clearCalls(0, 0, 0, GL_DEPTH_BUFFER_BIT)},
        {"empty mask still clears",
         {{true, "colorbuffer", 0.0f}, {true, "ZBUFFER", 0.0f}},
         clearCalls(0, 0, 0, 0)},
        {"colour only", {{true, "zbuffer", 0.0f}}, clearCalls(0, 0, 0, GL_COLOR_BUFFER_BIT)},
        {"setup cannot switch buffers",
         {{false, "zbuffer", 0.0f}, {false, "colorbuffer", 0.0f}},
         clearCalls(0, 0, 0, kBoth)},
        {"any non-zero turns on",
         {{true, "colorbuffer", 0.0f},
          {true, "colorbuffer", -1.0f},
          {true, "zbuffer", 0.0f},
          {true, "zbuffer", 0.5f}},
         clearCalls(0, 0, 0, kBoth)},
        {"unknown names change nothing",
         {{false, "alpha", 1.0f}, {true, "alpha", 1.0f}, {true, "color", 1.0f}, {true, "", 1.0f}},
         clearCalls(0, 0, 0, kBoth)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear clear;
        GLStateCache glState;
        clear.glState = &glState;
        clear.init(0, nullptr);
        for (const Param& p : c.params) {
            // The result is 0 for unknown names too, so a caller can't tell from it whether a
            // parameter exists.
            EXPECT_EQ(p.command ? clear.commandFloat(p.name, p.value)
                                : clear.setupFloat(p.name, p.value),
                      0);
        }
        // The string forms must be ignored even for known names: taken as numbers, these two would
        // turn red to 1 and switch the colour buffer off.
        EXPECT_EQ(clear.setupString("colorR", "1"), 0);
        EXPECT_EQ(clear.commandString("colorbuffer", "0"), 0);
        // Created just before the render, so the list holds nothing from init or the parameters.
        GLRecorder rec;
        clear.render(0);
        EXPECT_EQ(rec.calls, c.expected);
    }
}

TEST(Clear, SetsNoOtherState) {
    GLRecorder rec;
    Clear clear;
    GLStateCache glState;
    clear.glState = &glState;
    clear.init(0, nullptr);
    clear.render(0);
    EXPECT_EQ(rec.calls.size(), 2u);
}

TEST(BuiltinScenes, RegisteredInTheirOrderWithTheirIds) {
    auto registry = std::make_unique<SceneRegistry>();
    registerBuiltinScenes(*registry);
    const char* names[] = {"Clear", "FxRenderTexture", "HelixScene",
                           "Quad",  "Fader",           "QuadCreditos"};
    ASSERT_EQ(registry->typeCount(), 6);
    // Type ids start at 1 and the array at 0, hence id - 1.
    for (int id = 1; id <= 6; ++id)
        EXPECT_STREQ(registry->typeName(id), names[id - 1]) << id;
    // The lower-case name must still find the type registered as "Clear"; the cast then proves
    // which class was made.
    ASSERT_TRUE(registry->createInstance("clear", "bg"));
    EXPECT_NE(dynamic_cast<Clear*>(registry->instance(0)), nullptr);
}

} // namespace
} // namespace dp
