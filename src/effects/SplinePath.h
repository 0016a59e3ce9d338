// A smooth path through 3D key points for camera flights, evaluated at a fraction of its time
// line. Keys are placed on the time line (evenly unless given a time), tangents come from the
// neighbouring keys, points between keys from cubic Hermite interpolation.
//
// Use: reset(n), exactly n addKey calls, prepare() once, then evaluate(u) any number of times.
// The path owns its keys. Keys beyond n are ignored; keys never added stay at the origin with
// automatic time. Nothing here allocates after reset.
#pragma once

#include <cstdint>
#include <vector>

namespace dp {

struct Vec3 {
    float x = 0;
    float y = 0;
    float z = 0;
};

struct SplineKey {
    Vec3 position;
    Vec3 inTangent;
    Vec3 outTangent;
    // Negative when added: prepare places the key evenly.
    std::int32_t time = -1;
};

class SplinePath {
  public:
    void reset(std::int32_t n);
    void addKey(float x, float y, float z, std::int32_t time);
    void prepare();
    // `u` is the fraction of `duration`; outside the key range the end keys hold.
    Vec3 evaluate(float u) const;

    std::int32_t keyCount = 0;
    std::int32_t added = 0;
    std::vector<SplineKey> keys;
    std::int32_t duration = 0;
};

} // namespace dp
