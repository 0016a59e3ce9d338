/*
 * Computes the window icon's pixels one by one from each pixel's distance and angle to the centre:
 * colour comes from a ring formula, opacity from the distance to the edge, and toByte turns both
 * into bytes.
 */
#include "platform/WindowIcon.h"

#include <algorithm>
#include <cmath>

namespace dp {

namespace {

std::uint8_t toByte(float v) {
    // Clamping comes first because the inputs leave 0 to 1: the opacity formula gives about 16
    // near the centre and a negative number in the corners.
    return std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
}

} // namespace

WindowIcon makeWindowIcon() {
    WindowIcon icon;
    constexpr float kCentre = (WindowIcon::kSize - 1) / 2.0f;
    constexpr float kRadius = WindowIcon::kSize / 2.0f;
    for (int y = 0; y < WindowIcon::kSize; ++y) {
        for (int x = 0; x < WindowIcon::kSize; ++x) {
            const float dx = (float(x) - kCentre) / kRadius;
            const float dy = (float(y) - kCentre) / kRadius;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float angle = std::atan2(dy, dx);
            // A bright ring at two thirds of the radius, modulated around the circle.
            const float ring = std::exp(-std::pow((r - 0.66f) / 0.12f, 2.0f));
            // Three times the angle gives three bright stretches around the ring.
            const float wave = 0.5f + 0.5f * std::sin(angle * 3.0f);
            std::uint8_t* p = icon.rgba + (y * WindowIcon::kSize + x) * 4;
            p[0] = toByte(0.08f + ring * (0.7f + 0.3f * wave));
            p[1] = toByte(0.05f + ring * (0.25f + 0.5f * wave));
            p[2] = toByte(0.20f + ring * 0.3f * (1.0f - wave));
            // Round edge with one pixel of soft falloff.
            p[3] = toByte((1.0f - r) * kRadius + 0.5f);
        }
    }
    return icon;
}

} // namespace dp
