// The player's own window (GLWindow over the SDL backend) for pixel tests under Xvfb.
//
//   test::GLTestWindow win(640, 480);
//   if (!win.ok()) GTEST_SKIP() << win.skipReason();
//   win.applyStartState();   // GLWindow::show: the state every scene starts from
//   ... render ...
//   auto px = win.readPixel(10, 20);
//
// The window is opened only with a real X11 video driver; otherwise ok() is false and
// skipReason() says why (messages of a failed creation are recorded, never shown). Its
// framebuffer is the player's: no alpha bits (unless the capture's is asked for), a 16-bit depth
// buffer. Pixels are read from the
// back buffer, bottom row first (window coordinates). The GL state cache given, and the
// texture-binding cache the forget function empties, are the window context's: the scenes and
// the texture server that draw in it use the same two.
#pragma once

#include "platform/GLWindow.h"
#include "platform/MessageBox.h"
#include "platform/TickSource.h"
#include "platform/WindowBackendSdl.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace dp {
class GLStateCache;
}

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
    // `forgetTextureBindings` empties the texture-binding cache of the textures drawn here.
    // `opaqueAlpha`: the capture's window (GLWindow::setOpaqueAlpha).
    GLTestWindow(int width, int height, GLStateCache& glState,
                 std::function<void()> forgetTextureBindings, bool opaqueAlpha = false);
    ~GLTestWindow();
    GLTestWindow(const GLTestWindow&) = delete;
    GLTestWindow& operator=(const GLTestWindow&) = delete;

    bool ok() const { return opened; }
    const std::string& skipReason() const { return reason; }
    int width() const { return window->width(); }
    int height() const { return window->height(); }

    // GLWindow::show: viewport and 45-degree perspective for the window size, smooth shading,
    // black clear colour, depth test LEQUAL, colour material, additive blending by source
    // alpha; texturing, depth test, colour material and blending enabled through the state
    // cache, the texture bindings forgotten, both buffers cleared. May be called again.
    void applyStartState();

    Rgb readPixel(int x, int y) const;
    // The whole back buffer as RGB rows, bottom row first.
    std::vector<std::uint8_t> readAll() const;
    void swap();
    // GL_ALPHA_BITS of the framebuffer.
    int alphaBits() const;

    GLWindow& glWindow() { return *window; }

  private:
    MessageLayer messages;
    SdlWindowBackend backend;
    SdlTickSource ticks;
    std::unique_ptr<GLWindow> window;
    std::string reason;
    bool opened = false;
};

} // namespace dp::test
