// The recording twin of the window backend, for tests of the window logic and the main loop
// without a display. Every call is recorded as one line of text ("createWindow 'T' 640x480
// windowed", "swapBuffers", ...); events are played from `events` one per poll; any operation
// named in `failing` returns false. The drawable follows the last window size or Resize event
// unless `drawable` is set.
#pragma once

#include "platform/WindowBackend.h"

#include <deque>
#include <set>
#include <string>
#include <vector>

namespace dp {

class NullWindowBackend final : public WindowBackend {
  public:
    bool openDisplay() override { return record("openDisplay"); }
    void closeDisplay() override { record("closeDisplay"); }
    bool selectDisplay(std::int32_t index) override;
    bool setFullscreenMode(std::int32_t width, std::int32_t height, std::int32_t bits) override;
    void restoreDisplayMode() override { record("restoreDisplayMode"); }
    void showCursor(bool visible) override { record(visible ? "showCursor" : "hideCursor"); }
    bool choosePixelFormat(const PixelFormatRequest& request) override;
    bool createWindow(const char* title, std::int32_t width, std::int32_t height,
                      WindowStyle style) override;
    bool setWindowStyle(WindowStyle style) override;
    bool destroyWindow() override { return record("destroyWindow"); }
    bool createContext() override { return record("createContext"); }
    bool makeCurrent() override { return record("makeCurrent"); }
    bool releaseCurrent() override { return record("releaseCurrent"); }
    bool deleteContext() override { return record("deleteContext"); }
    bool setSwapInterval(std::int32_t interval) override;
    ProcAddressFunction procAddressFunction() override;
    void showWindow() override { record("showWindow"); }
    void drawableSize(std::int32_t& width, std::int32_t& height) override;
    bool pollEvent(WindowEvent& event) override;
    void postQuit() override;
    void swapBuffers() override;
    void allowScreenSaver(bool allowed) override;
    const char* lastError() const override { return "null backend"; }
    // Kept, not recorded: a title may change ten times a second (room for any title is made
    // once, so later titles allocate nothing).
    void setTitle(const char* text) override {
        if (title.capacity() < 1024) title.reserve(1024);
        title = text ? text : "";
    }

    bool usableArea(std::int32_t& width, std::int32_t& height) override {
        if (usableWidth <= 0 || usableHeight <= 0) return false;
        width = usableWidth;
        height = usableHeight;
        return true;
    }

    // As the SDL backend: pointer and text events are dropped while it is off.
    void setPointerInput(bool enabled) override { pointerInput = enabled; }
    void setClipboardText(const char* text) override { clipboard = text ? text : ""; }
    const char* clipboardText() override { return clipboard.c_str(); }

    // Queues an event for a later poll.
    void push(const WindowEvent& event) { events.push_back(event); }
    void pushKey(std::int32_t key, bool down);

    std::vector<std::string> calls;
    std::set<std::string> failing;
    std::deque<WindowEvent> events;
    bool fullscreenModes = true;
    std::int32_t displays = 1;
    // The size of a desktop full-screen window.
    std::int32_t desktopWidth = 1024;
    std::int32_t desktopHeight = 768;
    // The display's usable area when both are above 0 (else unknown).
    std::int32_t usableWidth = 0;
    std::int32_t usableHeight = 0;
    // Fixed drawable size when width > 0.
    std::int32_t drawableWidth = 0;
    std::int32_t drawableHeight = 0;
    std::int32_t swaps = 0;
    bool recordSwaps = true;
    PixelFormatRequest lastPixelFormat;
    std::string title;
    bool pointerInput = false;
    std::string clipboard;

  private:
    bool record(const std::string& call);
    std::int32_t windowWidth_ = 0;
    std::int32_t windowHeight_ = 0;
    std::int32_t windowedWidth_ = 0;
    std::int32_t windowedHeight_ = 0;
};

// "windowed", "fullscreen" or "desktop fullscreen".
const char* windowStyleName(WindowStyle style);

} // namespace dp
