#include "platform/WindowBackendSdl.h"

#include "platform/WindowIcon.h"
#include "platform/X11WindowName.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dp {

namespace {

int SDLCALL keepHandledEvents(void* backend, SDL_Event* sdlEvent) {
    WindowEvent ignored;
    const bool pointer = static_cast<const SdlWindowBackend*>(backend)->pointerInput();
    return translateSdlEvent(*sdlEvent, ignored, pointer) ? 1 : 0;
}

bool translatePointerEvent(const SDL_Event& sdlEvent, WindowEvent& event) {
    switch (sdlEvent.type) {
    case SDL_MOUSEMOTION:
        event.type = WindowEventType::MouseMove;
        event.x = sdlEvent.motion.x;
        event.y = sdlEvent.motion.y;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const std::uint8_t b = sdlEvent.button.button;
        if (b != SDL_BUTTON_LEFT && b != SDL_BUTTON_RIGHT && b != SDL_BUTTON_MIDDLE) return false;
        event.type = WindowEventType::MouseButton;
        event.button = b == SDL_BUTTON_LEFT ? 0 : b == SDL_BUTTON_RIGHT ? 1 : 2;
        event.pressed = sdlEvent.type == SDL_MOUSEBUTTONDOWN;
        event.x = sdlEvent.button.x;
        event.y = sdlEvent.button.y;
        return true;
    }
    case SDL_MOUSEWHEEL: {
        const float flip = sdlEvent.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        event.type = WindowEventType::Wheel;
        event.wheelX = float(sdlEvent.wheel.x) * flip;
        event.wheelY = float(sdlEvent.wheel.y) * flip;
        return true;
    }
    case SDL_TEXTINPUT:
        event.type = WindowEventType::Text;
        std::snprintf(event.text, sizeof event.text, "%s", sdlEvent.text.text);
        return true;
    default:
        return false;
    }
}

// The colour request per channel: the Windows descriptor's colour bits exclude alpha, so 32
// (or 24) bits mean 8 per channel and anything less 5.
int channelBits(std::int32_t colorBits) {
    return colorBits >= 24 ? 8 : 5;
}

