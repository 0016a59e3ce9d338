/*
 * Checks which GL calls a GLStateCache sends on and which it holds back. A GLRecorder collects the
 * calls made while it lives as text, and the tests compare them with strings built by call(); the
 * cache is not handed the recorder, so creating one first is enough. The short tests use one cache
 * and one recorder. The two table tests keep one cache across all rows but make a new recorder for
 * each row, so a row's expected calls depend on the state the rows before it left, and rows cannot
 * be moved freely.
 */
#include "platform/GLStateCache.h"
#include "support/GLRecorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <set>

namespace dp {
namespace {

using test::call;
using test::GLRecorder;

// The cache assumes no starting state: disabling GL_LIGHTING as the first request for it goes out,
// although nothing enabled it before. Of the five requests, the two repeats are held back, which
// gives 3 issued and 2 skipped.
TEST(GLStateCache, IssuesOnlyChanges) {
    GLRecorder rec;
    GLStateCache cache;
    cache.enableCap(GL_BLEND);
    cache.enableCap(GL_BLEND);
    cache.disableCap(GL_LIGHTING);
    cache.disableCap(GL_LIGHTING);
    cache.enableCap(GL_LIGHTING);
    EXPECT_EQ(rec.calls,
              (std::vector<std::string>{call("glEnable", GL_BLEND), call("glDisable", GL_LIGHTING),
                                        call("glEnable", GL_LIGHTING)}));
    EXPECT_EQ(cache.issuedCalls, 3);
    EXPECT_EQ(cache.skippedCalls, 2);
}

// The same enable is asked for three times and sent three times: first as unknown, then because
// clear() forgot it, then because forceCalls overrides what is known. The size stays 1, since a
// forced call for a known capability takes no second entry.
TEST(GLStateCache, ClearForgetsAndForceSwitchesAll) {
    GLRecorder rec;
    GLStateCache cache;
    cache.enableCap(GL_TEXTURE_2D);
    cache.clear();
    cache.enableCap(GL_TEXTURE_2D);
    cache.forceCalls = true;
    cache.enableCap(GL_TEXTURE_2D);
    EXPECT_EQ(rec.count("glEnable"), 3);
    EXPECT_EQ(cache.size(), 1);
}

TEST(GLStateCache, BeyondCapacityPassesCallsThrough) {
    GLRecorder rec;
    GLStateCache cache;
    // The numbers serve as distinct keys, so no request repeats an earlier one and none may be
    // skipped. The last two find the table full: they reach GL but leave the size at kCapacity.
    for (GLenum cap = 1; cap <= GLStateCache::kCapacity + 2; ++cap)
        cache.enableCap(cap);
    EXPECT_EQ(cache.size(), GLStateCache::kCapacity);
    EXPECT_EQ(rec.count("glEnable"), GLStateCache::kCapacity + 2);
}

// The blend and depth functions' state word: one step after another on one cache, and the calls
// each step causes.
TEST(GLStateCache, StateWordSendsOnlyWhatChanged) {
    using Calls = std::vector<std::string>;
    // Declared before the table because the steps capture it by reference and share what it
    // remembers.
    GLStateCache cache;
    // The rows after a value without a code repeat the last pair and depth known before it.
    // GL_ZERO with GL_SRC_COLOR was known, then GL_CONSTANT_COLOR goes out; if the cache still
    // held the old pair, the next request for it would be skipped and GL would keep blending with
    // the constant colour. The same holds for GL_NEVER after depth function 0.
    const struct {
        const char* what;
        std::function<void()> step;
        Calls calls;
    } steps[] = {
        {"first blend goes out",
         [&] { cache.blendFunc(GL_SRC_ALPHA, GL_ONE); },
         {call("glBlendFunc", GL_SRC_ALPHA, GL_ONE)}},
        {"the same again", [&] { cache.blendFunc(GL_SRC_ALPHA, GL_ONE); }, {}},
        {"first depth goes out",
         [&] { cache.depthFunc(GL_LEQUAL); },
         {call("glDepthFunc", GL_LEQUAL)}},
        {"the same depth", [&] { cache.depthFunc(GL_LEQUAL); }, {}},
        {"destination changes",
         [&] { cache.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); },
         {call("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)}},
        {"source changes",
         [&] { cache.blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); },
         {call("glBlendFunc", GL_ONE, GL_ONE_MINUS_SRC_ALPHA)}},
        {"both in one word, only depth differs",
         [&] {
             // Blend and depth have separate fields in the word, so they can be joined with |. The
             // blend pair equals the one from the row before, so the comparison field by field
             // leaves just the depth call.
             cache.setState(GLStateCache::blendBits(GL_ONE, GL_ONE_MINUS_SRC_ALPHA) |
                            GLStateCache::depthBits(GL_ALWAYS));
         },
         {call("glDepthFunc", GL_ALWAYS)}},
        {"both in one word, both differ",
         [&] {
             // When both fields differ, the blend call goes out before the depth call, whatever
             // the order of the operands.
             cache.setState(GLStateCache::blendBits(GL_ZERO, GL_SRC_COLOR) |
                            GLStateCache::depthBits(GL_NEVER));
         },
         {call("glBlendFunc", GL_ZERO, GL_SRC_COLOR), call("glDepthFunc", GL_NEVER)}},
        {"a word without fields changes nothing", [&] { cache.setState(0); }, {}},
        {"a factor without a code goes out every time",
         [&] { cache.blendFunc(GL_CONSTANT_COLOR, GL_ONE); },
         {call("glBlendFunc", GL_CONSTANT_COLOR, GL_ONE)}},
        {"after it the pair is not known",
         [&] { cache.blendFunc(GL_ZERO, GL_SRC_COLOR); },
         {call("glBlendFunc", GL_ZERO, GL_SRC_COLOR)}},
        {"a depth function without a code", [&] { cache.depthFunc(0); }, {call("glDepthFunc", 0)}},
        {"after it depth is not known",
         [&] { cache.depthFunc(GL_NEVER); },
         {call("glDepthFunc", GL_NEVER)}},
        {"clear forgets the word",
         [&] {
             // Both values below are the ones already in force, so without this clear neither
             // would be sent.
             cache.clear();
             cache.blendFunc(GL_ZERO, GL_SRC_COLOR);
             cache.depthFunc(GL_NEVER);
         },
         {call("glBlendFunc", GL_ZERO, GL_SRC_COLOR), call("glDepthFunc", GL_NEVER)}},
        {"forced calls send known state",
         [&] {
             // Switched on for this one call and off again, because the next row shares the cache
             // and expects a known depth function to be skipped.
             cache.forceCalls = true;
             cache.blendFunc(GL_ZERO, GL_SRC_COLOR);
             cache.forceCalls = false;
         },
         {call("glBlendFunc", GL_ZERO, GL_SRC_COLOR)}},
        {"capabilities stay apart from the word",
         [&] {
             // Capability state is kept apart: enabling GL_BLEND goes out as the first request for
             // it, and the depth function after it is still known and therefore skipped.
             cache.enableCap(GL_BLEND);
             cache.depthFunc(GL_NEVER);
         },
         {call("glEnable", GL_BLEND)}},
    };
    for (const auto& s : steps) {
        // A new recorder for each row, so that the comparison sees this step's calls alone.
        GLRecorder rec;
        s.step();
        EXPECT_EQ(rec.calls, s.calls) << s.what;
    }
}

// Tries all 11 x 11 = 121 factor pairs and each depth function as a round trip: encoded into a
// word, then decoded by setState into the GL call with the original values. The set proves that no
// two blend pairs share a word.
TEST(GLStateCache, EveryFactorAndDepthFunctionHasItsOwnCode) {
    const GLenum factors[] = {GL_ZERO,
                              GL_ONE,
                              GL_SRC_COLOR,
                              GL_ONE_MINUS_SRC_COLOR,
                              GL_DST_COLOR,
                              GL_ONE_MINUS_DST_COLOR,
                              GL_SRC_ALPHA,
                              GL_ONE_MINUS_SRC_ALPHA,
                              GL_DST_ALPHA,
                              GL_ONE_MINUS_DST_ALPHA,
                              GL_SRC_ALPHA_SATURATE};
    std::set<std::uint32_t> words;
    for (GLenum src : factors)
        for (GLenum dst : factors) {
            const std::uint32_t bits = GLStateCache::blendBits(src, dst);
            // A word of 0 means "no fields" to setState, so a pair coded as 0, GL_ZERO with
            // GL_ZERO included, would not be sent.
            EXPECT_NE(bits, 0u);
            words.insert(bits);
            GLRecorder rec;
            // A fresh cache knows no pair yet, so the call is due whatever the previous round
            // sent.
            GLStateCache cache;
            cache.setState(bits);
            EXPECT_EQ(rec.calls, (std::vector<std::string>{call("glBlendFunc", src, dst)}));
        }
    EXPECT_EQ(words.size(), std::size(factors) * std::size(factors));
    // The GL depth functions are consecutive values from GL_NEVER to GL_ALWAYS, so counting
    // reaches each of the eight.
    for (GLenum depth = GL_NEVER; depth <= GL_ALWAYS; ++depth) {
        GLRecorder rec;
        GLStateCache cache;
        cache.setState(GLStateCache::depthBits(depth));
        EXPECT_EQ(rec.calls, (std::vector<std::string>{call("glDepthFunc", depth)}));
    }
}

// Unlike the capabilities, a viewport is sent even when it repeats the last one: two equal
// requests give two calls. The cache only remembers its size for the getters, which read 0 before
// the first viewport and keep their values through clear().
TEST(GLStateCache, ViewportIsSentAndKeptThroughClear) {
    GLRecorder rec;
    GLStateCache cache;
    EXPECT_EQ(cache.viewportWidth(), 0);
    cache.viewport(0, 0, 256, 128);
    cache.viewport(0, 0, 256, 128);
    cache.clear();
    EXPECT_EQ(rec.count("glViewport"), 2);
    EXPECT_EQ(cache.viewportWidth(), 256);
    EXPECT_EQ(cache.viewportHeight(), 128);
}

// A context whose alpha is kept opaque: alpha writes masked off, and colour clears write alpha 1
// with the mask lifted for them alone; off again, clears are plain and the mask is lifted.
TEST(GLStateCache, OpaqueAlphaClears) {
    using Calls = std::vector<std::string>;
    const Calls plainBoth = {call("glClear", GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)};
    // The order matters: the clear colour is read, the alpha mask lifted, alpha 1 set, the buffer
    // cleared, and then the colour and the mask are put back. With the mask still on, the clear
    // could not write alpha. The pointer given to glGetFloatv is just some address; the match
    // relies on call() not writing addresses into its text.
    const Calls opaqueColour = {
        call("glGetFloatv", GL_COLOR_CLEAR_VALUE, static_cast<const void*>(&plainBoth)),
        call("glColorMask", GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE),
        call("glClearColor", 0.0f, 0.0f, 0.0f, 1.0f),
        call("glClear", GL_COLOR_BUFFER_BIT),
        call("glClearColor", 0.0f, 0.0f, 0.0f, 0.0f),
        call("glColorMask", GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE)};
    GLStateCache cache;
    const struct {
        const char* what;
        std::function<void()> step;
        Calls calls;
    } steps[] = {
        {"plain", [&] { cache.clearBuffers(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); },
         plainBoth},
        {"on masks alpha",
         [&] { cache.keepAlphaOpaque(true); },
         {call("glColorMask", GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE)}},
        {"on again does nothing", [&] { cache.keepAlphaOpaque(true); }, {}},
        {"a colour clear writes alpha 1", [&] { cache.clearBuffers(GL_COLOR_BUFFER_BIT); },
         opaqueColour},
        {"a depth clear is plain",
         [&] { cache.clearBuffers(GL_DEPTH_BUFFER_BIT); },
         {call("glClear", GL_DEPTH_BUFFER_BIT)}},
        {"forgetting the cache keeps it",
         [&] {
             // clear() drops the remembered state but not the opaque mode; otherwise the colour
             // clear below would be a single plain glClear.
             cache.clear();
             cache.clearBuffers(GL_COLOR_BUFFER_BIT);
         },
         opaqueColour},
        {"off lifts the mask",
         [&] { cache.keepAlphaOpaque(false); },
         {call("glColorMask", GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE)}},
        {"plain again", [&] { cache.clearBuffers(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); },
         plainBoth},
    };
    for (const auto& s : steps) {
        GLRecorder rec;
        s.step();
        EXPECT_EQ(rec.calls, s.calls) << s.what;
    }
}

} // namespace
} // namespace dp
