#include "effects/SplinePath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dp {
namespace {

void expectVec(const Vec3& got, const Vec3& want) {
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.z, want.z);
}

// u that lands exactly on time a of a path with duration d (the half avoids rounding down).
float uAt(const SplinePath& path, std::int32_t a) {
    return (float(a) + 0.5f) / float(path.duration);
}

SplinePath elevenKeys() {
    SplinePath path;
    path.reset(11);
    for (int i = 0; i < 11; ++i)
        path.addKey(float(i), float(i * i), -float(i), -1);
    path.prepare();
    return path;
}

TEST(SplinePath, AutomaticTimesDivideByKeyCount) {
    const SplinePath path = elevenKeys();
    EXPECT_EQ(path.duration, 10000);
    const std::int32_t times[] = {0, 909, 1818, 2727, 3636, 4545, 5454, 6363, 7272, 8181, 9090};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(path.keys[std::size_t(i)].time, times[i]) << i;
}

TEST(SplinePath, ClampsToTheKeyRange) {
    const SplinePath path = elevenKeys();
    const Vec3 first{0, 0, 0};
    const Vec3 last{10, 100, -10};
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float u;
        Vec3 want;
    } cases[] = {
        {0.0f, first},          {-0.5f, first}, {-inf, first},
        {std::nanf(""), first}, {0.91f, last},  {0.95f, last},
        {1.0f, last},           {7.0f, last},   {inf, last},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.u);
        expectVec(path.evaluate(c.u), c.want);
    }
}

TEST(SplinePath, SegmentParameterStartsOneUnitAfterTheKey) {
    const SplinePath path = elevenKeys();
    // s = 0 one unit after a key: the key itself, exactly.
    expectVec(path.evaluate(uAt(path, 909 + 1)), {1, 1, -1});
    expectVec(path.evaluate(uAt(path, 4545 + 1)), {5, 25, -5});
    // At an inner key's own time the curve is still short of it.
    const Vec3 near = path.evaluate(uAt(path, 1818));
    EXPECT_NE(near.x, 2.0f);
    EXPECT_NEAR(near.x, 2.0f, 0.01f);
    EXPECT_NEAR(near.y, 4.0f, 0.05f);
    // From the last key's time on: the last key, exactly.
    expectVec(path.evaluate(uAt(path, 9090)), {10, 100, -10});
}

TEST(SplinePath, TwoKeysFollowTheStraightSegmentAndEndHalfWay) {
    SplinePath path;
    path.reset(2);
    path.addKey(1, 2, 3, -1);
    path.addKey(5, -2, 11, -1);
    path.prepare();
    EXPECT_EQ(path.duration, 1000);
    EXPECT_EQ(path.keys[0].time, 0);
    EXPECT_EQ(path.keys[1].time, 500);
    expectVec(path.keys[0].outTangent, {4, -4, 8});
    expectVec(path.keys[1].inTangent, {4, -4, 8});
    expectVec(path.evaluate(0.5f), {5, -2, 11});
    // Both tangents equal to the chord make the Hermite curve linear in s.
    for (std::int32_t a : {1, 100, 250, 499}) {
        const float s = float(a - 1) / 500.0f;
        const Vec3 p = path.evaluate(uAt(path, a));
        EXPECT_NEAR(p.x, 1 + 4 * s, 1e-5f) << a;
        EXPECT_NEAR(p.y, 2 - 4 * s, 1e-5f) << a;
        EXPECT_NEAR(p.z, 3 + 8 * s, 1e-5f) << a;
    }
}

TEST(SplinePath, TangentsFromNeighbourTimes) {
    // Uneven given times show every weight: keys at 0, 100 and 400.
    SplinePath path;
    path.reset(3);
    path.addKey(0, 0, 0, 0);
    path.addKey(1, 0, 0, 100);
    path.addKey(5, 0, 0, 400);
    path.prepare();
    EXPECT_EQ(path.duration, 2000);
    expectVec(path.keys[0].inTangent, {0, 0, 0});
    expectVec(path.keys[0].outTangent, {0.875f, 0, 0});
    expectVec(path.keys[1].inTangent, {1.25f, 0, 0});
    expectVec(path.keys[1].outTangent, {3.75f, 0, 0});
    expectVec(path.keys[2].inTangent, {4.125f, 0, 0});
    expectVec(path.keys[2].outTangent, {0, 0, 0});
    // The first key's rule equals 1.5 x the first chord minus half the next key's in-tangent.
    EXPECT_EQ(path.keys[0].outTangent.x, 1.5f * 1.0f - 0.5f * path.keys[1].inTangent.x);
}

TEST(SplinePath, DegeneratePaths) {
    SplinePath none;
    none.reset(0);
    none.prepare();
    SplinePath one;
    one.reset(1);
    one.addKey(3, 4, 5, -1);
    one.prepare();
    for (float u : {-1.0f, 0.0f, 0.5f, 1.0f, 2.0f}) {
        expectVec(none.evaluate(u), {0, 0, 0});
        expectVec(one.evaluate(u), {3, 4, 5});
    }
}

TEST(SplinePath, KeysBeyondTheDeclaredCountAreIgnored) {
    SplinePath path;
    path.reset(2);
    path.addKey(0, 0, 0, -1);
    path.addKey(1, 1, 1, -1);
    path.addKey(9, 9, 9, -1);
    path.prepare();
    EXPECT_EQ(path.added, 2);
    ASSERT_EQ(path.keys.size(), 2u);
    expectVec(path.evaluate(1.0f), {1, 1, 1});
}

} // namespace
} // namespace dp