// Without a runtime folder no Wayland compositor can be reached, and trying prints
// "error: XDG_RUNTIME_DIR is invalid or not set" (libwayland's own line) on stderr.
bool waylandReachable() {
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    return folder && *folder == '/' && ::stat(folder, &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

// Letters, digits and function keys are consecutive in both numberings, so a range maps by its
// offset: SDLK_F5 gives 0x70 + 4 = 0x74, which is kKeyF5. Keypad 0 stands in the switch because
// SDL numbers it after keypad 9, not before keypad 1. A key without a code gives -1, and
// translateSdlEvent drops it.
std::int32_t virtualKeyFromSdl(std::int32_t sdlKeycode) {
    const SDL_Keycode k = sdlKeycode;
    if (k >= SDLK_a && k <= SDLK_z) return 'A' + (k - SDLK_a);
    if (k >= SDLK_0 && k <= SDLK_9) return '0' + (k - SDLK_0);
    if (k >= SDLK_F1 && k <= SDLK_F12) return 0x70 + (k - SDLK_F1);
    if (k >= SDLK_F13 && k <= SDLK_F24) return 0x7C + (k - SDLK_F13);
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return 0x61 + (k - SDLK_KP_1);
    switch (k) {
    case SDLK_BACKSPACE:
        return 0x08;
    case SDLK_TAB:
        return 0x09;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return 0x0D;
    // Left and right share one code: with both held, letting go of one already sends a KeyUp for
    // that code.
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return 0x10;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return 0x11;
    case SDLK_PAUSE:
        return 0x13;
    case SDLK_CAPSLOCK:
        return 0x14;
    case SDLK_ESCAPE:
        return kKeyEscape;
    case SDLK_SPACE:
        return kKeySpace;
    case SDLK_PAGEUP:
        return 0x21;
    case SDLK_PAGEDOWN:
        return 0x22;
    case SDLK_END:
        return 0x23;
    case SDLK_HOME:
        return 0x24;
    case SDLK_LEFT:
        return 0x25;
    case SDLK_UP:
        return 0x26;
    case SDLK_RIGHT:
        return 0x27;
    case SDLK_DOWN:
        return 0x28;
    case SDLK_PRINTSCREEN:
        return 0x2C;
    case SDLK_INSERT:
        return 0x2D;
    case SDLK_DELETE:
        return 0x2E;
    case SDLK_KP_0:
        return 0x60;
    case SDLK_KP_MULTIPLY:
        return 0x6A;
    case SDLK_KP_PLUS:
        return 0x6B;
    case SDLK_KP_MINUS:
        return 0x6D;
    case SDLK_KP_PERIOD:
        return 0x6E;
    case SDLK_KP_DIVIDE:
        return 0x6F;
    default:
        return -1;
    }
}

bool translateSdlEvent(const SDL_Event& sdlEvent, WindowEvent& event, bool pointer) {
    event = WindowEvent{};
    if (pointer && translatePointerEvent(sdlEvent, event)) return true;
    switch (sdlEvent.type) {
    case SDL_QUIT:
        event.type = WindowEventType::Quit;
        return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (sdlEvent.key.repeat) return false;
        if (sdlEvent.type == SDL_KEYDOWN && (sdlEvent.key.keysym.mod & KMOD_ALT) != 0 &&
            (sdlEvent.key.keysym.sym == SDLK_RETURN || sdlEvent.key.keysym.sym == SDLK_KP_ENTER)) {
            event.type = WindowEventType::ToggleFullscreen;
            return true;
        }
        event.key = virtualKeyFromSdl(sdlEvent.key.keysym.sym);
        if (event.key < 0) return false;
        event.type =
            sdlEvent.type == SDL_KEYDOWN ? WindowEventType::KeyDown : WindowEventType::KeyUp;
        return true;
    case SDL_WINDOWEVENT:
        switch (sdlEvent.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            event.type = WindowEventType::Resize;
            event.width = sdlEvent.window.data1;
            event.height = sdlEvent.window.data2;
            return true;
        case SDL_WINDOWEVENT_CLOSE:
            event.type = WindowEventType::Close;
            return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
            event.type = WindowEventType::Activate;
            event.focused = sdlEvent.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

// The order matters: the context goes before its window, and the window before the video subsystem
// that holds it.
SdlWindowBackend::~SdlWindowBackend() {
    // Whatever the GLWindow did not give back (a failed create leaves the window standing).
    if (context_) SDL_GL_DeleteContext(context_);
    if (sdlWindow_) SDL_DestroyWindow(sdlWindow_);
    closeDisplay();
}

// The result is false in every case, so callers can write `return fail(...)` or `ok || fail(...)`.
// It has to run straight after the failed SDL call, since a later one may replace SDL's error
// text.
bool SdlWindowBackend::fail(const char* what) {
    error_ = what;
    const char* detail = SDL_GetError();
    if (detail && *detail) error_ += std::string(": ") + detail;
    return false;
}

bool SdlWindowBackend::openDisplay() {
    if (videoStarted_) return true;
    // A close request stays a message of its own: the window turns it into the quit state.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // A hidden window's run tries X11, then SDL's own offscreen driver, unless the user named
    // drivers (SDL_VIDEODRIVER) or a Wayland session can be there.
    if (headlessAllowed_ && !std::getenv("SDL_VIDEODRIVER") && !waylandReachable())
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail("cannot start SDL video");
    videoStarted_ = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!headlessAllowed_ && driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        // SDL falls back to these silently when there is no display; a live run would then
        // play forever in a window nobody can see.
        error_ = std::string("no display: SDL offers only its '") + driver +
                 "' video driver (is DISPLAY set?)";
        closeDisplay();
        return false;
    }
    // Typed text only for the editor panel's fields (on from setPointerInput).
    pointerInput_ ? SDL_StartTextInput() : SDL_StopTextInput();
    SDL_SetEventFilter(&keepHandledEvents, this);
    return true;
}

bool SdlWindowBackend::openDisplayAhead() {
    // Only SDL's usual X11 start: without an X display (or with drivers of the user's choice)
    // SDL may try Wayland, whose library complains on stderr, a line that belongs after the
    // script's own messages; that start waits for the window.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || std::getenv("SDL_VIDEODRIVER")) return false;
    return openDisplay();
}

void SdlWindowBackend::closeDisplay() {
    if (!videoStarted_) return;
    SDL_SetEventFilter(nullptr, nullptr);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoStarted_ = false;
}

bool SdlWindowBackend::selectDisplay(std::int32_t index) {
    // SDL_GetNumVideoDisplays is negative on an error, so every index is then refused. With two
    // displays, 0 and 1 pass.
    if (index < 0 || index >= SDL_GetNumVideoDisplays()) {
        displayIndex_ = 0;
        error_ = "there is no display " + std::to_string(index);
        return false;
    }
    displayIndex_ = index;
    return true;
}

bool SdlWindowBackend::setFullscreenMode(std::int32_t width, std::int32_t height, std::int32_t) {
    // Colour depth is the visual's business under X11; only the size must exist as a mode.
    const int modes = SDL_GetNumDisplayModes(displayIndex_);
    // A negative mode count (an error) skips the loop. SDL lists modes of one size from more
    // colours to fewer and from higher refresh rate to lower, so the first match is the best of
    // its size. Only its index is kept, which has a meaning just for this display; nothing is
    // switched yet.
    for (int i = 0; i < modes; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(displayIndex_, i, &mode) == 0 && mode.w == width &&
            mode.h == height) {
            modeIndex_ = i;
            fullscreenModeSet_ = true;
            return true;
        }
    }
    error_ = "the display has no mode of the requested size";
    return false;
}

void SdlWindowBackend::restoreDisplayMode() {
    // Leaving full screen is what makes SDL put the desktop's mode back; without a window only the
    // flag is cleared.
    if (sdlWindow_ && fullscreenModeSet_) SDL_SetWindowFullscreen(sdlWindow_, 0);
    fullscreenModeSet_ = false;
}

void SdlWindowBackend::showCursor(bool visible) {
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

bool SdlWindowBackend::choosePixelFormat(const PixelFormatRequest& request) {
    // The attributes are SDL-wide and outlive a window, so each request starts from SDL's defaults
    // and not from the previous one.
    SDL_GL_ResetAttributes();
    const int channel = channelBits(request.colorBits);
    // Sizes are minimums to SDL: this asks for the closest format with at least these bits.
    const bool ok =
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channel) == 0 &&
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, channel) == 0 &&
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channel) == 0 &&
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, request.alphaBits) == 0 &&
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, request.depthBits) == 0 &&
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, request.stencilBits) == 0 &&
        SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, 0) == 0 &&
        SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, 0) == 0 &&
        SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, 0) == 0 &&
        SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, 0) == 0 &&
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, request.doubleBuffer ? 1 : 0) == 0 &&
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY) == 0;
    // The chain stops at the first refused attribute, so the SDL error that fail() adds belongs to
    // that one.
    return ok || fail("pixel format refused");
}

