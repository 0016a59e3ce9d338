#include "platform/GLWindow.h"

#include "platform/GL.h"
#include "platform/GLStateCache.h"
#include "platform/MessageBox.h"

#include <cstdio>
#include <cstring>

namespace dp {

namespace {

constexpr const char* kCreateCaption = "ERROR";
constexpr const char* kShutdownCaption = "SHUTDOWN ERROR";

} // namespace

GLWindow::GLWindow(WindowBackend& windowBackend, TickSource& ticks, GLStateCache& stateCache,
                   MessageLayer& messageLayer)
    : backend(windowBackend), glState(stateCache), messages(messageLayer), fpsTimer(ticks) {}

void GLWindow::shutdownMessage(const char* text) {
    messages.show(kShutdownCaption, text, MessageIcon::Information, MessageButtons::Ok);
}

bool GLWindow::failCreate(const char* text) {
    kill();
    messages.show(kCreateCaption, text, MessageIcon::Warning, MessageButtons::Ok);
    return false;
}

// There is no window class and no separate device context here: those steps and their
// messages fall away. Connecting to the display takes the class's place; the pixel format is
// chosen before the window because the window is made with it.
bool GLWindow::create(const char* title, std::int32_t windowWidth, std::int32_t windowHeight,
                      std::int32_t bits, bool fullscreenRequested) {
    fullscreen = fullscreenRequested;
    modeSwitched = false;
    if (!backend.openDisplay()) {
        messages.show(kCreateCaption, "Window Creation Error.", MessageIcon::Warning);
        return false;
    }
    if (display != 0 && !backend.selectDisplay(display))
        std::fprintf(stderr, "demoplayer: there is no display %d; using display 0\n", int(display));
    WindowStyle style = WindowStyle::Windowed;
    if (fullscreen) {
        // A display without a mode of the picture's size shows it over the whole desktop,
        // scaled, rather than asking to fall back to a window.
        modeSwitched =
            !desktopFullscreen && backend.setFullscreenMode(windowWidth, windowHeight, bits);
        style = modeSwitched ? WindowStyle::Fullscreen : WindowStyle::DesktopFullscreen;
        backend.showCursor(false);
    }

    PixelFormatRequest format;
    format.colorBits = bits;
    if (!backend.choosePixelFormat(format)) return failCreate("Can't Find A Suitable PixelFormat.");
    const bool ownClientSize = requestedClientWidth > 0 && requestedClientHeight > 0;
    if (!backend.createWindow(title, ownClientSize ? requestedClientWidth : windowWidth,
                              ownClientSize ? requestedClientHeight : windowHeight, style))
        return failCreate("Window Creation Error.");
    hasWindow = true;
    // The size notification that creation delivers; the context is not current yet.
    backend.drawableSize(width, height);
    pictureWidth = width;
    pictureHeight = height;
    if (!backend.createContext()) return failCreate("Can't Create A GL Rendering Context.");
    hasContext = true;
    if (!backend.makeCurrent()) return failCreate("Can't Activate The GL Rendering Context.");
    // Unsupported under some drivers (Xvfb): the run goes on without it.
    backend.setSwapInterval(vsync ? 1 : 0);
    if (!checkExtensions()) return false;
    if (offscreen) createPicture(windowWidth, windowHeight);
    return true;
}

void GLWindow::createPicture(std::int32_t pictureW, std::int32_t pictureH) {
    // The window's own bits, read while its framebuffer is still the one bound.
    if (!framebuffersAvailable || !picture.create(pictureW, pictureH, currentFramebufferBits()))
        return;
    pictureWidth = pictureW;
    pictureHeight = pictureH;
    bindTarget();
}

bool GLWindow::show() {
    backend.showWindow();
    // The first show delivers the client size before the projection is set.
    std::int32_t w = 0;
    std::int32_t h = 0;
    backend.drawableSize(w, h);
    resize(w, h);

    setProjection();

    if (forgetTextureBindings) forgetTextureBindings();
    GLStateCache& state = glState;
    state.clear();
    state.enableCap(GL_TEXTURE_2D);
    gl.ShadeModel(GL_SMOOTH);
    gl.ClearColor(0, 0, 0, 1);
    gl.ClearDepth(1.0);
    state.enableCap(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LEQUAL);
    gl.Hint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    state.enableCap(GL_COLOR_MATERIAL);
    gl.ColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    gl.Materiali(GL_FRONT_AND_BACK, GL_SHININESS, 128);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE);
    state.enableCap(GL_BLEND);
    // Both buffers of the swap chain start black.
    for (int i = 0; i < 5; ++i) {
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        swapBuffers();
    }

