#include "platform/GLWindow.h"

#include "core/WrapArithmetic.h"
#include "platform/GL.h"
#include "platform/GLStateCache.h"
#include "platform/MessageBox.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace dp {

namespace {

constexpr const char* kCreateCaption = "ERROR";
constexpr const char* kShutdownCaption = "SHUTDOWN ERROR";

} // namespace

GLWindow::GLWindow(WindowBackend& windowBackend, TickSource& ticks, GLStateCache& stateCache,
                   MessageLayer& messageLayer)
    : backend_(windowBackend), glState_(stateCache), messages_(messageLayer), fpsTimer_(ticks) {}

void GLWindow::shutdownMessage(const char* text) {
    messages_.show(kShutdownCaption, text, MessageIcon::Information, MessageButtons::Ok);
}

bool GLWindow::failCreate(const char* text) {
    kill();
    messages_.show(kCreateCaption, text, MessageIcon::Warning, MessageButtons::Ok);
    return false;
}

// There is no window class and no separate device context here: those steps and their
// messages fall away. Connecting to the display takes the class's place; the pixel format is
// chosen before the window because the window is made with it.
bool GLWindow::create(const char* title, std::int32_t windowWidth, std::int32_t windowHeight,
                      std::int32_t bits, bool fullscreenRequested) {
    fullscreen_ = fullscreenRequested;
    modeSwitched_ = false;
    const bool displayOpen = displayOpenedAhead_ || backend_.openDisplay();
    displayOpenedAhead_ = false;
    if (!displayOpen) {
        messages_.show(kCreateCaption, "Window Creation Error.", MessageIcon::Warning);
        return false;
    }
    if (display_ != 0 && !backend_.selectDisplay(display_))
        messages_.notice(formatMessage("there is no display %d; using display 0", int(display_)));
    WindowStyle style = WindowStyle::Windowed;
    if (fullscreen_) {
        // A display without a mode of the picture's size shows it over the whole desktop,
        // scaled, rather than asking to fall back to a window.
        modeSwitched_ =
            !desktopFullscreen_ && backend_.setFullscreenMode(windowWidth, windowHeight, bits);
        style = modeSwitched_ ? WindowStyle::Fullscreen : WindowStyle::DesktopFullscreen;
        backend_.showCursor(false);
    }

    PixelFormatRequest format;
    format.colorBits = bits;
    format.alphaBits = opaqueAlpha_ ? 8 : 0;
    if (!backend_.choosePixelFormat(format))
        return failCreate("Can't Find A Suitable PixelFormat.");
    const bool ownClientSize = requestedClientWidth_ > 0 && requestedClientHeight_ > 0;
    std::int32_t clientWidth = ownClientSize ? requestedClientWidth_ : windowWidth;
    std::int32_t clientHeight = ownClientSize ? requestedClientHeight_ : windowHeight;
    roomScale_ = 1;
    if (!ownClientSize && (roomRight_ > 0 || roomBottom_ > 0)) {
        std::int32_t areaWidth = 0;
        std::int32_t areaHeight = 0;
        if (style == WindowStyle::Windowed && backend_.usableArea(areaWidth, areaHeight)) {
            const auto fits = [](std::int32_t area, std::int32_t picture, std::int32_t room) {
                return room > 0 ? float(area - picture) / float(room) : 1.0f;
            };
            const float keep = std::min({1.0f, fits(areaWidth, clientWidth, roomRight_),
                                         fits(areaHeight, clientHeight, roomBottom_)});
            if (keep >= 0.5f) roomScale_ = keep;
        }
        clientWidth += std::int32_t(float(roomRight_) * roomScale_);
        clientHeight += std::int32_t(float(roomBottom_) * roomScale_);
    }
    if (style == WindowStyle::Windowed) fitUsableArea(clientWidth, clientHeight);
    bool created = backend_.createWindow(title, clientWidth, clientHeight, style);
    if (!created && format.alphaBits > 0) {
        format.alphaBits = 0;
        created = backend_.choosePixelFormat(format) &&
                  backend_.createWindow(title, clientWidth, clientHeight, style);
    }
    if (!created) return failCreate("Window Creation Error.");
    hasWindow_ = true;
    // The size notification that creation delivers; the context is not current yet.
    backend_.drawableSize(width_, height_);
    pictureWidth_ = width_;
    pictureHeight_ = height_;
    if (!backend_.createContext()) return failCreate("Can't Create A GL Rendering Context.");
    hasContext_ = true;
    if (!backend_.makeCurrent()) return failCreate("Can't Activate The GL Rendering Context.");
    // Unsupported under some drivers (Xvfb): the run goes on without it.
    backend_.setSwapInterval(vsync_ ? 1 : 0);
    if (!checkExtensions()) return false;
    GLint alphaBits = 0;
    if (opaqueAlpha_) gl.GetIntegerv(GL_ALPHA_BITS, &alphaBits);
    alphaKept_ = alphaBits > 0;
    if (offscreen_) createPicture(windowWidth, windowHeight);
    return true;
}

