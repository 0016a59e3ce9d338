// The one window with its OpenGL context, over a WindowBackend: creation with the fall-back
// question for an unsupported full-screen mode, the keyboard state the main loop polls (Windows
// virtual-key codes), one message per pumpMessage, the viewport and perspective on every size
// change, the start state that every scene starts from, the presents and the frame rate.
//
// Every failure shows its fixed message through the message layer (caption "ERROR" while
// creating, "Error" for missing extensions, "SHUTDOWN ERROR" while killing). After a failed
// create the caller ends the program. The backend, the tick source, the state cache and the
// message layer are not owned.
#pragma once

#include "platform/FrameTimer.h"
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
    bool create(const char* title, std::int32_t windowWidth, std::int32_t windowHeight,
                std::int32_t bits, bool fullscreenRequested);
    bool show();
    void resize(std::int32_t newWidth, std::int32_t newHeight);
    void kill();
    void pumpMessage();
    void swapBuffers();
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

  private:
    void handle(const WindowEvent& event);
    void setProjection();
    bool failCreate(const char* text);
    void shutdownMessage(const char* text);
};

} // namespace dp
