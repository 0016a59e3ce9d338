// The windowing services the GLWindow is written against: a display, one window with an OpenGL
// context, its events and the buffer swap. WindowBackendSdl.h is the real one (SDL2 with a GL
// compatibility context); WindowBackendNull.h records the calls and plays events fed by a test.
//
// Operations that can fail return false; the GLWindow turns each failure into its message.
// Events come one at a time and never block. Key events carry Windows virtual-key codes.
#pragma once

#include <cstdint>

namespace dp {

// The key codes the main loop polls (Windows virtual-key codes).
inline constexpr std::int32_t kKeyEscape = 27;
inline constexpr std::int32_t kKeySpace = 32;
inline constexpr std::int32_t kKeyF12 = 123;
// The author's keys (--edit).
inline constexpr std::int32_t kKeyShift = 0x10;
inline constexpr std::int32_t kKeyPageUp = 0x21;
inline constexpr std::int32_t kKeyPageDown = 0x22;
inline constexpr std::int32_t kKeyHome = 0x24;
inline constexpr std::int32_t kKeyLeft = 0x25;
inline constexpr std::int32_t kKeyRight = 0x27;
inline constexpr std::int32_t kKeyL = 'L';
inline constexpr std::int32_t kKeyP = 'P';
inline constexpr std::int32_t kKeyR = 'R';
inline constexpr std::int32_t kKeyF5 = 0x74;
inline constexpr std::int32_t kKeyTab = 0x09;

enum class WindowEventType {
    Resize,   // new client size in pixels (the drawable size)
    Activate, // focus gained or lost
    Close,    // the user asked to close the window
    Quit,     // the quit message: the application is to end
    KeyDown,
    KeyUp,
    ToggleFullscreen, // Alt+Enter
    // Only while the pointer's input is asked for (setPointerInput): the editor panel's feed.
    MouseMove,   // x, y in window pixels
    MouseButton, // button (0 left, 1 right, 2 middle), pressed, x, y
    Wheel,       // wheelX, wheelY: steps, positive up and right
    Text,        // text: UTF-8 typed, NUL-terminated
};

// How the window covers the screen: a framed, resizable window; full screen after a display
// mode change to the window's size; or borderless over the whole desktop of its display, with
// no mode change.
enum class WindowStyle { Windowed, Fullscreen, DesktopFullscreen };

struct WindowEvent {
    WindowEventType type = WindowEventType::Quit;
    std::int32_t key = 0; // 0..255 for KeyDown/KeyUp
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool focused = false; // for Activate
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t button = 0;
    bool pressed = false;
    float wheelX = 0;
    float wheelY = 0;
    char text[32] = {};
};

// The framebuffer the window asks for; the backend takes the closest one it can get.
struct PixelFormatRequest {
    std::int32_t colorBits = 32; // without alpha
    std::int32_t alphaBits = 0;
    std::int32_t depthBits = 16;
    std::int32_t stencilBits = 0;
    bool doubleBuffer = true;
};

class WindowBackend {
  public:
    using ProcAddressFunction = void* (*)(const char* name);

    virtual ~WindowBackend() = default;

    // Connects to the display. False when there is none that can show a window.
    virtual bool openDisplay() = 0;
    // openDisplay ahead of the window, where that says nothing of its own on stderr (whose
    // lines must keep their order); false, having done nothing, where it might.
    virtual bool openDisplayAhead() { return openDisplay(); }
    virtual void closeDisplay() = 0;
    // The screen the window opens on (0 is the primary one); false when there is no such
    // display (the window then opens on display 0). Must come before setFullscreenMode.
    virtual bool selectDisplay(std::int32_t index) = 0;
    // True when the display can be switched to width x height for a full-screen window; the
    // switch takes effect when the full-screen window is shown.
    virtual bool setFullscreenMode(std::int32_t width, std::int32_t height, std::int32_t bits) = 0;
    virtual void restoreDisplayMode() = 0;
    virtual void showCursor(bool visible) = 0;
    // Must come before createWindow: the format is fixed when the window is made.
    virtual bool choosePixelFormat(const PixelFormatRequest& request) = 0;
    // A hidden top-level window at the display's top-left corner whose client area is width x
    // height (a desktop full-screen window covers the whole display instead).
    virtual bool createWindow(const char* title, std::int32_t width, std::int32_t height,
                              WindowStyle style) = 0;
    // Switches the open window between the styles (Alt+Enter); the drawable's new size comes as
    // a Resize event.
    virtual bool setWindowStyle(WindowStyle style) = 0;
    virtual bool destroyWindow() = 0;
    virtual bool createContext() = 0;
    virtual bool makeCurrent() = 0;
    virtual bool releaseCurrent() = 0;
    virtual bool deleteContext() = 0;
    // 1 waits for the vertical retrace, 0 does not. False where the driver cannot.
    virtual bool setSwapInterval(std::int32_t interval) = 0;
    virtual ProcAddressFunction procAddressFunction() = 0;

    // Visible, in front, with the keyboard focus.
    virtual void showWindow() = 0;
    // The size the viewport is to cover, in pixels.
    virtual void drawableSize(std::int32_t& width, std::int32_t& height) = 0;
    // Takes at most one pending event, without waiting.
    virtual bool pollEvent(WindowEvent& event) = 0;
    virtual void postQuit() = 0;
    virtual void swapBuffers() = 0;
    virtual void allowScreenSaver(bool allowed) = 0;
    // The window's title from now on (UTF-8); nothing without a window.
    virtual void setTitle(const char* title) = 0;
    // The part of the selected display a window may cover (the desktop less its panels and
    // docks), in pixels; false where it is not known or does not matter (a hidden window).
    virtual bool usableArea(std::int32_t& width, std::int32_t& height) {
        (void)width;
        (void)height;
        return false;
    }
    // Mouse, wheel and typed text as events from now on (the editor panel); off, they are
    // dropped before they reach the queue, so a viewer's keys never wait behind them.
    virtual void setPointerInput(bool enabled) { (void)enabled; }
    // The system clipboard's text (UTF-8); empty where there is none.
    virtual void setClipboardText(const char* text) { (void)text; }
    virtual const char* clipboardText() { return ""; }
    // What went wrong in the last failed operation, for a diagnostic line; never null.
    virtual const char* lastError() const = 0;
};

} // namespace dp