void GLWindow::fitUsableArea(std::int32_t& width, std::int32_t& height) {
    std::int32_t areaWidth = 0;
    std::int32_t areaHeight = 0;
    if (!backend_.usableArea(areaWidth, areaHeight)) return;
    if (width <= areaWidth && height <= areaHeight) return;
    const PictureRect fitted = fitPicture(width, height, areaWidth, areaHeight);
    if (fitted.width <= 0 || fitted.height <= 0) return;
    messages_.notice(formatMessage("a window of %d x %d does not fit the screen (%d x %d usable); "
                                   "it opens at %d x %d",
                                   int(width), int(height), int(areaWidth), int(areaHeight),
                                   int(fitted.width), int(fitted.height)));
    width = fitted.width;
    height = fitted.height;
}

void GLWindow::createPicture(std::int32_t pictureW, std::int32_t pictureH) {
    // The window's own bits, read while its framebuffer is still the one bound; no alpha if
    // the window has one only for reading back.
    FramebufferBits bits = currentFramebufferBits();
    if (alphaKept_) bits.alpha = 0;
    if (!framebuffersAvailable_ || !picture_.create(pictureW, pictureH, bits)) return;
    pictureWidth_ = pictureW;
    pictureHeight_ = pictureH;
    bindTarget();
}

bool GLWindow::show() {
    backend_.showWindow();
    // The first show delivers the client size before the projection is set.
    std::int32_t w = 0;
    std::int32_t h = 0;
    backend_.drawableSize(w, h);
    resize(w, h);

    setProjection();

    if (forgetTextureBindings_) forgetTextureBindings_();
    GLStateCache& state = glState_;
    state.clear();
    state.enableCap(GL_TEXTURE_2D);
    gl.ShadeModel(GL_SMOOTH);
    gl.ClearColor(0, 0, 0, 1);
    gl.ClearDepth(1.0);
    state.enableCap(GL_DEPTH_TEST);
    state.depthFunc(GL_LEQUAL);
    gl.Hint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    state.enableCap(GL_COLOR_MATERIAL);
    gl.ColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    gl.Materiali(GL_FRONT_AND_BACK, GL_SHININESS, 128);
    state.blendFunc(GL_SRC_ALPHA, GL_ONE);
    state.enableCap(GL_BLEND);
    // Both buffers of the swap chain start black.
    for (int i = 0; i < 5; ++i) {
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        swapBuffers();
    }
    // Cleared to alpha 1 above; from here on only clears write alpha, and only 1.
    if (alphaKept_) glState_.keepAlphaOpaque(true);

    // The start-up presents are not counted.
    fpsWindowLength_ = 0;
    fpsWindowStart_ = 0;
    framesCounted_ = 0;
    fpsTimer_.reset();
    return true;
}

void GLWindow::resize(std::int32_t newWidth, std::int32_t newHeight) {
    width_ = newWidth;
    height_ = newHeight;
    setProjection();
    bindTarget();
    if (alphaKept_) makeAlphaOpaque();
}

