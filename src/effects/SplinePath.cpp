#include "effects/SplinePath.h"

#include <cmath>
#include <limits>

namespace dp {

namespace {

Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator*(float s, Vec3 a) {
    return {s * a.x, s * a.y, s * a.z};
}

// Ratio of two time differences, taken as a floating-point quotient.
float timeRatio(std::int32_t numerator, std::int32_t denominator) {
    return float(numerator) / float(denominator);
}

// duration * u truncated toward zero, saturated so that no float turns into undefined int.
std::int32_t timeAt(std::int32_t duration, float u) {
    const double a = double(float(duration) * u);
    if (std::isnan(a)) return 0;
    if (a <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (a >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return std::int32_t(a);
}

} // namespace

void SplinePath::reset(std::int32_t n) {
    keyCount = n > 0 ? n : 0;
    added = 0;
    keys.assign(std::size_t(keyCount), SplineKey{});
    duration = 0;
}

void SplinePath::addKey(float x, float y, float z, std::int32_t time) {
    if (added >= keyCount) return;
    SplineKey& key = keys[std::size_t(added)];
    key = SplineKey{};
    key.position = {x, y, z};
    key.time = time;
    ++added;
}

void SplinePath::prepare() {
    const std::int32_t n = keyCount;
    duration = n * 1000 - 1000;
    // The divisor is n, not n - 1: the last key lands short of the duration, so a path holds
    // its last key for the final 1/n of its time.
    for (std::int32_t i = 0; i < n; ++i) {
        SplineKey& key = keys[std::size_t(i)];
        if (key.time < 0) key.time = std::int32_t((std::int64_t(duration) * i) / n);
    }
    if (n > 2) {
        for (std::int32_t i = 1; i <= n - 2; ++i) {
            const SplineKey& p = keys[std::size_t(i - 1)];
            SplineKey& k = keys[std::size_t(i)];
            const SplineKey& q = keys[std::size_t(i + 1)];
            const Vec3 d = (k.position - p.position) + (q.position - k.position);
            k.inTangent = timeRatio(k.time - p.time, q.time - p.time) * d;
            k.outTangent = timeRatio(q.time - k.time, q.time - p.time) * d;
        }
        // End keys: the chord to the neighbour, bent by the curvature of the end three keys.
        {
            const SplineKey& k0 = keys[0];
            const SplineKey& k1 = keys[1];
            const SplineKey& k2 = keys[2];
            const Vec3 e = k2.position - k0.position;
            const float c = 0.25f - timeRatio(k1.time - k0.time, 2 * (k2.time - k0.time)) + 0.5f;
            keys[0].outTangent = 1.5f * ((k1.position - k0.position) - 0.5f * e) + c * e;
        }
        {
            const SplineKey& a = keys[std::size_t(n - 3)];
            const SplineKey& b = keys[std::size_t(n - 2)];
            SplineKey& z = keys[std::size_t(n - 1)];
            const Vec3 e = z.position - a.position;
            const float c = 0.25f - timeRatio(z.time - b.time, 2 * (z.time - a.time)) + 0.5f;
            z.inTangent = 1.5f * ((z.position - b.position) - 0.5f * e) + c * e;
        }
    } else if (n == 2) {
        const Vec3 chord = keys[1].position - keys[0].position;
        keys[0].outTangent = chord;
        keys[1].inTangent = chord;
    }
}

Vec3 SplinePath::evaluate(float u) const {
    const std::int32_t n = keyCount;
    if (n == 0) return {};
    const SplineKey& first = keys[0];
    if (n == 1) return first.position;
    const std::int32_t a = timeAt(duration, u);
    const SplineKey& last = keys[std::size_t(n - 1)];
    if (a <= first.time) return first.position;
    if (a >= last.time) return last.position;

    std::int32_t i = 0;
    while (i <= n - 2 && !(keys[std::size_t(i)].time <= a && a <= keys[std::size_t(i + 1)].time))
        ++i;
    if (i > n - 2) return {};
    const SplineKey& k = keys[std::size_t(i)];
    const SplineKey& next = keys[std::size_t(i + 1)];
    // The extra - 1 makes s exactly 0 one time unit after a key, and a key other than the last
    // is never quite reached.
    const float s = float(a - k.time - 1) / float(next.time - k.time);
    const float s2 = s * s;
    const float s3 = s2 * s;
    const float h1 = 2 * s3 - 3 * s2 + 1;
    const float h2 = 3 * s2 - 2 * s3;
    const float h3 = s3 - 2 * s2 + s;
    const float h4 = s3 - s2;
    return h1 * k.position + h2 * next.position + h3 * k.outTangent + h4 * next.inTangent;
}

} // namespace dp