namespace {

// 0 serves both callers: it adds no flag in createWindow, and tells SDL_SetWindowFullscreen to
// leave full screen.
Uint32 fullscreenFlag(WindowStyle style) {
    switch (style) {
    case WindowStyle::Fullscreen:
        return SDL_WINDOW_FULLSCREEN;
    case WindowStyle::DesktopFullscreen:
        return SDL_WINDOW_FULLSCREEN_DESKTOP;
    case WindowStyle::Windowed:
        break;
    }
    return 0;
}

} // namespace

bool SdlWindowBackend::createWindow(const char* title, std::int32_t width, std::int32_t height,
                                    WindowStyle style) {
    // Resizable in every style, so that leaving full screen (Alt+Enter) gives a window that
    // can be resized; the picture's framebuffer keeps the shape.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE |
                   SDL_WINDOW_ALLOW_HIGHDPI | fullscreenFlag(style);
    SDL_Rect bounds{};
    SDL_GetDisplayBounds(displayIndex_, &bounds);
    windowedWidth_ = width;
    windowedHeight_ = height;
    // A desktop full-screen window is made at the desktop's size: without a window manager
    // (or with one that ignores the request) it still covers the display.
    const bool desktop = style == WindowStyle::DesktopFullscreen && bounds.w > 0 && bounds.h > 0;
    sdlWindow_ = SDL_CreateWindow(title ? title : "", bounds.x, bounds.y,
                                  desktop ? bounds.w : width, desktop ? bounds.h : height, flags);
    if (!sdlWindow_) return fail("cannot create the window");
    // The names SDL gave a title that is not Latin-1 are wrong from the start.
    setTitle(title);
    if (style == WindowStyle::Fullscreen && fullscreenModeSet_) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(displayIndex_, modeIndex_, &mode) == 0)
            SDL_SetWindowDisplayMode(sdlWindow_, &mode);
    }
    WindowIcon icon = makeWindowIcon();
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(icon.rgba, WindowIcon::kSize, WindowIcon::kSize, 32,
                                           WindowIcon::kSize * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface) {
        SDL_SetWindowIcon(sdlWindow_, surface);
        SDL_FreeSurface(surface);
    }
    return true;
}

