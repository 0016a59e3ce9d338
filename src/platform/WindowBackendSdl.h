// The SDL2 window backend: one window with an OpenGL compatibility context (the OpenGL 1.1 API
// and GLU work in it), its events translated to the GLWindow's messages.
//
// Only the events the window handles are queued (an event filter drops mouse, text input,
// joystick, touch, drop and the window events other than size change, close and focus), so
// that handling one event per frame still sees Escape and resizes at once; key repeats are
// dropped too, as they change no key state. Video is initialised by openDisplay and shut down
// by closeDisplay. A display served only by SDL's offscreen or dummy driver counts as none
// unless `allowHeadless` is set (offline capture and tests ask for it).
#pragma once

#include "platform/WindowBackend.h"

#include <string>

struct SDL_Window;
union SDL_Event;

namespace dp {

class SdlWindowBackend final : public WindowBackend {
  public:
    explicit SdlWindowBackend(bool allowHeadless = false) : headlessAllowed_(allowHeadless) {}
    ~SdlWindowBackend() override;
    SdlWindowBackend(const SdlWindowBackend&) = delete;
    SdlWindowBackend& operator=(const SdlWindowBackend&) = delete;

    bool openDisplay() override;
    bool openDisplayAhead() override;
    void closeDisplay() override;
    bool selectDisplay(std::int32_t index) override;
    bool setFullscreenMode(std::int32_t width, std::int32_t height, std::int32_t bits) override;
    void restoreDisplayMode() override;
    void showCursor(bool visible) override;
    bool choosePixelFormat(const PixelFormatRequest& request) override;
    bool createWindow(const char* title, std::int32_t width, std::int32_t height,
                      WindowStyle style) override;
    bool setWindowStyle(WindowStyle style) override;
    bool destroyWindow() override;
    bool createContext() override;
    bool makeCurrent() override;
    bool releaseCurrent() override;
    bool deleteContext() override;
    bool setSwapInterval(std::int32_t interval) override;
    ProcAddressFunction procAddressFunction() override;
    void showWindow() override;
    void drawableSize(std::int32_t& width, std::int32_t& height) override;
    bool pollEvent(WindowEvent& event) override;
    void postQuit() override;
    void swapBuffers() override;
    void allowScreenSaver(bool allowed) override;
    void setTitle(const char* title) override;
    bool usableArea(std::int32_t& width, std::int32_t& height) override;
    void setPointerInput(bool enabled) override;
    void setClipboardText(const char* text) override;
    const char* clipboardText() override;
    bool pointerInput() const { return pointerInput_; }
    const char* lastError() const override { return error_.c_str(); }

    SDL_Window* window() const { return sdlWindow_; }

  private:
    bool fail(const char* what);

    bool headlessAllowed_;
    bool pointerInput_ = false;
    std::string clipboard_;
    bool videoStarted_ = false;
    bool fullscreenModeSet_ = false;
    std::int32_t modeIndex_ = -1;
    std::int32_t displayIndex_ = 0;
    // The client size to go back to when full screen ends.
    int windowedWidth_ = 0;
    int windowedHeight_ = 0;
    SDL_Window* sdlWindow_ = nullptr;
    void* context_ = nullptr;
    std::string error_;
};

// The Windows virtual-key code of an SDL key code, or -1 for a key the window ignores.
std::int32_t virtualKeyFromSdl(std::int32_t sdlKeycode);

// The window message an SDL event stands for; false for an event the window does not handle.
// A size change carries the event's window size (the backend replaces it with the drawable
// size). Alt+Enter is the full-screen toggle, not a key of its own.
// Mouse, wheel and text events only with `pointer` (SdlWindowBackend::setPointerInput).
bool translateSdlEvent(const SDL_Event& sdlEvent, WindowEvent& event, bool pointer = false);

} // namespace dp
