// Shared pieces of the effects' pixel tests: a fixture with a real window (skipped without an
// X11 display), images made in memory, and a colour compare with a small tolerance for
// blending's rounding.
#pragma once

#include "DrawExpect.h"
#include "platform/GL.h"
#include "support/GLTestWindow.h"
#include "texture/Image.h"
#include "texture/TextureServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace dp::test {

inline ::testing::AssertionResult near(const Rgb& actual, const Rgb& expected, int tolerance = 1) {
    if (std::abs(actual.r - expected.r) <= tolerance &&
        std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got " << toString(actual) << ", want " << toString(expected);
}

// An RGB image whose pixel (x, y) counts y from the top row, as JPEG and PNG decode.
template <typename ColourAt>
std::unique_ptr<Image> makeImage(std::uint32_t w, std::uint32_t h, ColourAt colourAt) {
    std::unique_ptr<Image> image = createImage(w, h, 24);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const Rgb c = colourAt(x, y);
            std::uint8_t* p = image->pixels.get() + (std::size_t(y) * w + x) * 3;
            p[0] = std::uint8_t(c.r);
            p[1] = std::uint8_t(c.g);
            p[2] = std::uint8_t(c.b);
        }
    return image;
}

inline std::unique_ptr<Image> solidImage(Rgb c) {
    return makeImage(4, 4, [c](std::uint32_t, std::uint32_t) { return c; });
}

// Each test gets a fresh window and context, the player's start state and an empty server;
// `context.hand(scene)` gives a scene the server and the window's state cache.
class PixelTest : public ::testing::Test {
  protected:
    // if (!open(w, h)) GTEST_SKIP() << skipReason();
    bool open(int w, int h) {
        window.emplace(w, h, context.glState, [this] { context.bindings.forget(); });
        if (!window->ok()) return false;
        window->applyStartState();
        return true;
    }
    std::string skipReason() const { return window ? window->skipReason() : "no window"; }
    // Nearest filtering keeps colour borders sharp at any scale.
    void addTexture(const char* name, std::unique_ptr<Image> image) {
        server.add(name, std::move(image), {.clampS = true, .clampT = true});
    }
    void clearTo(float r, float g, float b) {
        gl.ClearColor(r, g, b, 0);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    Rgb at(int x, int y) const { return window->readPixel(x, y); }

    DrawContext context;
    TextureServer& server = context.server;
    std::optional<GLTestWindow> window;
};

} // namespace dp::test