bool SdlWindowBackend::setWindowStyle(WindowStyle style) {
    if (!sdlWindow_) return false;
    // Asks where the window is now, as the user may have moved it off the display it opened on.
    // The -1 of an error becomes display 0.
    const int display = std::max(SDL_GetWindowDisplayIndex(sdlWindow_), 0);
    SDL_Rect bounds{};
    SDL_GetDisplayBounds(display, &bounds);
    if (style == WindowStyle::DesktopFullscreen && bounds.w > 0 && bounds.h > 0) {
        const Uint32 flags = SDL_GetWindowFlags(sdlWindow_);
        // SDL's desktop full-screen flag contains this bit too, so one test covers both
        // full-screen styles. The size is read only from a framed window and before the resize
        // below: an 800x600 window on a 1920x1080 desktop stores 800x600, where reading later
        // would store 1920x1080 and lose the size to return to.
        if ((flags & SDL_WINDOW_FULLSCREEN) == 0)
            SDL_GetWindowSize(sdlWindow_, &windowedWidth_, &windowedHeight_);
        // As at creation: the desktop's size also where no window manager acts on the request.
        SDL_SetWindowPosition(sdlWindow_, bounds.x, bounds.y);
        SDL_SetWindowSize(sdlWindow_, bounds.w, bounds.h);
    }
    if (SDL_SetWindowFullscreen(sdlWindow_, fullscreenFlag(style)) != 0)
        return fail("cannot change the window to full screen or back");
    // After full screen has been left, this undoes the desktop size given to the window on the way
    // in.
    if (style == WindowStyle::Windowed && windowedWidth_ > 0 && windowedHeight_ > 0)
        SDL_SetWindowSize(sdlWindow_, windowedWidth_, windowedHeight_);
    // The chosen mode is given up with the style, so a later restoreDisplayMode leaves the window
    // alone.
    if (style != WindowStyle::Fullscreen) fullscreenModeSet_ = false;
    return true;
}

bool SdlWindowBackend::destroyWindow() {
    if (!sdlWindow_) return false;
    SDL_DestroyWindow(sdlWindow_);
    // Cleared so that the destructor does not destroy it again and later calls see that there is
    // no window.
    sdlWindow_ = nullptr;
    return true;
}

bool SdlWindowBackend::createContext() {
    context_ = sdlWindow_ ? SDL_GL_CreateContext(sdlWindow_) : nullptr;
    return context_ || fail("cannot create the OpenGL context");
}

bool SdlWindowBackend::makeCurrent() {
    return SDL_GL_MakeCurrent(sdlWindow_, context_) == 0 || fail("cannot make the context current");
}

