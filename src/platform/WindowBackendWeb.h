// The browser's twins of the window backend and the clock (emscripten's html5.h): the window is
// the page's canvas, sized to the window's client size; the context is WebGL under emscripten's
// OpenGL 1.1 emulation; keys (the desktop's virtual-key codes), and the pointer while it is
// asked for, come from the page's events, queued as WindowEvents; the browser presents what
// was drawn when the frame's callback returns, so a swap does nothing; the title is the page's.
// The page makes full screen and the canvas's place: the drawable stays the picture's size.
//
// Built only by the browser build (cmake/web/Web.cmake), as is runWebMainLoop.
#pragma once

#include "platform/TickSource.h"
#include "platform/WindowBackend.h"

#include <deque>
#include <string>

namespace dp {

class WindowBackendWeb final : public WindowBackend {
  public:
    // `canvas`: the CSS selector of the canvas ("#canvas").
    explicit WindowBackendWeb(const char* canvas = "#canvas") : canvas_(canvas) {}
    WindowBackendWeb(const WindowBackendWeb&) = delete;
    WindowBackendWeb& operator=(const WindowBackendWeb&) = delete;
    ~WindowBackendWeb() override;

    // Before createContext: the drawing stays in the canvas after the frame is shown and after
    // the context is let go (a stepped frame that is then looked at or read back), and its
    // textures are filtered as the desktop's capture filters them (web/library-glrounding.js).
    void setKeepPicture(bool keep) { keepPicture_ = keep; }

    bool openDisplay() override { return true; }
    void closeDisplay() override {}
    bool selectDisplay(std::int32_t index) override { return index == 0; }
    // The page has no display modes to switch.
    bool setFullscreenMode(std::int32_t, std::int32_t, std::int32_t) override { return false; }
    void restoreDisplayMode() override {}
    void showCursor(bool) override {}
    bool choosePixelFormat(const PixelFormatRequest& request) override;
    bool createWindow(const char* title, std::int32_t width, std::int32_t height,
                      WindowStyle style) override;
    // Full screen is the page's (a browser grants it only on a click).
    bool setWindowStyle(WindowStyle) override { return true; }
    bool destroyWindow() override;
    bool createContext() override;
    bool makeCurrent() override;
    bool releaseCurrent() override;
    bool deleteContext() override;
    // The browser paces the frames by the display's refresh.
    bool setSwapInterval(std::int32_t) override { return true; }
    ProcAddressFunction procAddressFunction() override;
    void showWindow() override {}
    void drawableSize(std::int32_t& width, std::int32_t& height) override;
    bool pollEvent(WindowEvent& event) override;
    void postQuit() override;
    void swapBuffers() override {}
    void allowScreenSaver(bool) override {}
    void setTitle(const char* title) override;
    void setPointerInput(bool enabled) override { pointerInput_ = enabled; }
    const char* lastError() const override { return error_.c_str(); }

    // For the page's event callbacks.
    void queue(const WindowEvent& event);
    bool pointerInput() const { return pointerInput_; }
    const char* canvas() const { return canvas_.c_str(); }

  private:
    bool fail(const char* what);

    std::string canvas_;
    std::string error_;
    PixelFormatRequest format_;
    std::deque<WindowEvent> events_;
    bool hasWindow_ = false;
    int context_ = 0;
    bool emulationStarted_ = false;
    bool keepPicture_ = false;
    bool pointerInput_ = false;
};

// The page's monotonic clock (performance.now), in microseconds.
class WebTickSource final : public TickSource {
  public:
    std::int64_t ticks() override;
    std::int64_t frequency() override { return 1000000; }
};

// Calls frame(user) once per animation frame from now on; returns at once (the page's event
// loop runs the frames). One loop at a time.
void runWebMainLoop(void (*frame)(void* user), void* user);
// No more frames after the one running.
void stopWebMainLoop();

} // namespace dp
