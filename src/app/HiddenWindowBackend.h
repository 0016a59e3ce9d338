// A window backend that never shows its window: every operation goes to the wrapped backend
// except showWindow, which does nothing. Offline runs render into the hidden window's back
// buffer and read it back before the swap, so no window appears on a desktop, and none needs
// to fit on the screen. The wrapped backend is not owned.
#pragma once

#include "platform/WindowBackend.h"

namespace dp {

class HiddenWindowBackend final : public WindowBackend {
  public:
    explicit HiddenWindowBackend(WindowBackend& wrapped) : inner(wrapped) {}

    bool openDisplay() override { return inner.openDisplay(); }
    void closeDisplay() override { inner.closeDisplay(); }
    bool selectDisplay(std::int32_t index) override { return inner.selectDisplay(index); }
    bool setFullscreenMode(std::int32_t width, std::int32_t height, std::int32_t bits) override {
        return inner.setFullscreenMode(width, height, bits);
    }
    void restoreDisplayMode() override { inner.restoreDisplayMode(); }
    void showCursor(bool visible) override { inner.showCursor(visible); }
    bool choosePixelFormat(const PixelFormatRequest& request) override {
        return inner.choosePixelFormat(request);
    }
    bool createWindow(const char* title, std::int32_t width, std::int32_t height,
                      WindowStyle style) override {
        return inner.createWindow(title, width, height, style);
    }
    bool setWindowStyle(WindowStyle style) override { return inner.setWindowStyle(style); }
    bool destroyWindow() override { return inner.destroyWindow(); }
    bool createContext() override { return inner.createContext(); }
    bool makeCurrent() override { return inner.makeCurrent(); }
    bool releaseCurrent() override { return inner.releaseCurrent(); }
    bool deleteContext() override { return inner.deleteContext(); }
    bool setSwapInterval(std::int32_t interval) override { return inner.setSwapInterval(interval); }
    ProcAddressFunction procAddressFunction() override { return inner.procAddressFunction(); }
    void showWindow() override {}
    void drawableSize(std::int32_t& width, std::int32_t& height) override {
        inner.drawableSize(width, height);
    }
    bool pollEvent(WindowEvent& event) override { return inner.pollEvent(event); }
    void postQuit() override { inner.postQuit(); }
    void swapBuffers() override { inner.swapBuffers(); }
    void allowScreenSaver(bool allowed) override { inner.allowScreenSaver(allowed); }
    void setTitle(const char* title) override { inner.setTitle(title); }
    const char* lastError() const override { return inner.lastError(); }

  private:
    WindowBackend& inner;
};

} // namespace dp