bool SdlWindowBackend::releaseCurrent() {
    // A null context makes none current on this thread; context_ is kept, for makeCurrent to take
    // up again or deleteContext to delete.
    return SDL_GL_MakeCurrent(sdlWindow_, nullptr) == 0 || fail("cannot release the context");
}

bool SdlWindowBackend::deleteContext() {
    if (!context_) return false;
    SDL_GL_DeleteContext(context_);
    context_ = nullptr;
    return true;
}

bool SdlWindowBackend::setSwapInterval(std::int32_t interval) {
    // SDL applies the interval to the current context, so makeCurrent has to come first.
    return SDL_GL_SetSwapInterval(interval) == 0;
}

WindowBackend::ProcAddressFunction SdlWindowBackend::procAddressFunction() {
    return &SDL_GL_GetProcAddress;
}

void SdlWindowBackend::showWindow() {
    if (!sdlWindow_) return;
    SDL_ShowWindow(sdlWindow_);
    SDL_RaiseWindow(sdlWindow_);
    SDL_SetWindowInputFocus(sdlWindow_);
}

void SdlWindowBackend::drawableSize(std::int32_t& width, std::int32_t& height) {
    // Without a window both sides are 0. On a high-density display the pixels can outnumber the
    // window's units: a 640x480 window may have a 1280x960 drawable.
    int w = 0;
    int h = 0;
    if (sdlWindow_) SDL_GL_GetDrawableSize(sdlWindow_, &w, &h);
    width = w;
    height = h;
}

bool SdlWindowBackend::pollEvent(WindowEvent& event) {
    SDL_Event sdlEvent;
    while (SDL_PollEvent(&sdlEvent)) {
        // The filter keeps only handled events; one queued before it was set is skipped here.
        if (!translateSdlEvent(sdlEvent, event, pointerInput_)) continue;
        // A full-screen window may get the screen's size: the viewport follows the drawable.
        if (event.type == WindowEventType::Resize) drawableSize(event.width, event.height);
        return true;
    }
    return false;
}

void SdlWindowBackend::postQuit() {
    SDL_Event quit{};
    // The pushed event passes through the filter like any other and stays because
    // translateSdlEvent accepts SDL_QUIT. It is queued behind the events already waiting.
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

void SdlWindowBackend::swapBuffers() {
    if (sdlWindow_) SDL_GL_SwapWindow(sdlWindow_);
}

void SdlWindowBackend::setTitle(const char* title) {
    if (!sdlWindow_) return;
    const char* text = title ? title : "";
    SDL_SetWindowTitle(sdlWindow_, text);
    // SDL leaves _NET_WM_NAME at the first title where it cannot convert a changed one to
    // Latin-1, and writes the UTF-8 bytes into WM_NAME as they are: under X11 both are set here.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(sdlWindow_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11)
        setX11WindowName(info.info.x11.display, info.info.x11.window, text);
}

bool SdlWindowBackend::usableArea(std::int32_t& width, std::int32_t& height) {
    SDL_Rect area{};
    if (SDL_GetDisplayUsableBounds(displayIndex_, &area) != 0 || area.w <= 0 || area.h <= 0)
        return false;
    width = area.w;
    height = area.h;
    return true;
}

void SdlWindowBackend::setPointerInput(bool enabled) {
    pointerInput_ = enabled;
    if (!videoStarted_) return;
    enabled ? SDL_StartTextInput() : SDL_StopTextInput();
}

void SdlWindowBackend::setClipboardText(const char* text) {
    if (videoStarted_) SDL_SetClipboardText(text ? text : "");
}

const char* SdlWindowBackend::clipboardText() {
    clipboard_.clear();
    if (!videoStarted_ || SDL_HasClipboardText() != SDL_TRUE) return clipboard_.c_str();
    char* text = SDL_GetClipboardText();
    if (text) clipboard_ = text;
    SDL_free(text);
    return clipboard_.c_str();
}

void SdlWindowBackend::allowScreenSaver(bool allowed) {
    allowed ? SDL_EnableScreenSaver() : SDL_DisableScreenSaver();
}

} // namespace dp
