/*
 * Checks, through a recorded GL, which capability switches a cache passes on: unknown or changed
 * states reach GL, repeats are counted as skipped.
 */
#include "platform/GLStateCache.h"
#include "support/GLRecorder.h"

#include <gtest/gtest.h>

namespace dp {
namespace {

using test::call;
using test::GLRecorder;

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

// Three enables of one capability all reach GL: the first is new, the second follows clear() and
// the third is forced. They share one entry.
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

// The two capabilities past kCapacity are not stored, yet their enables must still reach GL, or
// they would be lost.
TEST(GLStateCache, BeyondCapacityPassesCallsThrough) {
    GLRecorder rec;
    GLStateCache cache;
    for (GLenum cap = 1; cap <= GLStateCache::kCapacity + 2; ++cap)
        cache.enableCap(cap);
    EXPECT_EQ(cache.size(), GLStateCache::kCapacity);
    EXPECT_EQ(rec.count("glEnable"), GLStateCache::kCapacity + 2);
}

} // namespace
} // namespace dp
