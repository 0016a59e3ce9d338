// A real SDL window with a GL 2.1-compatible context, for pixel tests under Xvfb.
//
//   test::GLTestWindow win(640, 480);
//   if (!win.ok()) GTEST_SKIP() << win.skipReason();
//   win.applyStartState();   // the state every scene starts from
//   ... render ...
//   auto px = win.readPixel(10, 20);
//
// The window is opened only with a real X11 video driver; otherwise ok() is false and
// skipReason() says why. The framebuffer asks for no alpha bits and a 16-bit depth buffer, as
// the player's window does. Pixels are read from the back buffer, bottom row first (window
// coordinates). The GL state cache and the texture-binding cache are emptied on open, since a
// new context starts with nothing enabled or bound.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

struct SDL_Window;

namespace dp::test {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb&) const = default;
};

// Prints as (r, g, b) in test failures.
std::string toString(const Rgb& c);
void PrintTo(const Rgb& c, std::ostream* os);

class GLTestWindow {
  public:
    GLTestWindow(int width, int height);
    ~GLTestWindow();
    GLTestWindow(const GLTestWindow&) = delete;
    GLTestWindow& operator=(const GLTestWindow&) = delete;

    bool ok() const { return context != nullptr; }
    const std::string& skipReason() const { return reason; }
    int width() const { return w; }
    int height() const { return h; }

    // The start state the player's window sets when it is shown: the viewport and a 45-degree
    // perspective for the window size, smooth shading, clear colour black, depth test LEQUAL,
    // colour material, additive blending by source alpha; texturing, depth test, colour
    // material and blending enabled through the state cache; both buffers cleared.
    void applyStartState();

    Rgb readPixel(int x, int y) const;
    // The whole back buffer as RGB rows, bottom row first.
    std::vector<std::uint8_t> readAll() const;
    void swap();
    // GL_ALPHA_BITS of the framebuffer.
    int alphaBits() const;

  private:
    int w;
    int h;
    SDL_Window* window = nullptr;
    void* context = nullptr;
    std::string reason;
    bool videoStarted = false;
};

} // namespace dp::test