    // The start-up presents are not counted.
    fpsWindowLength = 0;
    fpsWindowStart = 0;
    framesCounted = 0;
    fpsTimer.reset();
    return true;
}

void GLWindow::resize(std::int32_t newWidth, std::int32_t newHeight) {
    width = newWidth;
    height = newHeight;
    setProjection();
    bindTarget();
}

// A window of the picture's own size is drawn into directly: the same pixels as ever, since a
// driver may rasterise into its window (stored top-down) and into a framebuffer object a
// rounding apart, and no copy. Any other size draws into the picture's framebuffer.
void GLWindow::bindTarget() {
    if (!picture.active()) return;
    intoPicture = width != pictureWidth || height != pictureHeight;
    if (intoPicture)
        picture.bind();
    else
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void GLWindow::setProjection() {
    if (height == 0) height = 1;
    // Drawn straight into the window, the picture is the window.
    if (!picture.active()) {
        pictureWidth = width;
        pictureHeight = height;
    }
    gl.Viewport(0, 0, pictureWidth, pictureHeight);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    gl.Perspective(45.0, double(pictureWidth) / double(pictureHeight), double(0.1f), 90.0);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
}

void GLWindow::kill() {
    if (hasContext) picture.destroy();
    if (fullscreen) {
        backend.restoreDisplayMode();
        backend.showCursor(true);
    }
    if (hasContext) {
        if (!backend.releaseCurrent()) shutdownMessage("Release Of DC And RC Failed.");
        if (!backend.deleteContext()) shutdownMessage("Release Rendering Context Failed.");
        hasContext = false;
    }
    if (hasWindow) {
        if (!backend.destroyWindow()) shutdownMessage("Could Not Release hWnd.");
        hasWindow = false;
    }
    backend.closeDisplay();
}

void GLWindow::pumpMessage() {
    WindowEvent event;
    if (!backend.pollEvent(event)) return;
    if (event.type == WindowEventType::Quit) {
        quit = true;
        return;
    }
    handle(event);
}

void GLWindow::handle(const WindowEvent& event) {
    switch (event.type) {
    case WindowEventType::Resize:
        resize(event.width, event.height);
        break;
    // The screen saver and monitor power saving stay off while the window has the focus.
    case WindowEventType::Activate:
        backend.allowScreenSaver(!event.focused);
        break;
    // The window is not destroyed here: the quit message ends the loop, which then kills it.
    case WindowEventType::Close:
        backend.postQuit();
        break;
    case WindowEventType::KeyDown:
    case WindowEventType::KeyUp:
        if (event.key >= 0 && event.key < 256)
            keys[event.key] = event.type == WindowEventType::KeyDown ? 1 : 0;
        break;
    case WindowEventType::ToggleFullscreen:
        toggleFullscreen();
        break;
    case WindowEventType::Quit:
        quit = true;
        break;
    }
}

void GLWindow::toggleFullscreen() {
    if (!hasWindow) return;
    if (!backend.setWindowStyle(fullscreen ? WindowStyle::Windowed
                                           : WindowStyle::DesktopFullscreen))
        return;
    fullscreen = !fullscreen;
    // Leaving full screen gives the display its own mode back.
    modeSwitched = false;
    backend.showCursor(!fullscreen);
}

void GLWindow::composeFrame() {
    if (intoPicture && !composed) picture.present(width, height, scaling);
    composed = true;
}

void GLWindow::swapBuffers() {
    composeFrame();
    backend.swapBuffers();
    composed = false;
    bindTarget();
    ++framesCounted;
}

float GLWindow::fps() {
    const std::int32_t reading = fpsTimer.elapsedMs();
    const auto length = std::int32_t(std::uint32_t(reading) - std::uint32_t(fpsWindowStart));
    fpsWindowLength = length;
    if (length == 0) return 0.0f;
    const float rate = float(framesCounted) / (float(length) * 0.001f);
    if (length > 1000) {
        fpsWindowStart = fpsTimer.elapsedMs();
        framesCounted = 0;
    }
    return rate;
}

bool GLWindow::checkExtensions() {
    const GLubyte* extensions = gl.GetString(GL_EXTENSIONS);
    const char* list = extensions ? reinterpret_cast<const char*>(extensions) : "";
    // A context without the entry point is as unusable as one without the extensions.
    if (hasExtension(list, "GL_ARB_multitexture") &&
        hasExtension(list, "GL_EXT_texture_env_combine") &&
        loadGLExtensions(backend.procAddressFunction())) {
        framebuffersAvailable = hasExtension(list, "GL_ARB_framebuffer_object") &&
                                loadGLFramebufferFunctions(backend.procAddressFunction());
        return true;
    }
    messages.show("Error", "No Multitexture Extension Available.", MessageIcon::Error);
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
