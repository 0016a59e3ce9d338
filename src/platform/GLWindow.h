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
// The picture: with setOffscreen (and framebuffer objects in the driver) the scenes draw
// into a framebuffer of the size given to create (PresentationFramebuffer.h), and every present
// scales it into the window with its shape kept and black bars; the window can then be any
// size (resized, desktop full screen) without the scenes noticing. While the window is exactly
// the picture's size they draw straight into it, as without offscreen, where they see the
// window's size. pictureWidth() x pictureHeight() is what the scenes draw at either way;
// width() x height() is the window's client size.
//
// A window (not full screen) larger than the display's usable area opens at the largest size of
// its shape that fits there, with one notice; the picture keeps its size and is scaled into it.
//
// Full screen: the script's kind changes the display mode to the picture's size; where the
// display has no such mode it takes the whole desktop instead (no question asked). With
// setDesktopFullscreen (the command line's --fullscreen) it always takes the desktop, with no
// mode change. Alt+Enter switches between a window and desktop full screen; the mouse cursor
// is hidden while full screen.
#pragma once

#include "platform/FrameTimer.h"
#include "platform/PresentationFramebuffer.h"
#include "platform/WindowBackend.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <utility>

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
    // The picture is windowWidth x windowHeight; so is the window, unless
    // setRequestedClientSize says otherwise or it is a desktop full-screen window.
    bool create(const char* title, std::int32_t windowWidth, std::int32_t windowHeight,
                std::int32_t bits, bool fullscreenRequested);
    // Starts the display connection ahead of create, which needs the script's settings while
    // this does not. Silent: after a failure create tries again and says so.
    void openDisplayAhead() { displayOpenedAhead_ = backend_.openDisplayAhead(); }
    bool show();
    void resize(std::int32_t newWidth, std::int32_t newHeight);
    void kill();
    void pumpMessage();
    // Draws the picture into the window's back buffer (nothing without the offscreen
    // framebuffer); a read-back afterwards sees the window. swapBuffers does it when the frame
    // has not been composed yet.
    void composeFrame();
    void swapBuffers();
    // A paused presentation's picture: holdPicture keeps a copy of what this frame drew so far
    // (the scenes, before the overlay), showHeldPicture makes that copy this frame's picture
    // again, so a paused frame stays the same picture however often it is shown (the scenes
    // would add to a motion blur's trail at every render). Both false where the driver has no
    // framebuffer objects or the picture changed size since: the caller renders instead.
    bool holdPicture();
    bool showHeldPicture();
    // Alt+Enter: a window becomes desktop full screen, full screen becomes a window.
    void toggleFullscreen();
    bool isKeyDown(std::int32_t code) const { return code >= 0 && code < 256 && keys_[code] == 1; }
    bool quitRequested() const { return quit_; }
    float fps();
    // Both multitexture extensions present: fetches glActiveTextureARB and returns true.
    bool checkExtensions();
    // True when one blank-separated entry of `list` equals `name` exactly (case-sensitive).
    static bool hasExtension(const char* list, const char* name);

    // Settings read by create. Wait for the vertical retrace when presenting (where the
    // driver allows it).
    void setVsync(bool enabled) { vsync_ = enabled; }
    void setOffscreen(bool enabled) { offscreen_ = enabled; }
    void setScaling(PictureScaling scaling) { scaling_ = scaling; }
    void setDesktopFullscreen(bool enabled) { desktopFullscreen_ = enabled; }
    void setDisplay(std::int32_t display) { display_ = display; }
    // An alpha channel that stays opaque (a capture: a window of four bytes a pixel is read
    // back without a conversion on the renderer's thread). Once the buffers are cleared to
    // opaque only clears write alpha, and only 1 (GLStateCache::keepAlphaOpaque), so the scenes
    // draw, blend and copy as in a window without one. Where the driver offers no such window the
    // window has none.
    void setOpaqueAlpha(bool enabled) { opaqueAlpha_ = enabled; }
    // Edit mode's panel: the window opens this much wider and taller than the picture; where
    // that does not fit the display's usable area the room shrinks first (to half at most),
    // so the picture stays one to one. panelRoomScale() tells how much of it was kept.
    void setPanelRoom(std::int32_t right, std::int32_t bottom) {
        roomRight_ = right;
        roomBottom_ = bottom;
    }
    float panelRoomScale() const { return roomScale_; }
    void setRequestedClientSize(std::int32_t width, std::int32_t height) {
        requestedClientWidth_ = width;
        requestedClientHeight_ = height;
    }
    // Empties the texture-binding cache (it lives with the textures, above this layer); show
    // calls it before setting the start state, as nothing is bound in a new context.
    void setForgetTextureBindings(std::function<void()> forget) {
        forgetTextureBindings_ = std::move(forget);
    }
    // Edit mode's panel: every event (pointer and text included) goes to `listener` too, and a
    // pump takes every pending pointer or text event up to the first other one (a key keeps
    // its own frame, so a press and its release are never seen in the same frame). Empty: the
    // pointer's events are dropped again.
    void setInputListener(std::function<void(const WindowEvent&)> listener);
    // The room the panel takes at the window's right and bottom edges, in pixels: the picture
    // is fitted into the rest (0, 0: the whole window). Drawn at the next present.
    void setPictureInset(std::int32_t right, std::int32_t bottom) {
        insetRight_ = right;
        insetBottom_ = bottom;
    }
    std::int32_t insetRight() const { return insetRight_; }
    std::int32_t insetBottom() const { return insetBottom_; }
    // The system clipboard (the panel's Copy and its text fields).
    void setClipboardText(const char* text) { backend_.setClipboardText(text); }
    const char* clipboardText() { return backend_.clipboardText(); }
    // The window's caption (the live run shows the time there while authoring).
    void setTitle(const char* title) { backend_.setTitle(title); }

    bool offscreen() const { return offscreen_; }
    PictureScaling scaling() const { return scaling_; }
    bool desktopFullscreen() const { return desktopFullscreen_; }
    std::int32_t display() const { return display_; }
    // The window's client size since the last size change (a height of 0 becomes 1).
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    // What the scenes draw at.
    std::int32_t pictureWidth() const { return pictureWidth_; }
    std::int32_t pictureHeight() const { return pictureHeight_; }
    const PresentationFramebuffer& picture() const { return picture_; }
    bool isFullscreen() const { return fullscreen_; }
    // The display mode was changed for the window (restored by kill).
    bool modeSwitched() const { return modeSwitched_; }
    bool hasWindow() const { return hasWindow_; }
    bool hasContext() const { return hasContext_; }
    // The frame-rate window: presents counted since it began, and where and how long it is.
    std::int32_t framesCounted() const { return framesCounted_; }
    std::int32_t fpsWindowStart() const { return fpsWindowStart_; }
    std::int32_t fpsWindowLength() const { return fpsWindowLength_; }

  private:
    void handle(const WindowEvent& event);
    void setProjection();
    bool failCreate(const char* text);
    void shutdownMessage(const char* text);
    void createPicture(std::int32_t pictureW, std::int32_t pictureH);
    // A window's client size made to fit the display's usable area (see above).
    void fitUsableArea(std::int32_t& width, std::int32_t& height);
    void bindTarget();
    void makeAlphaOpaque();
    // Copies the picture between two framebuffers (0: the window's), one to one.
    void copyPicture(std::uint32_t from, std::uint32_t to);

    WindowBackend& backend_;
    bool displayOpenedAhead_ = false;
    GLStateCache& glState_;
    MessageLayer& messages_;
    bool vsync_ = true;
    std::function<void()> forgetTextureBindings_;
    std::function<void(const WindowEvent&)> inputListener_;
    std::int32_t roomRight_ = 0;
    std::int32_t roomBottom_ = 0;
    float roomScale_ = 1;
    std::int32_t insetRight_ = 0;
    std::int32_t insetBottom_ = 0;
    bool offscreen_ = false;
    bool opaqueAlpha_ = false;
    bool alphaKept_ = false;
    PictureScaling scaling_ = PictureScaling::Fit;
    bool desktopFullscreen_ = false;
    std::int32_t display_ = 0;
    std::int32_t requestedClientWidth_ = 0;
    std::int32_t requestedClientHeight_ = 0;
    bool hasWindow_ = false;
    bool fullscreen_ = false;
    std::uint8_t keys_[256] = {};
    bool quit_ = false;
    FrameTimer fpsTimer_;
    std::int32_t fpsWindowStart_ = 0;
    std::int32_t fpsWindowLength_ = 0;
    std::int32_t framesCounted_ = 0;
    bool hasContext_ = false;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int32_t pictureWidth_ = 0;
    std::int32_t pictureHeight_ = 0;
    bool modeSwitched_ = false;
    bool framebuffersAvailable_ = false;
    PresentationFramebuffer picture_;
    // The paused picture (holdPicture): colour only, made at the first hold.
    PresentationFramebuffer held_;
    bool composed_ = false;
    // This frame is being drawn into the picture's framebuffer (not straight into the window).
    bool intoPicture_ = false;
};

} // namespace dp
