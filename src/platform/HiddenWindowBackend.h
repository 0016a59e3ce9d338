// A window backend that never shows its window: every operation goes to the wrapped backend
// except showWindow, which does nothing. Offline runs render into the hidden window's back
// buffer and read it back before the swap, so no window appears on a desktop, and none needs
// to fit on the screen. The wrapped backend is not owned.
#pragma once

#include "platform/WindowBackend.h"

namespace dp {

class HiddenWindowBackend final : public WindowBackend {
  public:
    explicit HiddenWindowBackend(WindowBackend& wrapped) : inner_(wrapped) {}

    bool openDisplay() override { return inner_.openDisplay(); }
    bool openDisplayAhead() override { return inner_.openDisplayAhead(); }
    void closeDisplay() override { inner_.closeDisplay(); }
    bool selectDisplay(std::int32_t index) override { return inner_.selectDisplay(index); }
    bool setFullscreenMode(std::int32_t width, std::int32_t height, std::int32_t bits) override {
        return inner_.setFullscreenMode(width, height, bits);
    }
    void restoreDisplayMode() override { inner_.restoreDisplayMode(); }
    void showCursor(bool visible) override { inner_.showCursor(visible); }
    bool choosePixelFormat(const PixelFormatRequest& request) override {
        return inner_.choosePixelFormat(request);
    }
    bool createWindow(const char* title, std::int32_t width, std::int32_t height,
                      WindowStyle style) override {
        return inner_.createWindow(title, width, height, style);
    }
    bool setWindowStyle(WindowStyle style) override { return inner_.setWindowStyle(style); }
    bool destroyWindow() override { return inner_.destroyWindow(); }
    bool createContext() override { return inner_.createContext(); }
    bool makeCurrent() override { return inner_.makeCurrent(); }
    bool releaseCurrent() override { return inner_.releaseCurrent(); }
    bool deleteContext() override { return inner_.deleteContext(); }
    bool setSwapInterval(std::int32_t interval) override {
        return inner_.setSwapInterval(interval);
    }
    ProcAddressFunction procAddressFunction() override { return inner_.procAddressFunction(); }
    void showWindow() override {}
    void drawableSize(std::int32_t& width, std::int32_t& height) override {
        inner_.drawableSize(width, height);
    }
    bool pollEvent(WindowEvent& event) override { return inner_.pollEvent(event); }
    void postQuit() override { inner_.postQuit(); }
    void swapBuffers() override { inner_.swapBuffers(); }
    void allowScreenSaver(bool allowed) override { inner_.allowScreenSaver(allowed); }
    void setTitle(const char* title) override { inner_.setTitle(title); }
    const char* lastError() const override { return inner_.lastError(); }

  private:
    WindowBackend& inner_;
};

} // namespace dp
