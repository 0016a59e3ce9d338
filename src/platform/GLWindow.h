// The one window with its OpenGL context, over a WindowBackend: creation with the fall-back
// question for an unsupported full-screen mode, the keyboard state the main loop polls (Windows
// virtual-key codes), one message per pumpMessage, the viewport and perspective on every size
// change, the start state that every scene starts from, the presents and the frame rate.
//
// Every failure shows its fixed message through the message layer (caption "ERROR" while
// creating, "Error" for missing extensions, "SHUTDOWN ERROR" while killing). After a failed
// create the caller ends the program. The backend, the tick source, the state cache and the
// message layer are not owned.
//
// The picture: with `offscreen` set (and framebuffer objects in the driver) the scenes draw
// into a framebuffer of the size given to create (PresentationFramebuffer.h), and every present
// scales it into the window with its shape kept and black bars; the window can then be any
// size (resized, desktop full screen) without the scenes noticing. While the window is exactly
// the picture's size they draw straight into it, as without `offscreen`, where they see the
// window's size. `pictureWidth` x `pictureHeight` is what the
// scenes draw at either way; `width` x `height` is the window's client size.
//
// Full screen: the script's kind changes the display mode to the picture's size; where the
// display has no such mode it takes the whole desktop instead (no question asked). With
// `desktopFullscreen` (the command line's --fullscreen) it always takes the desktop, with no
// mode change. Alt+Enter switches between a window and desktop full screen; the mouse cursor
// is hidden while full screen.
#pragma once

#include "platform/FrameTimer.h"
#include "platform/PresentationFramebuffer.h"
#include "platform/WindowBackend.h"

#include <cstdint>
#include <functional>

namespace dp {

class GLStateCache;
class MessageLayer;

class GLWindow {
  public:
    GLWindow(WindowBackend& windowBackend, TickSource& ticks, GLStateCache& stateCache,
             MessageLayer& messageLayer);
    GLWindow(const GLWindow&) = delete;
    GLWindow& operator=(const GLWindow&) = delete;

    // Opens the window and makes its context current; false after a failure (with its message).
    // The picture is windowWidth x windowHeight; so is the window, unless requestedClientWidth
    // and requestedClientHeight say otherwise or it is a desktop full-screen window.
    bool create(const char* title, std::int32_t windowWidth, std::int32_t windowHeight,
                std::int32_t bits, bool fullscreenRequested);
    bool show();
    void resize(std::int32_t newWidth, std::int32_t newHeight);
    void kill();
    void pumpMessage();
    // Draws the picture into the window's back buffer (nothing without the offscreen
    // framebuffer); a read-back afterwards sees the window. swapBuffers does it when the frame
    // has not been composed yet.
    void composeFrame();
    void swapBuffers();
    // Alt+Enter: a window becomes desktop full screen, full screen becomes a window.
    void toggleFullscreen();
    bool isKeyDown(std::int32_t code) const { return code >= 0 && code < 256 && keys[code] == 1; }
    bool quitRequested() const { return quit; }
    float fps();
    // Both multitexture extensions present: fetches glActiveTextureARB and returns true.
    bool checkExtensions();
    // True when one blank-separated entry of `list` equals `name` exactly (case-sensitive).
    static bool hasExtension(const char* list, const char* name);

    // Wait for the vertical retrace when presenting (where the driver allows it).
    bool vsync = true;
    // Empties the texture-binding cache (it lives with the textures, above this layer); show
    // calls it before setting the start state, as nothing is bound in a new context.
    std::function<void()> forgetTextureBindings;
    // Settings read by create.
    bool offscreen = false;
    PictureScaling scaling = PictureScaling::Fit;
    bool desktopFullscreen = false;
    std::int32_t display = 0;
    std::int32_t requestedClientWidth = 0;
    std::int32_t requestedClientHeight = 0;

    WindowBackend& backend;
    GLStateCache& glState;
    MessageLayer& messages;
    bool hasWindow = false;
    bool fullscreen = false;
    std::uint8_t keys[256] = {};
    bool quit = false;
    FrameTimer fpsTimer;
    std::int32_t fpsWindowStart = 0;
    std::int32_t fpsWindowLength = 0;
    std::int32_t framesCounted = 0;
    bool hasContext = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t pictureWidth = 0;
    std::int32_t pictureHeight = 0;
    // The display mode was changed for the window (restored by kill).
    bool modeSwitched = false;
    bool framebuffersAvailable = false;
    PresentationFramebuffer picture;

  private:
    void handle(const WindowEvent& event);
    void setProjection();
    bool failCreate(const char* text);
    void shutdownMessage(const char* text);
    void createPicture(std::int32_t pictureW, std::int32_t pictureH);
    void bindTarget();
    bool composed = false;
    // This frame is being drawn into the picture's framebuffer (not straight into the window).
    bool intoPicture = false;
};

} // namespace dp