// New buffers of a resized window start with any alpha; scenes that copy the window into a
// texture before they clear it would carry it.
void GLWindow::makeAlphaOpaque() {
    if (picture_.active()) gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    fillAlphaOpaque();
    bindTarget();
}

// A window of the picture's own size is drawn into directly: the same pixels as ever, since a
// driver may rasterise into its window (stored top-down) and into a framebuffer object a
// rounding apart, and no copy. Any other size draws into the picture's framebuffer.
void GLWindow::bindTarget() {
    if (!picture_.active()) return;
    intoPicture_ = width_ != pictureWidth_ || height_ != pictureHeight_;
    if (intoPicture_)
        picture_.bind();
    else
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void GLWindow::setProjection() {
    if (height_ == 0) height_ = 1;
    // Drawn straight into the window, the picture is the window.
    if (!picture_.active()) {
        pictureWidth_ = width_;
        pictureHeight_ = height_;
    }
    glState_.viewport(0, 0, pictureWidth_, pictureHeight_);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    gl.Perspective(45.0, double(pictureWidth_) / double(pictureHeight_), double(0.1f), 90.0);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
}

void GLWindow::kill() {
    if (alphaKept_) glState_.keepAlphaOpaque(false);
    alphaKept_ = false;
    if (hasContext_) {
        picture_.destroy();
        held_.destroy();
    }
    if (fullscreen_) {
        backend_.restoreDisplayMode();
        backend_.showCursor(true);
    }
    if (hasContext_) {
        if (!backend_.releaseCurrent()) shutdownMessage("Release Of DC And RC Failed.");
        if (!backend_.deleteContext()) shutdownMessage("Release Rendering Context Failed.");
        hasContext_ = false;
    }
    if (hasWindow_) {
        if (!backend_.destroyWindow()) shutdownMessage("Could Not Release hWnd.");
        hasWindow_ = false;
    }
    backend_.closeDisplay();
    displayOpenedAhead_ = false;
}

void GLWindow::setInputListener(std::function<void(const WindowEvent&)> listener) {
    inputListener_ = std::move(listener);
    backend_.setPointerInput(static_cast<bool>(inputListener_));
}

void GLWindow::pumpMessage() {
    // A bound, so that a flood of motion cannot hold a frame.
    constexpr int kMaxPointerEvents = 256;
    WindowEvent event;
    for (int n = 0; n < kMaxPointerEvents; ++n) {
        if (!backend_.pollEvent(event)) return;
        if (event.type == WindowEventType::Quit) {
            quit_ = true;
            return;
        }
        handle(event);
        if (!inputListener_) return;
        inputListener_(event);
        const bool pointer = event.type == WindowEventType::MouseMove ||
                             event.type == WindowEventType::MouseButton ||
                             event.type == WindowEventType::Wheel ||
                             event.type == WindowEventType::Text;
        if (!pointer) return;
    }
}

void GLWindow::handle(const WindowEvent& event) {
    switch (event.type) {
    case WindowEventType::Resize:
        resize(event.width, event.height);
        break;
    // The screen saver and monitor power saving stay off while the window has the focus.
    case WindowEventType::Activate:
        backend_.allowScreenSaver(!event.focused);
        break;
    // The window is not destroyed here: the quit message ends the loop, which then kills it.
    case WindowEventType::Close:
        backend_.postQuit();
        break;
    case WindowEventType::KeyDown:
    case WindowEventType::KeyUp:
        if (event.key >= 0 && event.key < 256)
            keys_[event.key] = event.type == WindowEventType::KeyDown ? 1 : 0;
        break;
    case WindowEventType::ToggleFullscreen:
        toggleFullscreen();
        break;
    case WindowEventType::Quit:
        quit_ = true;
        break;
    case WindowEventType::MouseMove:
    case WindowEventType::MouseButton:
    case WindowEventType::Wheel:
    case WindowEventType::Text:
        break;
    }
}

void GLWindow::toggleFullscreen() {
    if (!hasWindow_) return;
    if (!backend_.setWindowStyle(fullscreen_ ? WindowStyle::Windowed
                                             : WindowStyle::DesktopFullscreen))
        return;
    fullscreen_ = !fullscreen_;
    // Leaving full screen gives the display its own mode back.
    modeSwitched_ = false;
    backend_.showCursor(!fullscreen_);
}

void GLWindow::composeFrame() {
    if (intoPicture_ && !composed_) {
        // GL's rows count from the bottom: the room below the picture is its lowest rows.
        const PictureRect area{0, std::min(insetBottom_, height_ - 1),
                               std::max(width_ - insetRight_, 1),
                               std::max(height_ - insetBottom_, 1)};
        picture_.present(width_, height_, scaling_, glState_, area);
    }
    composed_ = true;
}

bool GLWindow::holdPicture() {
    if (!framebuffersAvailable_ || !hasContext_) return false;
    if (!held_.active() || held_.width() != pictureWidth_ || held_.height() != pictureHeight_) {
        FramebufferBits bits = picture_.active() ? picture_.bits() : currentFramebufferBits();
        bits.depth = 0;
        bits.stencil = 0;
        if (!held_.create(pictureWidth_, pictureHeight_, bits)) return false;
    }
    copyPicture(intoPicture_ ? picture_.name() : 0, held_.name());
    return true;
}

bool GLWindow::showHeldPicture() {
    if (!held_.active() || held_.width() != pictureWidth_ || held_.height() != pictureHeight_)
        return false;
    copyPicture(held_.name(), intoPicture_ ? picture_.name() : 0);
    return true;
}

void GLWindow::copyPicture(std::uint32_t from, std::uint32_t to) {
    // A scissor box the scenes left would cut the copy.
    const bool scissor = gl.IsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    if (scissor) gl.Disable(GL_SCISSOR_TEST);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, from);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    gl.BlitFramebuffer(0, 0, pictureWidth_, pictureHeight_, 0, 0, pictureWidth_, pictureHeight_,
                       GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (scissor) gl.Enable(GL_SCISSOR_TEST);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    bindTarget();
}

void GLWindow::swapBuffers() {
    composeFrame();
    backend_.swapBuffers();
    composed_ = false;
    bindTarget();
    ++framesCounted_;
}

float GLWindow::fps() {
    const std::int32_t reading = fpsTimer_.elapsedMs();
    const std::int32_t length = wrapSub(reading, fpsWindowStart_);
    fpsWindowLength_ = length;
    if (length == 0) return 0.0f;
    const float rate = float(framesCounted_) / (float(length) * 0.001f);
    if (length > 1000) {
        fpsWindowStart_ = fpsTimer_.elapsedMs();
        framesCounted_ = 0;
    }
    return rate;
}

bool GLWindow::checkExtensions() {
    const GLubyte* extensions = gl.GetString(GL_EXTENSIONS);
    const char* list = extensions ? reinterpret_cast<const char*>(extensions) : "";
    // A context without the entry point is as unusable as one without the extensions.
    if (hasExtension(list, "GL_ARB_multitexture") &&
        hasExtension(list, "GL_EXT_texture_env_combine") &&
        loadGLExtensions(backend_.procAddressFunction())) {
        framebuffersAvailable_ = hasExtension(list, "GL_ARB_framebuffer_object") &&
                                 loadGLFramebufferFunctions(backend_.procAddressFunction());
        return true;
    }
    messages_.show("Error", "No Multitexture Extension Available.", MessageIcon::Error);
    return false;
}

bool GLWindow::hasExtension(const char* list, const char* name) {
    if (!list || !name || !*name) return false;
    const std::size_t length = std::strlen(name);
    const char* entry = list;
    while (*entry) {
        while (*entry == ' ')
            ++entry;
        const char* end = entry;
        while (*end && *end != ' ')
            ++end;
        if (std::size_t(end - entry) == length && std::memcmp(entry, name, length) == 0)
            return true;
        entry = end;
    }
    return false;
}

} // namespace dp
